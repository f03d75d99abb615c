import type { BaseProvisionStatus } from '../../ipc/base-provision';

export function isProvisioning(status: BaseProvisionStatus): boolean {
  return status.phase === 'downloading' || status.phase === 'verifying' || status.phase === 'extracting';
}

/** Decimal megabytes, whole. */
export function formatMb(bytes: number): number {
  return Math.round(bytes / 1_000_000);
}

/** The download's percentage; null unless downloading with a known, non-zero size. */
export function downloadPercent(status: BaseProvisionStatus): number | null {
  if (status.phase !== 'downloading' || status.total === null || !(status.total > 0)) return null;
  return Math.round((status.downloaded / status.total) * 100);
}

const PHASE_LABEL: Readonly<Record<string, string>> = {
  downloading: '다운로드 중',
  verifying: '서명 검증 중',
  extracting: '압축 해제 중',
};

export function phaseLabel(status: BaseProvisionStatus): string {
  return PHASE_LABEL[status.phase] ?? '';
}

/** The amount line of the progress card; null outside downloading. */
export function downloadAmountText(status: BaseProvisionStatus): string | null {
  if (status.phase !== 'downloading') return null;
  const percent = downloadPercent(status);
  if (percent === null) return `${formatMb(status.downloaded)}MB`;
  return `${percent}% · ${formatMb(status.downloaded)} / ${formatMb(status.total ?? 0)}MB`;
}

export function bannerLabel(status: BaseProvisionStatus): string {
  if (status.phase === 'downloading') {
    const percent = downloadPercent(status);
    return percent === null ? '처리 엔진 준비 중' : `처리 엔진 준비 중 · ${percent}%`;
  }
  return '처리 엔진 준비 중 · 거의 다 됐어요';
}
