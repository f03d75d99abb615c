import { describe, expect, it } from 'vitest';
import { formatKrw, perSeatDiscountPercent, perSeatOcrPages, planQuote } from './plan-pricing';
import type { PublicPlan } from './types';

describe('planQuote', () => {
  it.each([
    // price, seats -> supply, vat, total
    [12_345, 1, 12_345, 1_235, 13_580],
    [24_000, 2, 48_000, 4_800, 52_800],
    [30_000, 1, 30_000, 3_000, 33_000],
    [5, 1, 5, 1, 6],
    [4, 1, 4, 0, 4],
    [0, 3, 0, 0, 0],
  ])('%s won x %s seats', (price, seats, supplyKrw, vatKrw, totalKrw) => {
    expect(planQuote(price, seats)).toEqual({ seats, supplyKrw, vatKrw, totalKrw });
  });
});

describe('formatKrw', () => {
  it.each([
    [1_234_567, '1,234,567원'],
    [0, '0원'],
    [999, '999원'],
  ])('%s -> %s', (amount, text) => {
    expect(formatKrw(amount)).toBe(text);
  });
});

describe('perSeatDiscountPercent', () => {
  it.each([
    [30_000, 24_000, 20],
    [30_000, 30_000, null],
    [30_000, 36_000, null],
    [null, 24_000, null],
    [30_000, null, null],
    [0, 10, null],
    [-5, 1, null],
    [8, 7, 13], // 12.5 rounds half upward
    [1_000, 996, null], // 0.4 rounds to 0, which is no discount
  ])('%s vs %s -> %s', (reference, firm, expected) => {
    expect(perSeatDiscountPercent(reference, firm)).toBe(expected);
  });
});

describe('perSeatOcrPages', () => {
  const plan = (code: string, quotas: PublicPlan['quotas']): PublicPlan => ({
    code,
    name: code,
    monthlyPriceKrw: 1,
    seatLimit: 1,
    quotas,
  });

  it('reads the OCR quota of the individual plan', () => {
    const plans = [plan('firm', [{ usageType: 'ocr_pdf', monthlyQuota: 900 }]), plan('individual', [{ usageType: 'ocr_pdf', monthlyQuota: 300 }])];
    expect(perSeatOcrPages(plans)).toBe(300);
  });

  it.each([
    ['no individual plan', [plan('firm', [{ usageType: 'ocr_pdf', monthlyQuota: 900 }])]],
    ['no OCR row', [plan('individual', [{ usageType: 'text_pdf', monthlyQuota: 10 }])]],
    ['an unlimited OCR row', [plan('individual', [{ usageType: 'ocr_pdf', monthlyQuota: null }])]],
    ['no plans', []],
  ])('is null with %s', (_case, plans) => {
    expect(perSeatOcrPages(plans)).toBeNull();
  });
});
