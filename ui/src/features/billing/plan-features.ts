import { perSeatOcrPages, type PublicPlan } from '@quorvantix/shared';

/** A plan without a fixed seat count is sold per applied seat. */
export function isSeatApplied(plan: PublicPlan): boolean {
  return plan.seatLimit === null;
}

export function planFeatures(plan: PublicPlan, plans: readonly PublicPlan[]): string[] {
  const seatApplied = isSeatApplied(plan);
  const lines = [plan.seatLimit !== null ? `좌석 ${plan.seatLimit}개` : '신청한 인원만큼 좌석 제공'];
  if (seatApplied) lines.push('비식별화 문서를 사무소 보관함에서 함께 관리·공유');

  const text = plan.quotas.find((quota) => quota.usageType === 'text_pdf');
  if (text) lines.push(text.monthlyQuota === null ? '텍스트 PDF 무제한' : `텍스트 PDF 월 ${text.monthlyQuota}페이지`);

  const ocr = plan.quotas.find((quota) => quota.usageType === 'ocr_pdf');
  if (ocr) {
    if (ocr.monthlyQuota !== null) lines.push(`스캔 PDF(OCR) 월 ${ocr.monthlyQuota}페이지`);
  } else if (seatApplied) {
    const pages = perSeatOcrPages(plans);
    if (pages !== null) lines.push(`스캔 PDF(OCR) 1인당 월 ${pages}페이지 · 사무소 합산`);
  }
  return lines;
}
