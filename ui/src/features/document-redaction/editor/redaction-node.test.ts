import { describe, expect, it } from 'vitest';
import type { Node as ProseMirrorNode } from '@tiptap/pm/model';
import { editorFor } from './test-editor';


function chipsOf(doc: ProseMirrorNode): string[] {
  const chips: string[] = [];
  doc.descendants((node) => {
    if (node.type.name === 'redaction') chips.push(String(node.attrs.placeholder));
  });
  return chips;
}

describe('reading tokens from Markdown', () => {
  it.each([
    ['«성명_1»', ['«성명_1»']],
    ['«조직·기관·상호_12»', ['«조직·기관·상호_12»']],
    ['«IP주소_3»', ['«IP주소_3»']],
    ['«URL_1»', ['«URL_1»']],
    ['«DATE_1»', ['«DATE_1»']],
    ['«CASE_REF_7»', ['«CASE_REF_7»']],
    ['«성명_1»과 «성명_10»', ['«성명_1»', '«성명_10»']],
    ['**굵게 «성명_2»** 와 *«주소_1»*', ['«성명_2»', '«주소_1»']],
    ['«성명»', []],
    ['«성명_»', []],
    ['«성명_x»', []],
    ['«date_1»', []],
    ['«가나_1»', []],
    ['`«성명_1»`', []],
  ])('%s gives the chips %j', (markdown, chips) => {
    const editor = editorFor(markdown);
    expect(chipsOf(editor.state.doc)).toEqual(chips);
  });

  it('keeps a «…» that is not a token as plain text', () => {
    const editor = editorFor('앞 «성명» 뒤 «가나_1»');
    expect(editor.state.doc.textContent).toBe('앞 «성명» 뒤 «가나_1»');
  });

  it('shows raw HTML as nothing that runs: script dropped, text kept', () => {
    const editor = editorFor('문단 «성명_1»\n\n<script>window.__ran = true</script>\n\n<img src=x onerror="window.__ran = true">\n\n끝');
    expect((window as unknown as { __ran?: boolean }).__ran).toBeUndefined();
    expect(editor.getHTML()).not.toMatch(/script|onerror|<img/);
    expect(editor.state.doc.textContent).toContain('끝');
  });
});

describe('Markdown round trip', () => {
  const source = [
    '# 판결 «성명_1»',
    '',
    '원고 «성명_1»과 «CASE_REF_7», **굵은 글** 그리고 *기울임*, 잘못된 «가나_1».',
    '',
    '- 항목 «주소_3»',
    '- 둘째 항목',
    '',
    '1. 첫째',
    '2. 둘째 «조직·기관·상호_12»',
    '',
    '> 인용 «전화번호_2»',
  ].join('\n');

  it('writes every token exactly as it was read, never escaped', () => {
    const written = editorFor(source).getMarkdown();
    for (const token of ['«성명_1»', '«CASE_REF_7»', '«주소_3»', '«조직·기관·상호_12»', '«전화번호_2»']) {
      expect(written).toContain(token);
    }
    expect(written).toContain('**굵은 글**');
    expect(written).toContain('- 항목 «주소_3»');
    expect(written).toContain('2. 둘째 «조직·기관·상호_12»');
  });

  it('is stable: reading what it wrote gives the same document', () => {
    const first = editorFor(source);
    const second = editorFor(first.getMarkdown());
    expect(second.getJSON()).toEqual(first.getJSON());
    expect(second.getMarkdown()).toBe(first.getMarkdown());
  });

  it('keeps an invalid «…» as its text through the round trip', () => {
    const again = editorFor(editorFor('잘못된 «가나_1» 와 «성명_x»').getMarkdown());
    expect(again.state.doc.textContent).toBe('잘못된 «가나_1» 와 «성명_x»');
    expect(chipsOf(again.state.doc)).toEqual([]);
  });

  it('writes a chip with an empty placeholder as nothing', () => {
    const editor = editorFor('');
    editor.commands.setContent({
      type: 'doc',
      content: [{ type: 'paragraph', content: [{ type: 'text', text: 'a' }, { type: 'redaction' }, { type: 'text', text: 'b' }] }],
    });
    expect(editor.getMarkdown()).toBe('ab');
  });
});

describe('HTML form', () => {
  it('writes the token in a span with data-redaction and reads it back', () => {
    const editor = editorFor('이름 «성명_1»');
    expect(editor.getHTML()).toBe(
      '<div data-block-chunk="" class="redaction-chunk"><p>이름 <span data-redaction="«성명_1»">«성명_1»</span></p></div>',
    );
    editor.commands.setContent('<p><span data-redaction="«주소_2»">아무 글</span> 와 <span data-redaction>x</span></p>');
    expect(chipsOf(editor.state.doc)).toEqual(['«주소_2»', '']);
  });

  it('writes no attribute for an empty placeholder', () => {
    const editor = editorFor('');
    editor.commands.setContent({ type: 'doc', content: [{ type: 'paragraph', content: [{ type: 'redaction' }] }] });
    expect(editor.getHTML()).toBe('<p><span></span></p>');
  });
});
