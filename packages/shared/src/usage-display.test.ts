import { describe, expect, it } from 'vitest';
import { usageRowView } from './usage-display';

describe('usageRowView', () => {
  it.each([
    // usageType, quota, used -> value, remaining, percent, tone
    ['text_pdf', 0, 0, '0 / 0페이지', '한도 소진', 100, 'error'],
    ['text_pdf', 100, 85, '85 / 100페이지', '잔여 15페이지', 85, 'warning'],
    ['ocr_pdf', 100, 130, '130 / 100페이지', '한도 소진', 100, 'error'],
    ['text_pdf', 100, 79, '79 / 100페이지', '잔여 21페이지', 79, 'accent'],
    ['text_pdf', 100, 80, '80 / 100페이지', '잔여 20페이지', 80, 'warning'],
    ['text_pdf', 3, 1, '1 / 3페이지', '잔여 2페이지', 33.3, 'accent'],
    ['text_pdf', 8, 1, '1 / 8페이지', '잔여 7페이지', 12.5, 'accent'],
    ['text_pdf', 2000, 1, '1 / 2000페이지', '잔여 1999페이지', 0.1, 'accent'],
  ] as const)('%s %s/%s', (usageType, monthlyQuota, used, valueText, remainingText, percent, tone) => {
    expect(usageRowView({ usageType, monthlyQuota, used })).toMatchObject({
      valueText,
      remainingText,
      percent,
      tone,
      unlimited: false,
    });
  });

  it('shows an unlimited row without bar or remaining text', () => {
    expect(usageRowView({ usageType: 'text_pdf', monthlyQuota: null, used: 12 })).toEqual({
      usageType: 'text_pdf',
      label: '텍스트 PDF',
      valueText: '12페이지 처리',
      remainingText: null,
      percent: null,
      tone: 'accent',
      unlimited: true,
    });
  });

  it('labels an unknown usage type by its own text, without a unit', () => {
    expect(usageRowView({ usageType: 'audio_min', monthlyQuota: null, used: 7 })).toMatchObject({
      label: 'audio_min',
      valueText: '7 처리',
    });
    expect(usageRowView({ usageType: 'toString', monthlyQuota: 10, used: 1 })).toMatchObject({
      label: 'toString',
      valueText: '1 / 10',
      remainingText: '잔여 9',
    });
  });

  it('uses the OCR label', () => {
    expect(usageRowView({ usageType: 'ocr_pdf', monthlyQuota: 50, used: 5 }).label).toBe('스캔 PDF(OCR)');
  });
});
