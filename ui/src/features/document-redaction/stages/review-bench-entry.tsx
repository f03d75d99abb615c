// Test entry for the editor benchmark (testing/e2e/bench-editor.mjs). Installed only when
// the page is driven by WebDriver (navigator.webdriver), never in a user's session: it
// mounts the review workbench over the app with a processed reply handed in by the
// benchmark, through the real workflow hook and a metering client that calls nothing.
import { useEffect } from 'react';
import { Editor } from '@tiptap/core';
import { redactionEditorExtensions } from '../editor/editor-extensions';
import { readMarkdownDocument } from '../editor/fast-markdown';
import { findTextMatches } from '../editor/manual-anonymize';
import { createRoot, type Root } from 'react-dom/client';
import { adaptProcessResponse } from '../../../ipc/process-document';
import type { MeteringClient } from '../metering/client';
import { createPendingReservationStore } from '../metering/pending-reservations';
import type { PromotionFlow } from '../promotion/use-promotion-flow';
import { useDocumentRedactionWorkflow, type DocumentRedactionWorkflow } from '../workflow/use-document-redaction-workflow';
import { REVIEW_OPENED_MARK, ReviewWorkbench } from './ReviewWorkbench';

export interface EditorBenchOpenResult {
  /** Building the candidates from the reply (occurrence counting). */
  adaptMs: number;
  /** From the workflow reaching "editor_ready" to the editor painted with its chips and the main thread free. */
  interactiveMs: number;
  chips: number;
  candidates: number;
}

export interface EditorBenchEditResult {
  ms: number;
  /** Occurrences replaced (a manual redaction). */
  hits?: number;
  chipsBefore: number;
  chipsAfter: number;
  candidates: number;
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
  /** Processes `reply` over the app as if the sidecar had returned it for the PDF at `pdfPath`. */
  open(reply: unknown, pdfPath: string): Promise<EditorBenchOpenResult>;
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
  workflow(): DocumentRedactionWorkflow | null;
  close(): void;
}

declare global {
  interface Window {
    __qvEditorBench?: EditorBench;
  }
}

function memoryStorage(): Pick<Storage, 'getItem' | 'setItem' | 'removeItem'> {
  const items = new Map<string, string>();
  return {
    getItem: (key) => items.get(key) ?? null,
    setItem: (key, value) => void items.set(key, value),
    removeItem: (key) => void items.delete(key),
  };
}

const closedPromotion: PromotionFlow = {
  pending: null,
  request: () => {},
  cancel: () => {},
  confirm: async () => false,
  canPromote: false,
  isArchived: false,
};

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

function BenchScreen({
  client,
  pdfPath,
  expose,
}: {
  client: MeteringClient;
  pdfPath: string;
  expose: (workflow: DocumentRedactionWorkflow) => void;
}) {
  const workflow = useDocumentRedactionWorkflow({ client, userId: 'bench' });
  expose(workflow);
  const { selectPdf, startProcessing } = workflow;
  useEffect(() => {
    selectPdf(pdfPath);
  }, [selectPdf, pdfPath]);
  useEffect(() => {
    if (workflow.workflowState === 'upload_selected') void startProcessing();
  }, [workflow.workflowState, startProcessing]);
  return (
    <div className="document-redaction">
      <div className="document-redaction__body">
        {workflow.workflowState === 'editor_ready' && <ReviewWorkbench workflow={workflow} promotion={closedPromotion} />}
      </div>
    </div>
  );
}

export function installEditorBench(): void {
  let root: Root | null = null;
  let host: HTMLElement | null = null;
  let current: DocumentRedactionWorkflow | null = null;

  let latencies: number[] = [];
  let stopTyping: (() => void) | null = null;

  let review: EditorBenchReviewResult | null = null;
  let stopWatch: (() => void) | null = null;
  // The overlay while one is open, else the app's own document screen.
  const scope = (): ParentNode => host ?? document;

  const editorOf = (): Editor => {
    const element = scope().querySelector('.redaction-prose') as (HTMLElement & { editor?: Editor }) | null;
    if (!element?.editor) throw new Error('the editor is not open');
    return element.editor;
  };
  const chipCount = () => countDocument(editorOf().state.doc).chips;

  const close = () => {
    stopTyping?.();
    stopTyping = null;
    root?.unmount();
    host?.remove();
    root = null;
    host = null;
    current = null;
  };

  window.__qvEditorBench = {
    workflow: () => current,
    close,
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
      const area = scope().querySelector('.redaction-editor__scroll');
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
      return { ms, hits: chipsAfter - chipsBefore, chipsBefore, chipsAfter, candidates: current?.candidates.length ?? 0 };
    },
    async deanonymize(placeholder) {
      const chip = Array.from(scope().querySelectorAll('.redaction-chip')).find(
        (element) => element.querySelector('.redaction-chip__label')?.textContent === placeholder,
      );
      const remove = chip?.querySelector<HTMLButtonElement>('.redaction-chip__remove');
      if (!remove) throw new Error(`no chip of ${placeholder} with a remove button`);
      await afterNextPaint();
      const chipsBefore = chipCount();
      const started = performance.now();
      remove.click();
      const ms = (await afterNextPaint()) - started;
      return { ms, chipsBefore, chipsAfter: chipCount(), candidates: current?.candidates.length ?? 0 };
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
    async open(reply, pdfPath) {
      close();
      const adaptStart = performance.now();
      const outcome = adaptProcessResponse(reply);
      const adaptMs = performance.now() - adaptStart;
      let readyAt = 0;
      const client: MeteringClient = {
        reserve: async () => ({ reservationId: 'bench', documentId: 'bench-doc', usageType: 'text_pdf', units: 1 }),
        // The settlement is the last step before the workflow enters "editor_ready".
        confirm: async () => {
          readyAt = performance.now();
          return null;
        },
        release: async () => null,
        process: async () => outcome,
        store: createPendingReservationStore(memoryStorage()),
        newId: () => crypto.randomUUID(),
        isOnline: () => true,
      };
      host = document.createElement('div');
      host.style.cssText = 'position:fixed;inset:0;z-index:2147483000;background:var(--color-background-body)';
      document.body.appendChild(host);
      root = createRoot(host);
      root.render(<BenchScreen client={client} pdfPath={pdfPath} expose={(workflow) => (current = workflow)} />);
      const mountedHost = host;
      while (!mountedHost.querySelector('.redaction-prose')) await afterNextPaint();
      const interactiveAt = await afterNextPaint();
      return {
        adaptMs,
        interactiveMs: interactiveAt - readyAt,
        chips: mountedHost.querySelectorAll('.redaction-chip').length,
        candidates: current?.candidates.length ?? 0,
      };
    },
  };
}
