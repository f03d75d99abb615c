// What stops processing before or during a run, and the copy the prepare stage shows for it.

export type ProcessingBlockKind = 'offline' | 'signed_out' | 'org_disabled' | 'unknown';

export interface ProcessingBlock {
  kind: ProcessingBlockKind;
  title: string;
  description: string;
  /** Trying the same file again can help. */
  retryable: boolean;
  /** Only a new sign-in can lift it. */
  requiresSignIn: boolean;
}

export const BLOCK_COPY: Record<ProcessingBlockKind, ProcessingBlock> = {
  offline: {
    kind: 'offline',
    title: '오프라인 상태예요',
    description: '비식별화는 온라인 상태에서만 시작할 수 있어요. 네트워크 연결을 확인한 뒤 다시 시도해 주세요.',
    retryable: true,
    requiresSignIn: false,
  },
  signed_out: {
    kind: 'signed_out',
    title: '로그인이 만료되었어요',
    description: '다시 로그인하면 지금 파일 그대로 이어서 처리할 수 있어요.',
    retryable: false,
    requiresSignIn: true,
  },
  org_disabled: {
    kind: 'org_disabled',
    title: '조직 이용이 중지되었어요',
    description: '관리자 또는 운영자에게 문의해 주세요.',
    retryable: false,
    requiresSignIn: false,
  },
  unknown: {
    kind: 'unknown',
    title: '처리를 시작할 수 없어요',
    description: '잠시 후 다시 시도해 주세요. 문제가 계속되면 지원팀에 문의해 주세요.',
    retryable: true,
    requiresSignIn: false,
  },
};

export function classifyBlockCode(code: string | null | undefined): ProcessingBlockKind {
  switch (code) {
    case 'NETWORK_FAILED':
      return 'offline';
    case 'NOT_AUTHENTICATED':
    case 'AUTH_FAILED':
      return 'signed_out';
    case 'org_disabled':
      return 'org_disabled';
    default:
      return 'unknown';
  }
}

/** The block of a kind; a non-empty fallback message replaces the description of "unknown" only. */
export function describeBlock(kind: ProcessingBlockKind, fallbackMessage?: string | null): ProcessingBlock {
  const block = { ...BLOCK_COPY[kind] };
  if (kind === 'unknown' && fallbackMessage) block.description = fallbackMessage;
  return block;
}

function stringMember(rejection: unknown, key: 'code' | 'message'): string | null {
  if (typeof rejection !== 'object' || rejection === null) return null;
  const value = (rejection as Record<string, unknown>)[key];
  return typeof value === 'string' ? value : null;
}

export function errorCode(rejection: unknown): string | null {
  return stringMember(rejection, 'code');
}

export function errorMessage(rejection: unknown): string | null {
  return stringMember(rejection, 'message');
}

export function blockFromError(rejection: unknown): ProcessingBlock {
  return describeBlock(classifyBlockCode(errorCode(rejection)), errorMessage(rejection));
}
