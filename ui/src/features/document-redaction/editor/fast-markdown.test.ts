import { afterAll, describe, expect, it } from 'vitest';
import { Editor, type JSONContent } from '@tiptap/core';
import StarterKit from '@tiptap/starter-kit';
import { Markdown } from '@tiptap/markdown';
import { RedactionNode } from './redaction-node';
import { TokenText } from './token-text';
import { readMarkdownDocument } from './fast-markdown';

const editor = new Editor({
  extensions: [StarterKit.configure({ heading: { levels: [1, 2, 3, 4, 5, 6] } }), Markdown, TokenText, RedactionNode],
});
afterAll(() => editor.destroy());

const readFully = (markdown: string) => editor.markdown!.parse(markdown);
/** As the editor holds it: adjacent texts joined, attributes completed. */
const held = (json: JSONContent) => editor.schema.nodeFromJSON(json).toJSON();

function readBoth(markdown: string) {
  const fallbacks: string[] = [];
  const direct = readMarkdownDocument(markdown, (text) => {
    fallbacks.push(text);
    return readFully(text);
  });
  return { direct: held(direct), full: held(readFully(markdown)), fallbacks };
}

// Read directly, without the full reader.
const PLAIN: Array<[string, string]> = [
  ['tokens in a paragraph', '원고 «성명_1»은 피고 «조직·기관·상호_12»에게 «주소_3»의 건물을 인도하라.'],
  ['tokens of every shape', '«CASE_REF_1» «전화번호_2»«이메일주소_3» «외국인등록번호_4» «ACCOUNT_99»'],
  ['a token at the start and the end', '«성명_1»\n\n«성명_2»'],
  ['«…» that are not tokens', '«성명» «» «성명 1» ««성명_2»» «성명_1»»'],
  ['soft line breaks', '첫 줄 «성명_1»\n둘째 줄\n셋째 줄'],
  ['hard breaks', '첫 줄  \n둘째 줄   \n«성명_1»  \n끝'],
  ['headings of every level', '# 판결\n\n## 1. 판단 «성명_1»\n\n###### 여섯'],
  ['bold runs', '**한빛물산**은 **«성명_1»** 사이, 가**나**다, 끝 **굵게**.\n*기울임*과 *«주소_2» 소재*.'],
  ['marks around tokens', '**원고 «성명_1»**, 그리고 **«성명_2»**\n\n*«주소_2» 소재*.\n\n**«성명_3»**. (**«성명_4»**) 「**«성명_5»**」'],
  ['quotes, apostrophes and other punctuation', '"원고"의 \'주장\' (2024. 3. 5.), 100% #1 = ok? ! ※ 「판결」 · …'],
  ['bullet lists', '- 첫째 «성명_1»\n- **둘째**\n\n- 셋째\n\n다음 문단'],
  ['other bullet markers', '* 별\n* 별 둘\n\n끝\n\n+ 더하기'],
  ['runs of blank lines between blocks', '\n\n\n# 제목\n\n\n\n\n본문\n\n\n- 목록\n\n\n\n\n> 인용\n\n\n\n끝\n\n\n\n'],
  ['ordered lists', '1. 하나\n2. 둘\n\n3. 셋\n\n끝\n\n7) 일곱\n8) 여덟'],
  ['blockquotes', '> 인용 «성명_1»\n> 둘째 줄\n\n> 또 인용'],
  ['Windows line ends and extra blank lines', '\r\n\r\n첫 문단\r\n\r\n\r\n\r\n둘째 문단\r\n\r\n셋째\n'],
];

