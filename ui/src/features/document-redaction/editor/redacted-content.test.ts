import { describe, expect, it, vi } from 'vitest';
import type { Editor } from '@tiptap/core';
import { closeHistory } from '@tiptap/pm/history';
import { MANUAL_ENTITY_OPTIONS } from '@quorvantix/shared';
import type { RedactionCandidate } from '../types';
import { compositionEvent, composeText, editorFor } from './test-editor';
import { findTextMatches, handleAnonymize, handleDeanonymize } from './manual-anonymize';

// The test DOM has no clipboard events; the paste handlers only pass the event on.
const pasteEvent = () => new Event('paste') as ClipboardEvent;

/** Selects the first occurrence of `value` and redacts it (every occurrence) as `type`. */
function redact(editor: Editor, value: string, type: string, candidates: readonly RedactionCandidate[] = []) {
  const [first] = findTextMatches(editor.state.doc, value);
  editor.commands.setTextSelection(first);
  const made = handleAnonymize(editor.view, MANUAL_ENTITY_OPTIONS.find((entry) => entry.type === type)!, candidates, () => {});
  if (!made) throw new Error(`nothing redacted for ${value}`);
  return made;
}

/** Puts the caret at the end of the document's last text block, in a new undo step. */
function caretAtEnd(editor: Editor) {
  let end = 1;
  editor.state.doc.descendants((node, pos) => {
    if (node.isTextblock) end = pos + 1 + node.content.size;
  });
  editor.commands.setTextSelection(end);
  editor.view.dispatch(closeHistory(editor.state.tr));
}

type Arrival = (editor: Editor) => void;
const html = (content: string): Arrival => (editor) => editor.view.pasteHTML(content, pasteEvent());
const text = (content: string): Arrival => (editor) => editor.view.pasteText(content, pasteEvent());
const typed = (content: string): Arrival => (editor) => {
  for (const char of content) editor.view.dispatch(editor.state.tr.insertText(char));
};

const ENCODED_NAME = '%EC%9D%B4%EC%98%81%ED%9D%AC';

describe('content that arrives after a redaction', () => {
  it.each([
    ['an HTML link, its address percent-encoded', html(`<p>, <a href="https://office.example/${ENCODED_NAME}">홈</a></p>`), ', 홈'],
    ['an HTML link in a telephone address', html('<p>, <a href="tel:+82-10-1234-5678">전화</a></p>'), ', 전화'],
    ['an HTML link whose title alone holds it', html('<p>, <a href="https://office.example/" title="변호사 이영희">홈</a></p>'), ', [홈](https://office.example/)'],
    ['an address pasted as text, made a link', text(' 참조 https://office.example/이영희'), ' 참조 https://office.example/이영희'],
    [
      'a Markdown link pasted as text, percent-encoded',
      text(` [홈](https://office.example/?q=${ENCODED_NAME})`),
      ` \\[홈\\](https://office.example/?q=${ENCODED_NAME})`,
      ],
    ['an address typed and closed by a space', typed(' https://office.example/이영희 '), ' https://office.example/이영희 '],
    // Links holding no redacted value stay as they came.
    ['a clean HTML link', html('<p>, <a href="http://x.example/a" title="사무소">대리인</a></p>'), ', [대리인](http://x.example/a "사무소")'],
    ['a clean address pasted as text', text(' https://office.example/a'), ' [https://office.example/a](https://office.example/a)'],
  ])('%s keeps no redacted value unseen', (_case, arrive, added) => {
    const editor = editorFor('이영희 진술, 연락처 010-1234-5678');
    redact(editor, '이영희', 'PERSON');
    const made = redact(editor, '010-1234-5678', 'PHONE_NUMBER');
    expect(made.placeholder).toBe('«전화번호_1»');
    caretAtEnd(editor);
    arrive(editor);
    expect(editor.getMarkdown()).toBe(`«성명_1» 진술, 연락처 «전화번호_1»${added}`);
  });

  it('loses a pasted code block its language holding a redacted value', () => {
    const editor = editorFor('이영희 진술\n\n끝');
    redact(editor, '이영희', 'PERSON');
    caretAtEnd(editor);
    html('<p>, 코드</p><pre><code class="language-이영희">x = 1</code></pre>')(editor);
    expect(editor.getMarkdown()).toBe('«성명_1» 진술\n\n끝, 코드\n\n```\nx = 1\n```');
  });

  it.each([
    ['a pasted HTML link', html('<p>, <a href="https://www.law.go.kr/">법령</a></p>'), ', [법령](https://www.law.go.kr/)'],
    ['a pasted code block', html('<p>, 코드</p><pre><code class="language-javascript">run()</code></pre>'), ', 코드\n\n```javascript\nrun()\n```'],
    ['typing', typed(' 끝'), ' 끝'],
  ])('leaves %s holding only the letters of a short value as it came', (_case, arrive, added) => {
    // The engine took out the party A; a statute's address holds an "a" all the same.
    const engine: RedactionCandidate = { id: '«성명_1»', placeholder: '«성명_1»', entityType: 'PERSON', originalText: 'A', occurrences: 1 };
    const markdown = '«성명_1»의 진술, [민법](https://www.law.go.kr/법령/민법) 참조';
    const editor = editorFor(markdown, [engine]);
    caretAtEnd(editor);
    arrive(editor);
    expect(editor.getMarkdown()).toBe(`${markdown}${added}`);
  });

  it('checks against the candidates the document was opened with', () => {
    const engine: RedactionCandidate = { id: '«주소_1»', placeholder: '«주소_1»', entityType: 'ADDRESS', originalText: '서울특별시 강남구 테헤란로 123', occurrences: 1 };
    const editor = editorFor('«주소_1» 소재', [engine]);
    caretAtEnd(editor);
    html('<p>, <a href="https://map.example/?q=서울특별시+강남구+테헤란로+123">지도</a></p>')(editor);
    expect(editor.getMarkdown()).toBe('«주소_1» 소재, 지도');
  });

  it('takes the cleaning back and forth with the paste, in one step each', () => {
    const editor = editorFor('이영희 진술');
    redact(editor, '이영희', 'PERSON');
    caretAtEnd(editor);
    html(`<p>, <a href="https://office.example/${ENCODED_NAME}">홈</a></p>`)(editor);
    expect(editor.getMarkdown()).toBe('«성명_1» 진술, 홈');
    editor.commands.undo();
    expect(editor.getMarkdown()).toBe('«성명_1» 진술');
    editor.commands.redo();
    expect(editor.getMarkdown()).toBe('«성명_1» 진술, 홈');
    editor.commands.undo();
    editor.commands.undo();
    expect(editor.getMarkdown()).toBe('이영희 진술');
  });

  it('follows deanonymisation and its undo: a value given back no longer counts', () => {
    const editor = editorFor('이영희 진술');
    const made = redact(editor, '이영희', 'PERSON');
    editor.view.dispatch(closeHistory(editor.state.tr));
    handleDeanonymize(editor.view, made.placeholder, [made], () => {});
    caretAtEnd(editor);
    const link = html('<p>, <a href="https://office.example/이영희">홈</a></p>');
    link(editor);
    expect(editor.getMarkdown()).toBe('이영희 진술, [홈](https://office.example/이영희)');
    // Undoing the paste and then the deanonymisation redacts the value again.
    editor.commands.undo();
    editor.commands.undo();
    expect(editor.getMarkdown()).toBe('«성명_1» 진술');
    caretAtEnd(editor);
    link(editor);
    expect(editor.getMarkdown()).toBe('«성명_1» 진술, 홈');
  });
});

