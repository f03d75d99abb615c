// Building the DOM of a 400-page judgment at once (thousands of blocks, thousands of chips)
// takes over a second, and every bulk edit then redraws blocks nobody sees. So a chunk (see
// block-chunk) far from the view is drawn as an empty box of about its height and built only
// when it nears the view or holds an end of the selection. The document itself stays whole:
// reading, searching, editing, undo and the Markdown never see the difference.
import type { Node as ProseMirrorNode } from '@tiptap/pm/model';
import { Plugin, PluginKey, type EditorState } from '@tiptap/pm/state';
import { Decoration, DecorationSet, type EditorView, type NodeView, type ViewMutationRecord } from '@tiptap/pm/view';

export const BLOCK_CHUNK_NAME = 'blockChunk';

/** Start positions of the chunks that have been built, ascending. */
export const lazyChunksKey = new PluginKey<readonly number[]>('lazyChunks');

/** Chunks built from the start, so that the first screen needs no second pass. */
export const INITIAL_BUILT_CHUNKS = 2;
/** A chunk is built once it comes this close to the scrolling area's visible part. */
const BUILD_MARGIN = '150% 0px 150% 0px';
/** Height per document position of a chunk never drawn, until one drawn chunk has been measured. */
const DEFAULT_PX_PER_POSITION = 0.65;

const BUILT = { builtChunk: true };

/** Whether chunks can wait for the view: the browser must tell when they near it. */
export function lazyChunksSupported(): boolean {
  return typeof IntersectionObserver !== 'undefined';
}

/** Start of the top-level chunk holding `pos`, or null when that top-level node is no chunk. */
export function chunkStartAt(doc: ProseMirrorNode, pos: number): number | null {
  if (doc.childCount === 0) return null;
  const $pos = doc.resolve(Math.max(0, Math.min(pos, doc.content.size)));
  const index = Math.min($pos.index(0), doc.childCount - 1);
  if (doc.child(index).type.name !== BLOCK_CHUNK_NAME) return null;
  return $pos.posAtIndex(index, 0);
}

/** The chunks holding each position, as sorted unique starts. */
function chunkStarts(doc: ProseMirrorNode, positions: Iterable<number>): number[] {
  const starts = new Set<number>();
  for (const pos of positions) {
    const start = chunkStartAt(doc, pos);
    if (start !== null) starts.add(start);
  }
  return [...starts].sort((a, b) => a - b);
}

function initialStarts(doc: ProseMirrorNode): number[] {
  const starts: number[] = [];
  doc.forEach((node, offset, index) => {
    if (index < INITIAL_BUILT_CHUNKS && node.type.name === BLOCK_CHUNK_NAME) starts.push(offset);
  });
  return starts;
}

/** The chunks drawn in `state`: those built so far and those holding an end of the selection. */
export function drawnChunkStarts(state: EditorState): number[] {
  const built = lazyChunksKey.getState(state) ?? [];
  return chunkStarts(state.doc, [...built.map((start) => start + 1), state.selection.from, state.selection.to]);
}

/** Builds the chunk holding `pos` now (for instance before scrolling to something inside it). */
export function buildChunkAt(view: EditorView, pos: number): void {
  const start = chunkStartAt(view.state.doc, pos);
  const built = lazyChunksKey.getState(view.state);
  if (start === null || !built || built.includes(start)) return;
  view.dispatch(view.state.tr.setMeta(lazyChunksKey, [start]).setMeta('addToHistory', false));
}

/** The pending chunks of one editor and the observer that builds them as they near the view. */
class PendingChunks {
  readonly views = new Set<ChunkView>();
  readonly byElement = new WeakMap<Element, ChunkView>();
  observer: IntersectionObserver | null = null;
  pxPerPosition = DEFAULT_PX_PER_POSITION;

  add(chunk: ChunkView): void {
    this.views.add(chunk);
    this.byElement.set(chunk.dom, chunk);
    this.observer?.observe(chunk.dom);
  }

  remove(chunk: ChunkView): void {
    this.views.delete(chunk);
    this.observer?.unobserve(chunk.dom);
  }
}

const pendingByView = new WeakMap<EditorView, PendingChunks>();

function pendingOf(view: EditorView): PendingChunks {
  let pending = pendingByView.get(view);
  if (!pending) {
    pending = new PendingChunks();
    pendingByView.set(view, pending);
  }
  return pending;
}

/**
 * A chunk's element: built, the blocks' own container; pending, an empty uneditable box of
 * the chunk's estimated height. Both keep that estimate as their skipped size, so a chunk
 * changes height only once the browser draws its blocks.
 */
export class ChunkView implements NodeView {
  readonly dom: HTMLElement;
  readonly contentDOM: HTMLElement | null;
  private readonly built: boolean;
  private readonly pending: PendingChunks;

