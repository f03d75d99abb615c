import { memo, useCallback, useEffect, useMemo, useRef, useState } from 'react';
import type { Editor } from '@tiptap/core';
import { EditorContent, useEditor } from '@tiptap/react';
import type { ManualEntityOption } from '@quorvantix/shared';
import type { RedactionCandidate } from '../types';
import { redactionEditorExtensions } from './editor-extensions';
import { ChipRegistry, RedactionEditorProvider, useRedactionEditorContextValue } from './redaction-context';
import { BULK_REDACTION_META, findFirstPlaceholder, handleAnonymize, handleDeanonymize } from './manual-anonymize';
import { RedactionBubbleMenu } from './RedactionBubbleMenu';
import { replayedCandidateChanges } from './candidate-history';
import { EditorMenuBar } from './EditorMenuBar';
import { buildChunkAt } from './lazy-chunks';
import { ChunkedMarkdownWriter } from './chunked-markdown';
import './editor.css';

export interface RedactionEditorProps {
  markdown: string;
  onMarkdownChange: (markdown: string) => void;
  candidates: readonly RedactionCandidate[];
  selectedCandidateId: string;
  onSelectCandidate: (id: string) => void;
  onRevealCandidate: (id: string) => void;
  onCreateAnonymization: (candidate: RedactionCandidate) => void;
  onRemoveAnonymization: (placeholder: string) => void;
  /** Undo or redo brought `candidate` back at `index` of the list, or changed it there. */
  onRestoreAnonymization: (candidate: RedactionCandidate, index: number) => void;
  deanonymizeRequest: string | null;
  onDeanonymizeHandled: () => void;
  scrollToPlaceholder: string | null;
  onScrollHandled: () => void;
}

/** Writing a whole judgment back to Markdown costs tens of milliseconds; below this it runs on every edit. */
const SYNC_SERIALIZE_BUDGET_MS = 4;
/** A long document is written back once typing pauses (and always on blur). */
const DEFERRED_SERIALIZE_DELAY_MS = 300;
const LONG_DOCUMENT_LENGTH = 64 * 1024;

/**
 * Hands the editor's Markdown to the workflow after every change. A short
 * document is written at once; one whose writing took longer than a frame's
 * slack is written when the user pauses and on blur (before any header action
 * runs: every edit leaves the editor focused), so typing in a 400-page judgment
 * stays fluid. Nothing is written once the editor is gone: the review was left.
 */
class MarkdownSync {
  private timer: ReturnType<typeof setTimeout> | null = null;
  private lastCostMs: number;
  private readonly writer: ChunkedMarkdownWriter;
  /**
   * A long document is always written in pauses: its write is cheap once its chunks are
   * written, but every delivery draws the screen around the editor again.
   */
  private readonly long: boolean;

  constructor(
    private readonly editor: Editor,
    private readonly deliver: (markdown: string) => void,
    initialLength: number,
  ) {
    this.writer = new ChunkedMarkdownWriter(editor);
    this.long = initialLength > LONG_DOCUMENT_LENGTH;
    // Until the first write is measured, guess from the size of the document.
    this.lastCostMs = this.long ? Number.POSITIVE_INFINITY : 0;
  }

  changed(): void {
    if (!this.long && this.lastCostMs <= SYNC_SERIALIZE_BUDGET_MS) {
      this.flush();
      return;
    }
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = setTimeout(() => this.flush(), DEFERRED_SERIALIZE_DELAY_MS);
  }

  /** Writes a pending change now; nothing when none is pending. */
  flushPending(): void {
    if (this.timer !== null) this.flush();
  }

  private flush(): void {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
    if (this.editor.isDestroyed) return;
    const started = performance.now();
    const markdown = this.writer.write();
    this.lastCostMs = performance.now() - started;
    this.deliver(markdown);
  }
}

/** The element drawn at `position`: a chip's own, or the one holding a token standing as text. */
function elementAt(editor: Editor, position: number): HTMLElement | null {
  const chip = editor.view.nodeDOM(position);
  if (chip instanceof HTMLElement) return chip;
  const { node } = editor.view.domAtPos(position);
  return node instanceof HTMLElement ? node : node.parentElement;
}

/**
 * The editor reads `markdown` once, when it is created; the workflow's copy then follows the
 * editor. A new copy (every written-back edit) need not draw the editor again.
 */
function sameEditorProps(before: RedactionEditorProps, after: RedactionEditorProps): boolean {
  for (const key of Object.keys(after) as (keyof RedactionEditorProps)[]) {
    if (key !== 'markdown' && before[key] !== after[key]) return false;
  }
  return Object.keys(before).length === Object.keys(after).length;
}