describe('a link cleaned next to text an input method composes', () => {
  const person: RedactionCandidate = { id: '«성명_1»', placeholder: '«성명_1»', entityType: 'PERSON', originalText: '이영희', occurrences: 1 };
  const LINKED = '[«성명_1» 사무소](https://office.example/이영희)';

  /** Puts the caret after `text`, in a new undo step, and starts a composition there. */
  function composeAfter(editor: Editor, text: string): number {
    const caret = findTextMatches(editor.state.doc, text)[0].to;
    editor.commands.setTextSelection(caret);
    editor.view.dispatch(closeHistory(editor.state.tr));
    compositionEvent(editor, 'compositionstart');
    return caret;
  }

  it.each([
    [
      'the last syllable read while composing',
      (editor: Editor, caret: number) => {
        composeText(editor, '함', caret, caret + 1);
        compositionEvent(editor, 'compositionend');
      },
    ],
    [
      'the last syllable read after the composition ends',
      (editor: Editor, caret: number) => {
        compositionEvent(editor, 'compositionend');
        composeText(editor, '함', caret, caret + 1);
      },
    ],
  ])('loses the link once the composition ends: %s', async (_case, finish) => {
    const editor = editorFor(`${LINKED} 진술`, [person]);
    const before = editor.getJSON();
    const caret = composeAfter(editor, '진술');
    composeText(editor, 'ㅎ', caret);
    composeText(editor, '하', caret, caret + 1);
    // Nothing around the composed text changes while the input method composes.
    expect(editor.getMarkdown()).toBe(`${LINKED} 진술하`);
    finish(editor, caret);
    await vi.waitFor(() => expect(editor.getMarkdown()).toBe('«성명_1» 사무소 진술함'), { timeout: 10_000 });
    // One undo takes back the typing and the cleaning, as for text typed without one.
    editor.commands.undo();
    expect(editor.getJSON()).toEqual(before);
  });

  it('loses the link when the same composition finishes a token', async () => {
    const editor = editorFor(`${LINKED} 원고 «성_1»`, [person]);
    const before = editor.getJSON();
    const caret = composeAfter(editor, '«성');
    composeText(editor, 'ㅁ', caret);
    composeText(editor, '명', caret, caret + 1);
    expect(editor.getMarkdown()).toBe(`${LINKED} 원고 «성명_1»`);
    compositionEvent(editor, 'compositionend');
    await vi.waitFor(() => expect(editor.getMarkdown()).toBe('«성명_1» 사무소 원고 «성명_1»'), { timeout: 10_000 });
    // The finished token became a chip: no token stands as text.
    expect(findTextMatches(editor.state.doc, '«성명_1»')).toEqual([]);
    editor.commands.undo();
    expect(editor.getJSON()).toEqual(before);
  });
});
