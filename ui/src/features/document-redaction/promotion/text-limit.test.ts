import { describe, expect, it } from 'vitest';
import { cutToLength, toSingleLine } from './text-limit';

const FACE = '😀'; // two code units

describe('cutToLength', () => {
  it.each([
    ['short text stays', 'abc', 5, 'abc'],
    ['exact length stays', 'abcde', 5, 'abcde'],
    ['cut at the limit', 'abcdef', 5, 'abcde'],
    ['Hangul counts one unit each', '가나다라마', 3, '가나다'],
    ['a pair that fits whole stays', `ab${FACE}c`, 4, `ab${FACE}`],
    ['a pair the cut would split goes whole', `abc${FACE}`, 4, 'abc'],
    ['a text of pairs cut on an odd limit', FACE.repeat(3), 5, FACE.repeat(2)],
    ['zero limit', 'abc', 0, ''],
  ])('%s', (_case, text, limit, expected) => {
    const cut = cutToLength(text, limit);
    expect(cut).toBe(expected);
    expect(cut.length).toBeLessThanOrEqual(limit);
  });
});

describe('toSingleLine', () => {
  it.each([
    ['plain text is kept', '서울중앙지방법원 2024가합1', '서울중앙지방법원 2024가합1'],
    ['line breaks become spaces', '첫 줄\n둘째 줄\r\n셋째\r넷째', '첫 줄 둘째 줄 셋째 넷째'],
    ['tabs become spaces', 'a\tb', 'a b'],
    ['other controls are dropped', 'a\u0000b\u0007c\u001bd\u007fe\u0090f', 'abcdef'],
    ['Unicode line separators become spaces', 'a\u2028b\u2029c\u0085d', 'a b c d'],
    ['surrounding spaces stay while typing', ' a ', ' a '],
  ])('%s', (_case, text, expected) => {
    expect(toSingleLine(text)).toBe(expected);
  });
});
