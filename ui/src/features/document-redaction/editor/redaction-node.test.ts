import { describe, expect, it } from 'vitest';
import type { Node as ProseMirrorNode } from '@tiptap/pm/model';
import type { Editor } from '@tiptap/core';
import { editorFor } from './test-editor';
import { unescapeTokens } from './token-text';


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
    editor.commands.setContent('<p><span data-redaction="«주소_2»">아무 글</span> 와</p>');
    expect(chipsOf(editor.state.doc)).toEqual(['«주소_2»']);
  });

  it('writes no attribute for an empty placeholder', () => {
    const editor = editorFor('');
    editor.commands.setContent({ type: 'doc', content: [{ type: 'paragraph', content: [{ type: 'redaction' }] }] });
    expect(editor.getHTML()).toBe('<p><span></span></p>');
  });
});

// The test DOM has no clipboard events; the paste handlers only pass the event on.
const pasteEvent = () => new Event('paste') as ClipboardEvent;

/** Puts the caret at the end of the document's last text block. */
function caretAtEnd(editor: Editor) {
  let end = 1;
  editor.state.doc.descendants((node, pos) => {
    if (node.isTextblock) end = pos + 1 + node.content.size;
  });
  editor.commands.setTextSelection(end);
}

describe('pasted chips', () => {
  it.each([
    ['a real token', '<span data-redaction="«주소_2»">아무 글</span>', ['«주소_2»'], '«주소_2»'],
    ['an upper-case token', '<span data-redaction="«CASE_REF_7»">x</span>', ['«CASE_REF_7»'], '«CASE_REF_7»'],
    ['no value', '<span data-redaction>본문</span>', [], '본문'],
    ['an empty value', '<span data-redaction="">본문</span>', [], '본문'],
    ['a malformed token', '<span data-redaction="«가나_1»">홍길동</span>', [], '홍길동'],
    ['Markdown syntax', '<span data-redaction="**[x](javascript:alert(1))**">홍길동</span>', [], '홍길동'],
  ])('%s: kept as a chip only when it is a token, else its text', (_case, span, chips, markdown) => {
    const editor = editorFor('앞');
    caretAtEnd(editor);
    editor.view.pasteHTML(`<p>${span}</p>`, pasteEvent());
    expect(chipsOf(editor.state.doc)).toEqual(chips);
    expect(editor.getMarkdown()).toBe(`앞${markdown}`);
  });
});

describe('tokens that reach the document as text', () => {
  it('become chips when pasted as plain text, and are written exactly', () => {
    const editor = editorFor('앞');
    caretAtEnd(editor);
    editor.view.pasteText(' 원고 «성명_1»과 «CASE_REF_7», 그리고 «가나_1»', pasteEvent());
    expect(chipsOf(editor.state.doc)).toEqual(['«성명_1»', '«CASE_REF_7»']);
    expect(editor.getMarkdown()).toBe('앞 원고 «성명_1»과 «CASE_REF_7», 그리고 «가나\\_1»');
  });

  it('become a chip once typed to the closing mark, with every digit', () => {
    const editor = editorFor('원고');
    caretAtEnd(editor);
    for (const char of ' «성명_12»이') editor.view.dispatch(editor.state.tr.insertText(char));
    expect(chipsOf(editor.state.doc)).toEqual(['«성명_12»']);
    expect(editor.getMarkdown()).toBe('원고 «성명_12»이');
    // One undo step takes back the typing and its chip together.
    editor.commands.undo();
    expect(editor.getMarkdown()).toBe('원고');
  });

  it('become a chip across formatting, and stay text inside code', () => {
    const editor = editorFor('앞');
    caretAtEnd(editor);
    editor.view.pasteHTML('<p>«성명_<b>3</b>» 와 <code>«성명_4»</code></p>', pasteEvent());
    expect(chipsOf(editor.state.doc)).toEqual(['«성명_3»']);
    expect(editor.getMarkdown()).toBe('앞«성명_3» 와 `«성명_4»`');
  });

  it('are never written escaped, whatever else the text holds', () => {
    const editor = editorFor('');
    const written = editor.markdown!.serialize({
      type: 'doc',
      content: [{ type: 'paragraph', content: [{ type: 'text', text: '«성명_1», «CASE_REF_7», snake_case *별*' }] }],
    });
    expect(written).toBe('«성명_1», «CASE_REF_7», snake\\_case \\*별\\*');
  });

  it.each([
    ['«성명\\_1»', '«성명_1»'],
    ['«조직·기관·상호\\_12» 와 «CASE\\_REF\\_7»', '«조직·기관·상호_12» 와 «CASE_REF_7»'],
    ['«가나\\_1» 와 «성명\\_x»', '«가나\\_1» 와 «성명\\_x»'],
    ['\\\\«성명\\_1»', '\\\\«성명_1»'],
  ])('unescapes %s as %s', (written, expected) => {
    expect(unescapeTokens(written)).toBe(expected);
  });
});
