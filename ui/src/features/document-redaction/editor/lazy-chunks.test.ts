import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { Editor } from '@tiptap/core';
import { TextSelection } from '@tiptap/pm/state';
import { redactionEditorExtensions } from './editor-extensions';
import { disposeAfterTest } from './test-editor';
import { BLOCKS_PER_CHUNK } from './block-chunk';
import { buildChunkAt } from './lazy-chunks';
import { collectPlaceholderRanges } from './manual-anonymize';

/** Stands in for the browser's observer (jsdom has none): the test says which chunks near the view. */
class FakeIntersectionObserver {
  static current: FakeIntersectionObserver | null = null;
  readonly observed = new Set<Element>();
  constructor(private readonly callback: IntersectionObserverCallback) {
    FakeIntersectionObserver.current = this;
  }
  observe(element: Element) {
    this.observed.add(element);
  }
  unobserve(element: Element) {
    this.observed.delete(element);
  }
  disconnect() {
    this.observed.clear();
  }
  /** Reports `elements` as nearing the view. */
  near(elements: Element[]) {
    const entries = elements.map((target) => ({ target, isIntersecting: true }) as IntersectionObserverEntry);
    this.callback(entries, this as unknown as IntersectionObserver);
  }
}

const CHUNKS = 5;
/** Five chunks of paragraphs "문단 N", a chip of «성명_1» in every tenth. */
const markdown = Array.from(
  { length: BLOCKS_PER_CHUNK * CHUNKS },
  (_, index) => `문단 ${index + 1}${index % 10 === 0 ? ' «성명_1»' : ''}`,
).join('\n\n');

function mountedEditor(): Editor {
  const element = document.createElement('div');
  document.body.appendChild(element);
  return disposeAfterTest(new Editor({ element, extensions: redactionEditorExtensions(null, markdown) }));
}

const chunkElements = (editor: Editor) => Array.from(editor.view.dom.querySelectorAll('.redaction-chunk'));
const pendingElements = (editor: Editor) => Array.from(editor.view.dom.querySelectorAll('.redaction-chunk--pending'));
const drawn = (editor: Editor) => chunkElements(editor).map((chunk) => !chunk.classList.contains('redaction-chunk--pending'));
const nextFrame = () => new Promise((resolve) => requestAnimationFrame(resolve));

/** Document position inside the paragraph "문단 N". */
function inside(editor: Editor, paragraph: number): number {
  let found = -1;
  editor.state.doc.descendants((node, pos) => {
    if (found === -1 && node.isTextblock && node.textContent.startsWith(`문단 ${paragraph}`)) found = pos + 2;
    return found === -1;
  });
  return found;
}

describe('chunks far from the view', () => {
  beforeEach(() => {
    vi.stubGlobal('IntersectionObserver', FakeIntersectionObserver);
  });
  afterEach(() => {
    vi.unstubAllGlobals();
    FakeIntersectionObserver.current = null;
    document.body.replaceChildren();
  });

  it('wait as empty boxes while the document and its Markdown stay whole', () => {
    const editor = mountedEditor();
    expect(drawn(editor)).toEqual([true, true, false, false, false]);
    for (const pending of pendingElements(editor)) {
      expect(pending.childElementCount).toBe(0);
      expect(pending.getAttribute('contenteditable')).toBe('false');
    }
    expect(editor.view.dom.querySelectorAll('p')).toHaveLength(BLOCKS_PER_CHUNK * 2);
    expect(editor.state.doc.childCount).toBe(CHUNKS);
    expect(editor.getMarkdown()).toBe(markdown);
  });

  it('are drawn when they near the view, and stay drawn', async () => {
    const editor = mountedEditor();
    await nextFrame();
    const observer = FakeIntersectionObserver.current!;
    expect(observer.observed.size).toBe(CHUNKS - 2);
    observer.near([chunkElements(editor)[3]]);
    expect(drawn(editor)).toEqual([true, true, false, true, false]);
    expect(editor.view.dom.textContent).toContain('문단 121');
    editor.commands.insertContentAt(inside(editor, 5), '추가');
    expect(drawn(editor)).toEqual([true, true, false, true, false]);
    expect(editor.view.dom.textContent).toContain('문단 121');
  });

  it('is drawn when it holds an end of the selection, so the caret always has its text', () => {
    const editor = mountedEditor();
    editor.commands.setTextSelection(inside(editor, 190));
    expect(drawn(editor)).toEqual([true, true, false, false, true]);
    editor.commands.insertContent('가');
    expect(editor.view.dom.textContent).toContain('문가단 190');
    expect(editor.getMarkdown()).toContain('문가단 190');
    const caret = editor.view.domAtPos(editor.state.selection.from).node;
    expect(chunkElements(editor)[4].contains(caret)).toBe(true);
  });

  it('takes a bulk edit in the model without being drawn, and undo brings the chips back', () => {
    const editor = mountedEditor();
    const tr = editor.state.tr;
    const ranges = collectPlaceholderRanges(editor.state.doc, '«성명_1»');
    expect(ranges).toHaveLength(BLOCKS_PER_CHUNK * CHUNKS / 10);
    for (const range of [...ranges].reverse()) tr.replaceWith(range.from, range.to, editor.schema.text('홍길동'));
    editor.view.dispatch(tr);
    expect(drawn(editor)).toEqual([true, true, false, false, false]);
    expect(editor.getMarkdown()).not.toContain('«성명_1»');
    editor.commands.undo();
    expect(editor.getMarkdown()).toBe(markdown);
  });

  it('stays drawn when joined with its neighbour', () => {
    const editor = mountedEditor();
    const second = inside(editor, BLOCKS_PER_CHUNK + 1) - 2;
    // Backspace at the start of the second chunk joins the two chunks first.
    editor.view.dispatch(editor.state.tr.setSelection(TextSelection.create(editor.state.doc, second)));
    editor.view.someProp('handleKeyDown', (handle) =>
      handle(editor.view, new KeyboardEvent('keydown', { key: 'Backspace', bubbles: true, cancelable: true })),
    );
    expect(editor.state.doc.childCount).toBe(CHUNKS - 1);
    expect(drawn(editor)).toEqual([true, false, false, false]);
    expect(editor.view.dom.querySelectorAll('p').length).toBeGreaterThanOrEqual(BLOCKS_PER_CHUNK * 2 - 1);
  });

  it('is drawn on request before something inside it is scrolled to', () => {
    const editor = mountedEditor();
    const chip = collectPlaceholderRanges(editor.state.doc, '«성명_1»').at(-1)!.from;
    expect(editor.view.nodeDOM(chip)).toBeNull();
    buildChunkAt(editor.view, chip);
    expect(drawn(editor)).toEqual([true, true, false, false, true]);
    expect(editor.view.nodeDOM(chip)).toBeInstanceOf(HTMLElement);
    // Not an edit: nothing to undo.
    expect(editor.can().undo()).toBe(false);
  });
});

describe('without an observer (no way to tell what nears the view)', () => {
  it('draws every chunk', () => {
    const editor = mountedEditor();
    expect(drawn(editor)).toEqual(Array(CHUNKS).fill(true));
    expect(pendingElements(editor)).toHaveLength(0);
  });
});
