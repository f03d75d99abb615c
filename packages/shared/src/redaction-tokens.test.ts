import { describe, expect, it } from 'vitest';
import {
  MANUAL_ENTITY_OPTIONS,
  PLACEHOLDER_LABELS,
  REDACTION_TAXONOMY,
  buildPlaceholderPattern,
  isBracketedRun,
  tallyBracketedRuns,
} from './redaction-tokens';

function leadingToken(text: string): string | null {
  return buildPlaceholderPattern().exec(text)?.[0] ?? null;
}

describe('placeholder token grammar', () => {
  it.each([
    ['«성명_1»', '«성명_1»'],
    ['«조직·기관·상호_12»', '«조직·기관·상호_12»'],
    ['«IP주소_3»', '«IP주소_3»'],
    ['«URL_1»', '«URL_1»'],
    ['«DATE_1»', '«DATE_1»'],
    ['«CASE_REF_7»', '«CASE_REF_7»'],
    ['«주민등록번호_007»', '«주민등록번호_007»'],
    ['«성명_10»과 «성명_1»', '«성명_10»'],
    ['«성명_1»과', '«성명_1»'],
  ])('%s starts with the token %s', (text, token) => {
    expect(leadingToken(text)).toBe(token);
  });

  it.each([
    '«성명»',
    '«성명_»',
    '«성명_x»',
    '«date_1»',
    '«가나_1»',
    '«_1»',
    '«1DATE_1»',
    '«성명_1',
    '성명_1»',
    '앞 «성명_1»',
    '«성명_１»',
    '«성명 _1»',
  ])('%s does not start with a token', (text) => {
    expect(leadingToken(text)).toBeNull();
  });

  it('gives a fresh pattern on every call', () => {
    expect(buildPlaceholderPattern()).not.toBe(buildPlaceholderPattern());
  });
});

describe('taxonomy and labels', () => {
  it('orders the labels longest first, ties in taxonomy order', () => {
    expect(PLACEHOLDER_LABELS).toEqual([
      '조직·기관·상호',
      '외국인등록번호',
      '사업자등록번호',
      '건강보험증번호',
      '주민등록번호',
      '보험증권번호',
      '이메일주소',
      '지역·장소',
      '전화번호',
      '여권번호',
      '면허번호',
      '계좌번호',
      '카드번호',
      '차량번호',
      'IP주소',
      '국가명',
      'URL',
      '성명',
      '주소',
    ]);
  });

  it('holds 19 entity types in order', () => {
    expect(REDACTION_TAXONOMY.map((row) => row.entityType)).toEqual([
      'PERSON', 'RRN', 'FRN', 'EMAIL_ADDRESS', 'PHONE_NUMBER', 'PASSPORT', 'DLN', 'ORGANIZATION', 'BRN',
      'ACCOUNT', 'CREDIT_CARD', 'INSURANCE_POLICY', 'VRN', 'HIN', 'ADDRESS', 'LOCATION', 'COUNTRY', 'URL',
      'IP_ADDRESS',
    ]);
  });

  it('offers every taxonomy type but COUNTRY for manual redaction, phone before e-mail', () => {
    const types = MANUAL_ENTITY_OPTIONS.map((option) => option.type);
    expect(types).toEqual(
      REDACTION_TAXONOMY.map((row) => row.entityType)
        .filter((type) => type !== 'COUNTRY')
        .map((type) => (type === 'EMAIL_ADDRESS' ? 'PHONE_NUMBER' : type === 'PHONE_NUMBER' ? 'EMAIL_ADDRESS' : type)),
    );
    expect(MANUAL_ENTITY_OPTIONS.filter((option) => option.core).map((option) => option.labelKo)).toEqual([
      '성명',
      '조직·기관·상호',
      '주소',
    ]);
  });

  it('keeps every manual option equal to its taxonomy row', () => {
    for (const option of MANUAL_ENTITY_OPTIONS) {
      const row = REDACTION_TAXONOMY.find((entry) => entry.entityType === option.type);
      expect(row).toEqual({
        entityType: option.type,
        category: option.category,
        categoryLabelKo: option.categoryLabelKo,
        labelKo: option.labelKo,
      });
    }
  });
});

describe('tallyBracketedRuns', () => {
  function splitCount(markdown: string, placeholder: string): number {
    return markdown.split(placeholder).length - 1;
  }

  it.each([
    ['«성명_1» «성명_10» «성명_1»', '«성명_1»'],
    ['«성명_1» «성명_10» «성명_1»', '«성명_10»'],
    ['««성명_1»»', '«성명_1»'],
    ['«성명_1»«성명_1»', '«성명_1»'],
    ['«가나» 《성명_1》 «가나»', '«가나»'],
    ['«열림만 «성명_2»', '«성명_2»'],
    ['닫힘만» «성명_2»', '«성명_2»'],
    ['«»«»', '«»'],
    ['', '«성명_1»'],
  ])('in %j counts %s as splitting does', (markdown, placeholder) => {
    expect(isBracketedRun(placeholder)).toBe(true);
    expect(tallyBracketedRuns(markdown).get(placeholder) ?? 0).toBe(splitCount(markdown, placeholder));
  });

  it.each(['성명_1', '«a«b»', '«a»b»', ''])('%j is not a bracketed run', (placeholder) => {
    expect(isBracketedRun(placeholder)).toBe(false);
  });
});
