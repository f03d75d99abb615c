import { HardDrive, KeyRound, ShieldAlert, ShieldX, TriangleAlert, WifiOff, type LucideIcon } from 'lucide-react';

export type BaseFailureCategory = 'offline' | 'proxy' | 'disk' | 'integrity' | 'no-key' | 'unknown';

const CATEGORY_BY_CODE: ReadonlyMap<string, BaseFailureCategory> = new Map([
  ['BASE_DOWNLOAD_FAILED', 'offline'],
  ['BASE_TLS_FAILED', 'proxy'],
  ['BASE_DISK_INSUFFICIENT', 'disk'],
  ['BASE_VERIFY_FAILED', 'integrity'],
  ['BASE_KEY_MISSING', 'no-key'],
]);

export function classifyBaseFailure(code: string): BaseFailureCategory {
  return CATEGORY_BY_CODE.get(code) ?? 'unknown';
}

export interface FailureCopy {
  title: string;
  guidance: string;
  icon: LucideIcon;
}

export const FAILURE_COPY: Readonly<Record<BaseFailureCategory, FailureCopy>> = {
  offline: {
    title: '처리 엔진을 내려받지 못했습니다',
    guidance: '인터넷 연결을 확인한 뒤 다시 시도해 주세요.',
    icon: WifiOff,
  },
  proxy: {
    title: '보안 연결을 확인하지 못했습니다',
    guidance:
      '회사 방화벽·백신의 SSL 검사나 프록시가 원인일 수 있어요. 다른 네트워크에서 시도하거나 IT 담당자에게 문의해 주세요.',
    icon: ShieldAlert,
  },
  disk: {
    title: '저장 공간이 부족합니다',
    guidance: '불필요한 파일을 정리해 공간을 확보하면 이어서 준비할 수 있어요.',
    icon: HardDrive,
  },
  integrity: {
    title: '처리 엔진을 확인하지 못했습니다',
    guidance: '내려받은 파일이 손상되었거나 변조되었을 수 있어요. 다시 시도해도 해결되지 않으니 고객지원에 문의해 주세요.',
    icon: ShieldX,
  },
  'no-key': {
    title: '공개키가 없는 빌드입니다',
    guidance: '처리 엔진을 확인할 공개키가 이 빌드에 들어 있지 않아 아무것도 내려받지 않았어요. 공개키가 설정된 정식 빌드를 설치해 주세요.',
    icon: KeyRound,
  },
  unknown: {
    title: '처리 엔진을 준비하지 못했습니다',
    guidance: '네트워크 연결을 확인한 뒤 다시 시도해 주세요.',
    icon: TriangleAlert,
  },
};
