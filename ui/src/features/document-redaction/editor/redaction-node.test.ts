import { describe, expect, it, vi } from 'vitest';
import type { Node as ProseMirrorNode } from '@tiptap/pm/model';
import type { Editor } from '@tiptap/core';
import { NodeSelection } from '@tiptap/pm/state';
import { compositionEvent, composeText, editorFor } from './test-editor';
import { unescapeTokens } from './token-text';
import { findTextMatches } from './manual-anonymize';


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

describe('chips inside formatting', () => {
  /** Each chip's token with the names of its marks. */
  function markedChips(doc: ProseMirrorNode): string[] {
    const chips: string[] = [];
    doc.descendants((node) => {
      if (node.type.name === 'redaction') chips.push([node.attrs.placeholder, ...node.marks.map((mark) => mark.type.name)].join(' '));
    });
    return chips;
  }

  it.each([
    ['bold', '**굵게 «성명_1» 끝**', ['«성명_1» bold']],
    ['a link', '[링크 «성명_1»](http://x.example/a)', ['«성명_1» link']],
    ['italic and bold', '***«성명_1»*** 와 *기울임 «주소_2»*', ['«성명_1» bold italic', '«주소_2» italic']],
    ['strike-through', '~~취소 «성명_1» 끝~~', ['«성명_1» strike']],
    ['underline', '<u>밑줄 «성명_1»</u>', ['«성명_1» underline']],
    ['HTML bold before a particle', '원고 <strong>«성명_1»</strong>는', ['«성명_1» bold']],
    ['HTML bold and italic before a particle', '원고 <strong><em>«성명_1»</em></strong>는', ['«성명_1» bold italic']],
    ['a link inside bold', '**굵게 [링크 «성명_1»](http://x.example/a) 끝**', ['«성명_1» link bold']],
  ])('%s: read with its marks and written back as it was', (_case, markdown, chips) => {
    const editor = editorFor(markdown);
    expect(markedChips(editor.state.doc)).toEqual(chips);
    expect(editor.getMarkdown()).toBe(markdown);
  });

  it.each([
    ['bold', ['bold'], '원고 <strong>«성명_1»</strong>는'],
    ['italic', ['italic'], '원고 <em>«성명_1»</em>는'],
    ['strike-through', ['strike'], '원고 <s>«성명_1»</s>는'],
    ['bold and italic', ['bold', 'italic'], '원고 <strong><em>«성명_1»</em></strong>는'],
    ['a link', ['link'], '원고 [«성명_1»](http://x.example/a)는'],
  ])('%s on a chip before a letter: written so that it reads back', (_case, marks, written) => {
    const editor = editorFor('');
    const chip = {
      type: 'redaction',
      attrs: { placeholder: '«성명_1»' },
      marks: marks.map((type) => (type === 'link' ? { type, attrs: { href: 'http://x.example/a' } } : { type })),
    };
    editor.commands.setContent({ type: 'doc', content: [{ type: 'paragraph', content: [{ type: 'text', text: '원고 ' }, chip, { type: 'text', text: '는' }] }] });
    expect(editor.getMarkdown()).toBe(written);
    expect(editorFor(written).getJSON()).toEqual(editorFor(editor.getMarkdown()).getJSON());
    expect(markedChips(editorFor(written).state.doc)).toEqual(markedChips(editor.state.doc));
  });

  it.each([
    ['bold', [{ type: 'text', text: '«성명_' }, { type: 'text', text: '1', marks: [{ type: 'bold' }] }, { type: 'text', text: '»' }], '«성명_1»'],
    [
      'italic around a bold piece',
      [{ type: 'text', text: '앞 «성명_', marks: [{ type: 'italic' }] }, { type: 'text', text: '1', marks: [{ type: 'italic' }, { type: 'bold' }] }, { type: 'text', text: '» 뒤', marks: [{ type: 'italic' }] }],
      '*앞 «성명_1» 뒤*',
    ],
    ['a link', [{ type: 'text', text: '«CASE_REF', marks: [{ type: 'link', attrs: { href: 'http://x.example/a' } }] }, { type: 'text', text: '_7»' }], '«CASE_REF_7»'],
  ])('a token split by %s is written whole, never escaped, and read back as one chip', (_case, content, written) => {
    const editor = editorFor('');
    expect(editor.markdown!.serialize({ type: 'doc', content: [{ type: 'paragraph', content }] })).toBe(written);
    expect(chipsOf(editorFor(written).state.doc)).toHaveLength(1);
  });

  it('selects a chip inside a link on a click, and opens no address', () => {
    const editor = editorFor('[링크 «성명_1»](http://x.example/a)');
    const open = vi.spyOn(window, 'open').mockImplementation(() => null);
    let chipPos = -1;
    editor.state.doc.descendants((node, pos) => {
      if (node.type.name === 'redaction') chipPos = pos;
    });
    const chip = editor.state.doc.nodeAt(chipPos)!;
    const label = (editor.view.nodeDOM(chipPos) as HTMLElement).querySelector('.redaction-chip__label')!;
    const click = new MouseEvent('click', { button: 0 });
    Object.defineProperty(click, 'target', { value: label });
    // As the view handles a click: first on the node clicked, then anywhere (where the link opens).
    const { view } = editor;
    const handled =
      view.someProp('handleClickOn', (handle) => handle(view, chipPos, chip, chipPos, click, true)) ||
      view.someProp('handleClick', (handle) => handle(view, chipPos, click));
    expect(handled).toBe(true);
    expect(open).not.toHaveBeenCalled();
    expect(editor.state.selection).toBeInstanceOf(NodeSelection);
    expect(editor.state.selection.from).toBe(chipPos);
    open.mockRestore();
  });

  it('reads a token split by marks as one chip', () => {
    const editor = editorFor('«성명_**1**» 와 *앞 «주소*_2»');
    expect(markedChips(editor.state.doc)).toEqual(['«성명_1»', '«주소_2»']);
    expect(editor.getMarkdown()).toBe('«성명_1» 와 *앞* «주소_2»');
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

describe('tokens finished through an input method', () => {
  it.each([
    [
      'the last syllable read while composing',
      (editor: Editor, caret: number) => {
        composeText(editor, '명', caret);
        compositionEvent(editor, 'compositionend');
      },
    ],
    [
      'the last syllable read after the composition ends',
      (editor: Editor, caret: number) => {
        composeText(editor, 'ㅁ', caret);
        compositionEvent(editor, 'compositionend');
        composeText(editor, '명', caret, caret + 1);
      },
    ],
  ])('become a chip once the composition ends: %s', async (_case, finish) => {
    // «성_1» with a bold 1; typing 명 after 성 makes it a token.
    const editor = editorFor('원고 «성_**1**» 진술');
    const before = editor.getJSON();
    const caret = findTextMatches(editor.state.doc, '«성')[0].to;
    editor.commands.setTextSelection(caret);
    compositionEvent(editor, 'compositionstart');
    expect(editor.view.composing).toBe(true);
    composeText(editor, 'ㅁ', caret);
    composeText(editor, '며', caret, caret + 1);
    // The input method's text is left alone while it composes.
    expect(chipsOf(editor.state.doc)).toEqual([]);
    composeText(editor, '', caret, caret + 1);
    finish(editor, caret);
    await vi.waitFor(() => expect(chipsOf(editor.state.doc)).toEqual(['«성명_1»']), { timeout: 10_000 });
    expect(editor.getMarkdown()).toBe('원고 «성명_1» 진술');
    // One undo takes back the typing and its chip.
    editor.commands.undo();
    expect(editor.getJSON()).toEqual(before);
  });

  it('become a chip when text before them is deleted during the composition', async () => {
    const editor = editorFor('앞 문단 가나다라마바사\n\n원고 «성_1» 진술');
    const caret = findTextMatches(editor.state.doc, '«성')[0].to;
    editor.commands.setTextSelection(caret);
    compositionEvent(editor, 'compositionstart');
    composeText(editor, 'ㅁ', caret);
    composeText(editor, '명', caret, caret + 1);
    // A block away from the token, so that the composed range must follow the deletion exactly.
    const deleted = findTextMatches(editor.state.doc, '가나다라마바사')[0];
    composeText(editor, '', deleted.from, deleted.to);
    compositionEvent(editor, 'compositionend');
    await vi.waitFor(() => expect(chipsOf(editor.state.doc)).toEqual(['«성명_1»']), { timeout: 10_000 });
    expect(editor.getMarkdown()).toBe('앞 문단 \n\n원고 «성명_1» 진술');
  });
});
