// Page-side helpers of the editor benchmark (testing/e2e/bench-editor.mjs). Not part of the
// program: built on its own (vite.bench.config.ts) into one script that the benchmark
// evaluates in the program's page once it is signed in. It drives the document screen's own
// review through the editor that the page exposes on its element.
import { Editor } from '@tiptap/core';
import { redactionEditorExtensions } from '../src/features/document-redaction/editor/editor-extensions';
import { readMarkdownDocument } from '../src/features/document-redaction/editor/fast-markdown';
import { findTextMatches } from '../src/features/document-redaction/editor/manual-anonymize';
import { REVIEW_OPENED_MARK } from '../src/features/document-redaction/stages/review-opened-mark';

export interface EditorBenchEditResult {
  ms: number;
  /** Occurrences replaced (a manual redaction). */
  hits?: number;
  chipsBefore: number;
  chipsAfter: number;
}

export interface EditorBenchReviewResult {
  /**
   * From the workbench's first render (the workflow entering "editor_ready") to the first
   * paint of the editor holding the whole document with the blocks in its view drawn.
   */
  interactiveMs: number;
  /** From the same mark to the first frame the main thread answers within 50 ms after that paint. */
  mainThreadFreeMs: number;
  chips: number;
}

/** What the editor's document holds, counted in its model (chunks far from the view may not be drawn). */
export interface EditorBenchCensus {
  chips: number;
  paragraphs: number;
  headings: number;
  listItems: number;
  bold: number;
  characters: number;
}

export interface EditorBench {
  /** Arms a watch for the document screen's own review: call before starting the processing. */
  watchReview(expectedChips: number): void;
  /** The watched review's figures once its editor holds `expectedChips` chips and is interactive; null before. */
  reviewResult(): EditorBenchReviewResult | null;
  census(): EditorBenchCensus;
  /** Size of the editor's scrolling area in CSS pixels. */
  editorBox(): { width: number; height: number };
  /** Selects the first occurrence of `term` and redacts it as a name through the selection bubble. */
  redact(term: string): Promise<EditorBenchEditResult>;
  /** Deanonymises `placeholder` through the × of its first chip. */
  deanonymize(placeholder: string): Promise<EditorBenchEditResult>;
  /** Puts the caret inside the paragraph nearest the middle of the document and starts timing keystrokes. */
  prepareTyping(): Promise<void>;
  /** Keydown to the next painted frame, per keystroke since prepareTyping. */
  typingLatencies(): number[];
  /** One full Markdown write of the current document. */
  serializeMs(): number;
  /** Reading `markdown` into the editor's document: directly (as the editor does) and wholly through marked. */
  readMs(markdown: string): { directMs: number; fullMs: number };
}

declare global {
  interface Window {
    __qvEditorBench?: EditorBench;
  }
}

/** Resolves after the next frame has been painted and the main thread has run one more task. */
export function afterNextPaint(): Promise<number> {
  return new Promise((resolve) => {
    requestAnimationFrame(() => {
      const channel = new MessageChannel();
      channel.port1.onmessage = () => resolve(performance.now());
      channel.port2.postMessage(null);
    });
  });
}

/** The start of the first frame that the main thread answers within a long task's 50 ms. */
async function quietFrom(): Promise<number> {
  for (;;) {
    const start = performance.now();
    const painted = await afterNextPaint();
    if (painted - start < 50) return start;
  }
}

/** Whether a chunk still waiting to be drawn shows in the editor's scrolling area. */
function viewHasPendingChunk(prose: HTMLElement): boolean {
  const area = prose.closest('.redaction-editor__scroll')?.getBoundingClientRect();
  if (!area) return false;
  return Array.from(prose.querySelectorAll('.redaction-chunk--pending')).some((chunk) => {
    const box = chunk.getBoundingClientRect();
    return box.bottom > area.top && box.top < area.bottom;
  });
}

function countDocument(doc: Editor['state']['doc']): EditorBenchCensus {
  const census: EditorBenchCensus = { chips: 0, paragraphs: 0, headings: 0, listItems: 0, bold: 0, characters: 0 };
  doc.descendants((node) => {
    const name = node.type.name;
    if (name === 'redaction') {
      census.chips += 1;
      census.characters += String(node.attrs.placeholder ?? '').length;
    } else if (name === 'paragraph') census.paragraphs += 1;
    else if (name === 'heading') census.headings += 1;
    else if (name === 'listItem') census.listItems += 1;
    else if (node.isText) {
      census.characters += node.text?.length ?? 0;
      if (node.marks.some((mark) => mark.type.name === 'bold')) census.bold += 1;
    }
    return true;
  });
  return census;
}

