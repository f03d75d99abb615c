import { describe, expect, it } from 'vitest';
import type { PublicPlan } from '@quorvantix/shared';
import { planFeatures } from './plan-features';

const individual: PublicPlan = {
  code: 'individual',
  name: '개인',
  monthlyPriceKrw: 30_000,
  seatLimit: 1,
  quotas: [
    { usageType: 'text_pdf', monthlyQuota: null },
    { usageType: 'ocr_pdf', monthlyQuota: 300 },
  ],
};
const firm: PublicPlan = {
  code: 'firm',
  name: '법률사무소',
  monthlyPriceKrw: 24_000,
  seatLimit: null,
  quotas: [{ usageType: 'text_pdf', monthlyQuota: 5000 }],
};

describe('planFeatures', () => {
  it.each<[string, PublicPlan, PublicPlan[], string[]]>([
    ['single-seat plan', individual, [individual, firm], ['좌석 1개', '텍스트 PDF 무제한', '스캔 PDF(OCR) 월 300페이지']],
    [
      'seat-applied plan borrows the per-seat OCR pages',
      firm,
      [individual, firm],
      ['신청한 인원만큼 좌석 제공', '비식별화 문서를 사무소 보관함에서 함께 관리·공유', '텍스트 PDF 월 5000페이지', '스캔 PDF(OCR) 1인당 월 300페이지 · 사무소 합산'],
    ],
    ['seat-applied plan without an individual plan', firm, [firm], ['신청한 인원만큼 좌석 제공', '비식별화 문서를 사무소 보관함에서 함께 관리·공유', '텍스트 PDF 월 5000페이지']],
    [
      'unlimited OCR row and unknown usage types add nothing',
      { ...individual, quotas: [{ usageType: 'ocr_pdf', monthlyQuota: null }, { usageType: 'hwp', monthlyQuota: 3 }] },
      [],
      ['좌석 1개'],
    ],
  ])('%s', (_name, plan, plans, expected) => {
    expect(planFeatures(plan, plans)).toEqual(expected);
  });
});
