import { describe, expect, it } from 'vitest';
import type { BaseProvisionStatus } from '../../ipc/base-provision';
import { bannerLabel, downloadAmountText, downloadPercent, formatMb, isProvisioning, phaseLabel } from './progress';

const downloading = (downloaded: number, total: number | null): BaseProvisionStatus => ({
  phase: 'downloading',
  downloaded,
  total,
});

describe('provisioning display', () => {
  it.each<[string, BaseProvisionStatus, number | null, string | null, string]>([
    ['half of a known size', downloading(425_000_000, 850_000_000), 50, '50% · 425 / 850MB', '처리 엔진 준비 중 · 50%'],
    ['unknown size', downloading(12_345_678, null), null, '12MB', '처리 엔진 준비 중'],
    ['size of zero', downloading(3_000_000, 0), null, '3MB', '처리 엔진 준비 중'],
    ['rounded percentage', downloading(2_000_000, 3_000_000), 67, '67% · 2 / 3MB', '처리 엔진 준비 중 · 67%'],
    ['verifying', { phase: 'verifying' }, null, null, '처리 엔진 준비 중 · 거의 다 됐어요'],
    ['extracting', { phase: 'extracting' }, null, null, '처리 엔진 준비 중 · 거의 다 됐어요'],
  ])('%s', (_name, status, percent, amount, banner) => {
    expect(downloadPercent(status)).toBe(percent);
    expect(downloadAmountText(status)).toBe(amount);
    expect(bannerLabel(status)).toBe(banner);
  });

  it.each([
    [499_999, 0],
    [500_000, 1],
    [850_000_000, 850],
  ])('formatMb(%d) = %d', (bytes, mb) => {
    expect(formatMb(bytes)).toBe(mb);
  });

  it.each<[BaseProvisionStatus, boolean, string]>([
    [{ phase: 'idle' }, false, ''],
    [downloading(0, null), true, '다운로드 중'],
    [{ phase: 'verifying' }, true, '서명 검증 중'],
    [{ phase: 'extracting' }, true, '압축 해제 중'],
    [{ phase: 'ready' }, false, ''],
    [{ phase: 'failed', code: 'BASE_INCOMPLETE', message: '', retryable: true }, false, ''],
  ])('%j is provisioning: %s', (status, provisioning, label) => {
    expect(isProvisioning(status)).toBe(provisioning);
    expect(phaseLabel(status)).toBe(label);
  });
});
