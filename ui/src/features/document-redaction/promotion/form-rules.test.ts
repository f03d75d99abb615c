import { describe, expect, it } from 'vitest';
import type { DerivedCaseMeta } from './derive-title';
import { memoValue, resolveCaseSectionOpen, singleLineValue } from './form-rules';

describe('resolveCaseSectionOpen', () => {
  it.each<[string, boolean | null, string, DerivedCaseMeta, boolean]>([
    ['closed without kind or details', null, '', {}, false],
    ['open for a judgment', null, '판결문', {}, true],
    ['open for a brief with spaces around', null, ' 서면 ', {}, true],
    ['closed for a contract', null, '계약서', {}, false],
    ['closed for a free kind', null, '내용증명', {}, false],
    ['open with a derived court', null, '', { caseCourt: '대전지방법원' }, true],
    ['open with a derived case number only', null, '계약서', { caseDocket: '2024가단1' }, true],
    ['a derived kind alone does not count as a case detail', null, '', { documentKind: '판결문' }, false],
    ['the user closed it', false, '판결문', { caseCourt: '대전지방법원' }, false],
    ['the user opened it', true, '계약서', {}, true],
  ])('%s', (_case, userChoice, documentKind, initialMeta, expected) => {
    expect(resolveCaseSectionOpen({ userChoice, documentKind, initialMeta })).toBe(expected);
  });
});

describe('field values', () => {
  it.each([
    ['pasted lines joined by spaces', '서울중앙지방법원\n2024가합1', '서울중앙지방법원 2024가합1'],
    ['controls dropped', 'a\u0000b\u001bc', 'abc'],
    ['cut to 200', 'x'.repeat(300), 'x'.repeat(200)],
    ['never half a pair at 200', `${'x'.repeat(199)}😀`, 'x'.repeat(199)],
  ])('single line: %s', (_case, raw, expected) => {
    expect(singleLineValue(raw)).toBe(expected);
  });

  it.each([
    ['lines kept', '첫째\n둘째', '첫째\n둘째'],
    ['2500 pasted characters cut to 2000', 'm'.repeat(2500), 'm'.repeat(2000)],
    ['never half a pair at 2000', `${'m'.repeat(1999)}😀`, 'm'.repeat(1999)],
  ])('memo: %s', (_case, raw, expected) => {
    expect(memoValue(raw)).toBe(expected);
  });
});