export const RedactionEditor = memo(function RedactionEditor({
  markdown,
  onMarkdownChange,
  candidates,
  selectedCandidateId,
  onSelectCandidate,
  onRevealCandidate,
  onCreateAnonymization,
  onRemoveAnonymization,
  onRestoreAnonymization,
  deanonymizeRequest,
  onDeanonymizeHandled,
  scrollToPlaceholder,
  onScrollHandled,
}: RedactionEditorProps) {
  const latest = useRef({ candidates, onMarkdownChange, onCreateAnonymization, onRemoveAnonymization, onRestoreAnonymization });
  latest.current = { candidates, onMarkdownChange, onCreateAnonymization, onRemoveAnonymization, onRestoreAnonymization };
  const syncRef = useRef<MarkdownSync | null>(null);
  const editorRef = useRef<Editor | null>(null);

  const deanonymize = useCallback((placeholder: string) => {
    const current = editorRef.current;
    if (!current || current.isDestroyed) return;
    handleDeanonymize(current.view, placeholder, latest.current.candidates, (token) =>
      latest.current.onRemoveAnonymization(token),
    );
  }, []);

  const contextValue = useRedactionEditorContextValue(
    candidates,
    selectedCandidateId,
    onSelectCandidate,
    onRevealCandidate,
    deanonymize,
  );
  // Chips read the candidates from their first drawing on, not only after the first effect.
  const [chips] = useState(() => new ChipRegistry(contextValue));

  const editor = useEditor(
    {
      extensions: redactionEditorExtensions(chips, markdown, undefined, candidates),
      coreExtensionOptions: {
        delete: { filterTransaction: (transaction) => transaction.getMeta(BULK_REDACTION_META) === true },
      },
      immediatelyRender: true,
      shouldRerenderOnTransaction: false,
      editorProps: {
        attributes: {
          class: 'redaction-prose',
          'aria-label': '비식별화 문서 편집기',
          spellcheck: 'false',
        },
      },
      onBeforeCreate: ({ editor: created }) => {
        // The only node view, the chip, is plain DOM and in place from the view's creation.
        // The React content component would set every node view again once mounted, which
        // rebuilds every block of the document: thousands in a long judgment.
        created.createNodeViews = () => {};
        // Chips that undo or redo brings back are drawn with their candidate at once.
        created.on('beforeTransaction', ({ transaction }) => {
          for (const change of replayedCandidateChanges(transaction)) {
            if (change.after) chips.anticipate(change.after, false);
          }
        });
      },
      onUpdate: ({ editor: changed }) => {
        syncRef.current ??= new MarkdownSync(
          changed,
          (text) => latest.current.onMarkdownChange(text),
          markdown.length,
        );
        syncRef.current.changed();
      },
      onBlur: () => syncRef.current?.flushPending(),
      // Undo and redo carry the candidates with the chips (see candidate-history).
      onTransaction: ({ transaction }) => {
        for (const change of replayedCandidateChanges(transaction)) {
          if (change.after) latest.current.onRestoreAnonymization(change.after, change.index);
          else latest.current.onRemoveAnonymization(change.placeholder);
        }
      },
    },
    [],
  );
  editorRef.current = editor;

  const anonymize = useCallback(
    (option: ManualEntityOption) => {
      if (!editor || editor.isDestroyed) return;
      handleAnonymize(
        editor.view,
        option,
        latest.current.candidates,
        (candidate) => latest.current.onCreateAnonymization(candidate),
        (candidate) => chips.anticipate(candidate),
      );
    },
    [editor, chips],
  );

  useEffect(() => {
    if (!editor || !deanonymizeRequest) return;
    deanonymize(deanonymizeRequest);
    onDeanonymizeHandled();
  }, [editor, deanonymizeRequest, deanonymize, onDeanonymizeHandled]);

  useEffect(() => {
    if (!editor || !scrollToPlaceholder) return;
    const position = findFirstPlaceholder(editor.state.doc, scrollToPlaceholder);
    // A chunk far from the view is not drawn yet: draw it first.
    if (position !== null) buildChunkAt(editor.view, position);
    const element = position === null ? null : elementAt(editor, position);
    if (element) element.scrollIntoView({ behavior: 'smooth', block: 'center' });
    onScrollHandled();
  }, [editor, scrollToPlaceholder, onScrollHandled]);

  const menuBar = useMemo(() => (editor ? <EditorMenuBar editor={editor} /> : null), [editor]);
  const [scrollArea, setScrollArea] = useState<HTMLDivElement | null>(null);

  return (
    <RedactionEditorProvider value={contextValue} chips={chips}>
      <div className="redaction-editor">
        <div className="redaction-editor__menubar">{menuBar}</div>
        <div ref={setScrollArea} className="redaction-editor__scroll">
          <EditorContent editor={editor} className="redaction-editor__content" />
        </div>
        {editor && scrollArea && <RedactionBubbleMenu editor={editor} scrollArea={scrollArea} onChoose={anonymize} />}
      </div>
    </RedactionEditorProvider>
  );
}, sameEditorProps);
