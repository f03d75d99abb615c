import type { MeStateQuota } from './types';

export const WARN_RATIO = 0.8;
export const USAGE_AXES = ['text_pdf', 'ocr_pdf'] as const;

export const AXIS_DISPLAY: Readonly<Record<string, { label: string; unit: string }>> = {
  text_pdf: { label: '텍스트 PDF', unit: '페이지' },
  ocr_pdf: { label: '스캔 PDF(OCR)', unit: '페이지' },
};

export const STATUS_LABEL: Readonly<Record<string, string>> = {
  active: '활성',
  disabled: '사용 중지',
};

export type UsageTone = 'accent' | 'warning' | 'error';

export interface UsageRowView {
  usageType: string;
  label: string;
  valueText: string;
  remainingText: string | null;
  /** 0..100 with one decimal, or null when unlimited. */
  percent: number | null;
  tone: UsageTone;
  unlimited: boolean;
}

export function usageRowView(quota: MeStateQuota): UsageRowView {
  const display = Object.hasOwn(AXIS_DISPLAY, quota.usageType) ? AXIS_DISPLAY[quota.usageType] : undefined;
  const label = display?.label ?? quota.usageType;
  const unit = display?.unit ?? '';
  const { monthlyQuota, used } = quota;

  if (monthlyQuota === null || monthlyQuota === undefined) {
    return {
      usageType: quota.usageType,
      label,
      valueText: `${used}${unit} 처리`.trim(),
      remainingText: null,
      percent: null,
      tone: 'accent',
      unlimited: true,
    };
  }

  const exhausted = used >= monthlyQuota;
  // Math.round rounds halves upward, which is the rule for the one-decimal percent.
  const percent = monthlyQuota <= 0 ? 100 : Math.min(100, Math.round((used / monthlyQuota) * 1000) / 10);
  const tone: UsageTone = exhausted ? 'error' : percent >= WARN_RATIO * 100 ? 'warning' : 'accent';
  return {
    usageType: quota.usageType,
    label,
    valueText: `${used} / ${monthlyQuota}${unit}`,
    remainingText: exhausted ? '한도 소진' : `잔여 ${monthlyQuota - used}${unit}`,
    percent,
    tone,
    unlimited: false,
  };
}
