import { describe, expect, it } from 'vitest';
import { composeCaseTitle, deriveCaseMeta, stripMarkers, type DerivedCaseMeta } from './derive-title';

function lines(...parts: string[]): string {
  return parts.join('\n');
}

function filler(count: number): string[] {
  return Array.from({ length: count }, (_, index) => `본문 ${index + 1}`);
}

describe('stripMarkers', () => {
  it.each([
    ['# 제목', '제목'],
    ['###### 깊은 제목', '깊은 제목'],
    ['####### 일곱', '####### 일곱'],
    ['  - 항목 ', '항목'],
    ['* 별표', '별표'],
    ['+ 더하기', '더하기'],
    ['-붙은 하이픈', '-붙은 하이픈'],
    ['- - 두 번', '- 두 번'],
    ['\t본문\r', '본문'],
  ])('%j → %j', (line, expected) => {
    expect(stripMarkers(line)).toBe(expected);
  });
});

describe('deriveCaseMeta', () => {
  it.each<[string, string, DerivedCaseMeta]>([
    [
      'court heading, kind line and a bulleted case line',
      lines('# 창원지방법원 마산지원', '', '판 결', '- 사 건 2024가단121183 손해배상(기)'),
      { caseCourt: '창원지방법원 마산지원', documentKind: '판결문', caseDocket: '2024가단121183', caseName: '손해배상(기)' },
    ],
    [
      'a court with a panel part',
      lines('서울고등법원 제3민사부', '결  정'),
      { caseCourt: '서울고등법원 제3민사부', documentKind: '결정문' },
    ],
    ['"사건번호" is not a label', lines('사건번호 2024가단1 손해배상'), {}],
    [
      'a label alone takes the next non-empty line',
      lines('사건:', '', '2023나5678(본소) 대여금'),
      { caseDocket: '2023나5678(본소)', caseName: '대여금' },
    ],
    [
      'a case name holding a token is dropped, its number kept',
      lines('사건 2024가합1234 «성명_1»에 대한 손해배상'),
      { caseDocket: '2024가합1234' },
    ],
    ['a case number alone', lines('* 사건 : 2024가단121183-2'), { caseDocket: '2024가단121183-2' }],
    [
      'a label whose value does not match is skipped',
      lines('사건 미상', '사 건 2022다7 소유권이전등기'),
      { caseDocket: '2022다7', caseName: '소유권이전등기' },
    ],
    ['a number glued to the name does not match', lines('사건 2024가단1손해배상'), {}],
    ['a label at the end without a value', lines('본문', '사건:', '', ''), {}],
    ['a court on line 10 is found', lines(...filler(9), '대전지방법원'), { caseCourt: '대전지방법원' }],
    ['a court on line 11 is not', lines(...filler(10), '대전지방법원'), {}],
    ['a whole-line kind on line 15 is found', lines(...filler(14), '판결'), { documentKind: '판결문' }],
    ['a whole-line kind on line 16 is not', lines(...filler(15), '판결'), {}],
    ['a token before the kind gives neither court nor kind', lines('«조직·기관·상호_1» 판결'), {}],
    ['a court inside a sentence is not a court', lines('서울중앙지방법원에서 선고한'), {}],
    ['"법원" alone is not a court', lines('법원'), {}],
    ['Windows line ends are trimmed', '## 부산지방법원\r\n판결\r\n', { caseCourt: '부산지방법원', documentKind: '판결문' }],
    ['empty text', '', {}],
  ])('%s', (_case, markdown, expected) => {
    expect(deriveCaseMeta(markdown)).toEqual(expected);
  });

  it('stays correct on a Markdown of several megabytes', () => {
    const body = '원고는 «성명_1»에게 사건 대금을 지급하라. '.repeat(40);
    const markdown = lines('# 수원지방법원', '판결', ...Array.from({ length: 4_000 }, () => body), '사건 2021가합99 약정금');
    expect(markdown.length).toBeGreaterThan(4_000_000);
    expect(deriveCaseMeta(markdown)).toEqual({
      caseCourt: '수원지방법원',
      documentKind: '판결문',
      caseDocket: '2021가합99',
      caseName: '약정금',
    });
  });
});

describe('composeCaseTitle', () => {
  it.each([
    ['all three', ['창원지방법원 마산지원', '2024가단121183', '손해배상(기)'], '창원지방법원 마산지원 2024가단121183 손해배상(기)'],
    ['empty parts are left out', ['', ' 2024가단1 ', ''], '2024가단1'],
    ['nothing gives nothing', [' ', '', ''], ''],
    ['cut to 200 units', ['가'.repeat(150), '나'.repeat(60), ''], `${'가'.repeat(150)} ${'나'.repeat(49)}`],
    ['never half a pair', ['가'.repeat(198), '😀', ''], '가'.repeat(198) + ' '],
  ])('%s', (_case, [court, docket, name], expected) => {
    expect(composeCaseTitle(court, docket, name)).toBe(expected);
  });
});