export function installEditorBench(): void {
  let latencies: number[] = [];
  let stopTyping: (() => void) | null = null;

  let review: EditorBenchReviewResult | null = null;
  let stopWatch: (() => void) | null = null;

  const editorOf = (): Editor => {
    const element = document.querySelector('.redaction-prose') as (HTMLElement & { editor?: Editor }) | null;
    if (!element?.editor) throw new Error('the editor is not open');
    return element.editor;
  };
  const chipCount = () => countDocument(editorOf().state.doc).chips;

  window.__qvEditorBench = {
    watchReview(expectedChips) {
      stopWatch?.();
      review = null;
      performance.clearMarks(REVIEW_OPENED_MARK);
      let waiting = false;
      const check = () => {
        const element = document.querySelector('.redaction-prose') as (HTMLElement & { editor?: Editor }) | null;
        if (waiting || !element?.editor) return;
        const chips = countDocument(element.editor.state.doc).chips;
        if (chips < expectedChips) return;
        waiting = true;
        observer.disconnect();
        void (async () => {
          let painted = await afterNextPaint();
          while (viewHasPendingChunk(element)) painted = await afterNextPaint();
          const quiet = await quietFrom();
          const opened = performance.getEntriesByName(REVIEW_OPENED_MARK).at(-1);
          const since = (time: number) => (opened ? time - opened.startTime : Number.NaN);
          review = { interactiveMs: since(painted), mainThreadFreeMs: since(quiet), chips };
        })();
      };
      const observer = new MutationObserver(check);
      observer.observe(document.body, { childList: true, subtree: true });
      stopWatch = () => observer.disconnect();
    },
    reviewResult: () => review,
    census: () => countDocument(editorOf().state.doc),
    editorBox() {
      const area = document.querySelector('.redaction-editor__scroll');
      if (!area) throw new Error('the editor is not open');
      const { width, height } = area.getBoundingClientRect();
      return { width: Math.round(width), height: Math.round(height) };
    },
    async redact(term) {
      const editor = editorOf();
      const [first] = findTextMatches(editor.state.doc, term);
      if (!first) throw new Error(`no occurrence of ${term}`);
      editor.chain().focus().setTextSelection(first).run();
      let button: HTMLButtonElement | undefined;
      for (let waited = 0; !button && waited < 100; waited += 1) {
        await afterNextPaint();
        const bubble = document.querySelector<HTMLElement>('.redaction-bubble');
        if (bubble && bubble.style.visibility !== 'hidden') {
          button = Array.from(bubble.querySelectorAll('button')).find((entry) => entry.textContent === '성명');
        }
      }
      if (!button) throw new Error('the selection bubble did not show');
      const chipsBefore = chipCount();
      const started = performance.now();
      button.click();
      const ms = (await afterNextPaint()) - started;
      const chipsAfter = chipCount();
      return { ms, hits: chipsAfter - chipsBefore, chipsBefore, chipsAfter };
    },
    async deanonymize(placeholder) {
      const chip = Array.from(document.querySelectorAll('.redaction-chip')).find(
        (element) => element.querySelector('.redaction-chip__label')?.textContent === placeholder,
      );
      const remove = chip?.querySelector<HTMLButtonElement>('.redaction-chip__remove');
      if (!remove) throw new Error(`no chip of ${placeholder} with a remove button`);
      await afterNextPaint();
      const chipsBefore = chipCount();
      const started = performance.now();
      remove.click();
      const ms = (await afterNextPaint()) - started;
      return { ms, chipsBefore, chipsAfter: chipCount() };
    },
    async prepareTyping() {
      const editor = editorOf();
      const middle = Math.floor(editor.state.doc.content.size / 2);
      let caret = -1;
      editor.state.doc.nodesBetween(middle, editor.state.doc.content.size, (node, pos) => {
        if (caret !== -1) return false;
        if (node.isText) caret = pos + Math.min(3, node.nodeSize);
        return true;
      });
      editor.chain().focus().setTextSelection(caret).scrollIntoView().run();
      await afterNextPaint();
      latencies = [];
      stopTyping?.();
      const onKeyDown = (event: KeyboardEvent) => {
        const pressed = event.timeStamp;
        void afterNextPaint().then((painted) => latencies.push(painted - pressed));
      };
      const dom = editor.view.dom;
      dom.addEventListener('keydown', onKeyDown, true);
      stopTyping = () => dom.removeEventListener('keydown', onKeyDown, true);
    },
    typingLatencies: () => [...latencies],
    serializeMs() {
      const editor = editorOf();
      const started = performance.now();
      editor.getMarkdown();
      return performance.now() - started;
    },
    readMs(markdown) {
      const reader = new Editor({ extensions: redactionEditorExtensions(null) });
      const manager = reader.markdown!;
      try {
        let started = performance.now();
        readMarkdownDocument(markdown, (text) => manager.parse(text));
        const directMs = performance.now() - started;
        started = performance.now();
        manager.parse(markdown);
        return { directMs, fullMs: performance.now() - started };
      } finally {
        reader.destroy();
      }
    },
  };
}

installEditorBench();