// Read at least partly by the full reader; the result must still be the same.
const MIXED: Array<[string, string]> = [
  ['«…» with underscores that are not tokens', '«성명_» «_1» «성명_1a» «없는라벨_1» «성명_1»'],
  ['raw HTML and script tags', '앞 «성명_1»\n\n<script>alert(1)</script>\n\n<div>상자</div>\n\n<img src=x onerror=alert(1)>\n\n뒤 <b>굵게</b>'],
  ['escapes and entities', '\\*별\\* \\«성명_1\\» &amp; &lt;b&gt; &#44032;'],
  ['inline code and links', '`코드 «성명_1»` [링크](https://example.com) https://example.com www.example.com a@example.com'],
  ['underscores and strikethrough', '_기울임_ __굵게__ ~~취소~~ 성명_1'],
  ['nested and odd emphasis', '***셋*** **굵게 *기울임* 굵게** *a**b*c** **열림 *닫힘 **«성명_1»**다 가**«성명_1»**나'],
  ['emphasis across lines', '**여러\n줄** 그리고 *둘\n줄*'],
  ['an empty document', ''],
  ['blank lines holding spaces', '\n  \n# 제목\n\n \n\n본문\n \n \n\n- 목록\n\n\t\n\n> 인용\n\n  \n\n끝\r\n   \r\n셋째\n \n'],
  ['runs closing after a token before a letter or a comma', '*«성명_3»*의 **원고 «성명_1»**다, 가**«성명_2»**\n\n**a **b** c**'],
  ['mixed bold and italic', '**굵게**와 *기울임* 그리고 a>b'],
  ['a fallback block between blank line runs', '앞\n\n\n\n\n| 가 |\n|---|\n| 1 |\n\n\n\n\n뒤\n\n\n\n_밑줄_\n\n\n\n\n_밑줄_\n\n\n'],
  ['tables', '| 가 | 나 |\n|---|---|\n| «성명_1» | 2 |\n\n끝'],
  ['fenced code', '앞\n\n```\n«성명_1»\n\n코드\n```\n\n뒤'],
  ['setext headings and rules', '제목\n===\n\n본문\n부제\n---\n\n***\n\n끝'],
  ['indented code and list continuations', '    코드\n\n- 항목\n\n  이어짐\n\n- 다음\n\n끝'],
  ['nested lists and mixed markers', '- 하나\n  - 안쪽\n- 둘\n\n* 별\n\n1. 번호\n- 글머리'],
  ['lines starting with numbers', '2024. 3. 5. 선고\n\n1964년 출생'],
  ['reference links', '[링크][참조]\n\n[참조]: https://example.com'],
  ['lazy quote lines and quotes with lists', '> 인용\n이어짐\n\n> - 목록\n\n>> 겹침'],
  ['headings with closing marks or spaces', '# 제목 #\n\n## 제목  \n\n#제목\n\n#   제목'],
  ['a trailing hard break and odd spaces', '끝 공백  \n\n한 칸 \n다음\n\n\u3000전각 공백\n\n가\u00a0나\t탭'],
  ['emoji and symbols beside runs', '😀**웃음** ✓**표시**다 «성명_1»😀'],
  ['an HTML comment holding blank lines', '앞\n\n<!--\n\n주석\n\n-->\n\n뒤'],
];

describe('reading Markdown directly', () => {
  it.each(PLAIN)('%s: read directly, the same as the full reader', (_case, markdown) => {
    const { direct, full, fallbacks } = readBoth(markdown);
    expect(fallbacks).toEqual([]);
    expect(direct).toEqual(full);
  });

  it.each(MIXED)('%s: the same as the full reader', (_case, markdown) => {
    const { direct, full } = readBoth(markdown);
    expect(direct).toEqual(full);
  });

  it.each([
    ['plain pieces', PLAIN, true],
    ['plain and other pieces', [...PLAIN, ...MIXED], false],
  ] as const)('reads a long document of %s like the full reader', (_case, table, plain) => {
    const pieces = table.map(([, markdown]) => markdown).filter((markdown) => !/```|<!--|\]:/.test(markdown));
    const blocks: string[] = [];
    for (let index = 0; index < 300; index += 1) blocks.push(pieces[(index * 7) % pieces.length]);
    const markdown = blocks.join(['\n\n', '\n\n\n', '\n\n\n\n\n'][blocks.length % 3]);
    const { direct, full, fallbacks } = readBoth(markdown);
    expect(direct).toEqual(full);
    if (plain) expect(fallbacks).toEqual([]);
  });

  it('reads generated documents of the engine\'s pieces like the full reader', () => {
    // Pieces a line is made of, chosen by a fixed sequence so that a failure repeats.
    const pieces = ['원고', '피고는', ' ', ' ', '«성명_1»', '«주소_12»', '«CASE_REF_3»', '«성명»', '«', '»', '**', '**', '*', '.', ',', '(', ')',
      '「', '」', '"', '1', '가', 'a', '다.', '#', '- ', '1. ', '> ', '  \n', '\n', '\n\n', '\n\n\n\n', '_', '·', 'a) ', 'IV. ', 'ab. '];
    let state = 12345;
    const next = (n: number) => {
      state = (state * 1103515245 + 12345) % 2 ** 31;
      return state % n;
    };
    let direct = 0;
    for (let sample = 0; sample < 8000; sample += 1) {
      let markdown = '';
      const length = 1 + next(12);
      for (let index = 0; index < length; index += 1) markdown += pieces[next(pieces.length)];
      const result = readBoth(markdown);
      expect(result.direct, JSON.stringify(markdown)).toEqual(result.full);
      if (result.fallbacks.length === 0) direct += 1;
    }
    // Most samples must take the direct road, or the table proves little.
    expect(direct).toBeGreaterThan(1500);
  });

  it('never turns HTML into nodes that could run', () => {
    const { direct } = readBoth('<script>alert(1)</script>\n\n가 <img src=x onerror=alert(1)> «성명_1»');
    expect(JSON.stringify(direct)).not.toMatch(/"type":"(?:script|img|image)"/);
  });
});