  constructor(
    private node: ProseMirrorNode,
    view: EditorView,
    readonly getPos: () => number | undefined,
    decorations: readonly Decoration[],
  ) {
    this.built = decorations.some((decoration) => decoration.spec.builtChunk === true);
    this.pending = pendingOf(view);
    this.dom = document.createElement('div');
    this.dom.setAttribute('data-block-chunk', '');
    this.dom.className = 'redaction-chunk';
    if (this.built) {
      this.contentDOM = this.dom;
    } else {
      this.contentDOM = null;
      this.dom.classList.add('redaction-chunk--pending');
      this.dom.setAttribute('contenteditable', 'false');
      this.pending.add(this);
    }
    this.resize();
  }

  /** Sets the estimated height: the pending box's, or the built chunk's size while it is skipped. */
  resize(): void {
    const estimate = `${Math.round(this.node.content.size * this.pending.pxPerPosition)}px`;
    if (this.built) this.dom.style.containIntrinsicSize = `auto ${estimate}`;
    else this.dom.style.height = estimate;
  }

  update(node: ProseMirrorNode, decorations: readonly Decoration[]): boolean {
    if (node.type !== this.node.type) return false;
    if (decorations.some((decoration) => decoration.spec.builtChunk === true) !== this.built) return false;
    this.node = node;
    if (!this.built) this.resize();
    return true;
  }

  ignoreMutation(mutation: ViewMutationRecord): boolean {
    if (!this.built) return true;
    // The size estimate is ours; the blocks' changes are the editor's to read.
    return mutation.type === 'attributes' && mutation.target === this.dom && mutation.attributeName === 'style';
  }

  destroy(): void {
    if (!this.built) this.pending.remove(this);
  }
}

/** The nearest ancestor that scrolls vertically: the observer's root. */
function scrollingAncestor(element: HTMLElement): HTMLElement | null {
  for (let node = element.parentElement; node; node = node.parentElement) {
    const overflow = getComputedStyle(node).overflowY;
    if (overflow === 'auto' || overflow === 'scroll') return node;
  }
  return null;
}

/** Watches the pending chunks once the editor is in the page and builds those nearing the view. */
class ChunkWatcher {
  private frame = 0;
  private readonly pending: PendingChunks;

  constructor(private readonly view: EditorView) {
    this.pending = pendingOf(view);
    this.frame = requestAnimationFrame(() => this.connect());
  }

  private connect(): void {
    this.frame = 0;
    if (!this.view.dom.isConnected) {
      this.frame = requestAnimationFrame(() => this.connect());
      return;
    }
    this.calibrate();
    const observer = new IntersectionObserver((entries) => this.build(entries), {
      root: scrollingAncestor(this.view.dom),
      rootMargin: BUILD_MARGIN,
    });
    this.pending.observer = observer;
    this.pending.views.forEach((chunk) => observer.observe(chunk.dom));
  }

  /** Measures the height per position of the first drawn chunk and sizes the pending ones by it. */
  private calibrate(): void {
    const first = this.view.dom.querySelector<HTMLElement>('.redaction-chunk:not(.redaction-chunk--pending)');
    if (!first) return;
    const pos = this.view.posAtDOM(first, 0) - 1;
    const node = this.view.state.doc.nodeAt(pos);
    const height = first.getBoundingClientRect().height;
    if (!node || node.content.size < 1000 || height <= 0) return;
    this.pending.pxPerPosition = height / node.content.size;
    this.pending.views.forEach((chunk) => chunk.resize());
  }

  private build(entries: IntersectionObserverEntry[]): void {
    if (this.view.isDestroyed) return;
    const starts: number[] = [];
    for (const entry of entries) {
      if (!entry.isIntersecting) continue;
      const start = this.pending.byElement.get(entry.target)?.getPos();
      if (start !== undefined) starts.push(start);
    }
    if (starts.length) this.view.dispatch(this.view.state.tr.setMeta(lazyChunksKey, starts).setMeta('addToHistory', false));
  }

  destroy(): void {
    if (this.frame) cancelAnimationFrame(this.frame);
    this.pending.observer?.disconnect();
    this.pending.observer = null;
  }
}

/** Keeps the built chunks across edits and draws them (and the selection's) through decorations. */
export function lazyChunksPlugin(): Plugin<readonly number[]> {
  return new Plugin<readonly number[]>({
    key: lazyChunksKey,
    state: {
      init: (_config, state) => initialStarts(state.doc),
      apply(tr, built, _old, state) {
        const added = tr.getMeta(lazyChunksKey) as readonly number[] | undefined;
        if (!tr.docChanged && !added) return built;
        // A position just inside each chunk follows it through edits, joins included.
        const inside = tr.docChanged ? built.map((start) => tr.mapping.map(start + 1, -1)) : built.map((start) => start + 1);
        return chunkStarts(state.doc, [...inside, ...(added ?? []).map((start) => start + 1)]);
      },
    },
    props: {
      decorations(state) {
        const decorations: Decoration[] = [];
        for (const start of drawnChunkStarts(state)) {
          const node = state.doc.nodeAt(start);
          if (node) decorations.push(Decoration.node(start, start + node.nodeSize, {}, BUILT));
        }
        return DecorationSet.create(state.doc, decorations);
      },
    },
    view: (view) => new ChunkWatcher(view),
  });
}
