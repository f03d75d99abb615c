import type { PublicPlan } from './types';

export const VAT_RATE = 0.1;
export const FIRM_MIN_SEATS = 2;

export interface PlanQuote {
  seats: number;
  supplyKrw: number;
  vatKrw: number;
  totalKrw: number;
}

export function planQuote(monthlyPriceKrw: number, seats: number): PlanQuote {
  const supplyKrw = monthlyPriceKrw * seats;
  // Scale to an integer rate first so that halves stay exact (12,345 -> 1,234.5 -> 1,235).
  const vatKrw = Math.round((supplyKrw * Math.round(VAT_RATE * 1000)) / 1000);
  return { seats, supplyKrw, vatKrw, totalKrw: supplyKrw + vatKrw };
}

const krwFormat = new Intl.NumberFormat('ko-KR');

export function formatKrw(amountKrw: number): string {
  return `${krwFormat.format(amountKrw)}원`;
}

export function perSeatDiscountPercent(
  individualPriceKrw: number | null,
  firmPriceKrw: number | null,
): number | null {
  if (individualPriceKrw === null || firmPriceKrw === null || individualPriceKrw <= 0) return null;
  // (ref - firm) x 100 / ref equals (1 - firm / ref) x 100 but keeps exact halves.
  const percent = Math.round(((individualPriceKrw - firmPriceKrw) * 100) / individualPriceKrw);
  return percent > 0 ? percent : null;
}

export function perSeatOcrPages(plans: readonly PublicPlan[]): number | null {
  const individual = plans.find((plan) => plan.code === 'individual');
  const row = individual?.quotas.find((quota) => quota.usageType === 'ocr_pdf');
  return row?.monthlyQuota ?? null;
}
