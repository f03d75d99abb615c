// A 400-page judgment is a flat run of thousands of blocks. The browser can skip laying
// out and painting blocks far from the view (content-visibility), but WebKit's editing
// pays for every such block on each keystroke, quadratically in their number: a hundred
// milliseconds per key at 2,500 blocks. So the editor's document groups its top-level
// blocks into invisible chunks of a few dozen, and only the chunks are skipped.
//
// Chunks carry no meaning: they are written to Markdown as their blocks, joining two
// never needs a keystroke of its own, and commands that wrap blocks (quotes, lists) work
// across a chunk boundary.
import { Node, type Editor, type JSONContent } from '@tiptap/core';
import type { Node as ProseMirrorNode, ResolvedPos } from '@tiptap/pm/model';
import type { Transaction } from '@tiptap/pm/state';
import { BLOCK_CHUNK_NAME, ChunkView, lazyChunksPlugin, lazyChunksSupported } from './lazy-chunks';

export const BLOCK_CHUNK = BLOCK_CHUNK_NAME;

/** Blocks per chunk when a document is read. */
export const BLOCKS_PER_CHUNK = 40;

/** Groups a document's top-level blocks into chunks of `size`. */
export function chunkDocument(doc: JSONContent, size = BLOCKS_PER_CHUNK): JSONContent {
  const blocks = doc.content ?? [];
  if (!blocks.length) return doc;
  const chunks: JSONContent[] = [];
  for (let start = 0; start < blocks.length; start += size) {
    chunks.push({ type: BLOCK_CHUNK, content: blocks.slice(start, start + size) });
  }
  return { ...doc, content: chunks };
}

/** The top node: chunks, and plain blocks beside them (as the full reader gives them). */
export const ChunkedDocument = Node.create({
  name: 'doc',
  topNode: true,
  content: `(block | ${BLOCK_CHUNK})+`,
  renderMarkdown: (node, helpers) => (node.content ? helpers.renderChildren(node.content, '\n\n') : ''),
});

/** Depth of the chunk around `$pos`, or 0 outside any. */
function chunkDepth($pos: ResolvedPos): number {
  for (let depth = $pos.depth; depth > 0; depth -= 1) {
    if ($pos.node(depth).type.name === BLOCK_CHUNK) return depth;
  }
  return 0;
}

/**
 * Joins every pair of neighbouring chunks between `from` and `to` (document
 * positions), so that one block range holds the whole span. True when it joined any.
 */
export function joinChunksBetween(tr: Transaction, from: number, to: number): boolean {
  const boundaries: number[] = [];
  tr.doc.forEach((node: ProseMirrorNode, offset: number, index: number) => {
    if (index === 0) return;
    const previous = tr.doc.child(index - 1);
    if (offset <= from || offset >= to) return;
    if (node.type.name === BLOCK_CHUNK && previous.type.name === BLOCK_CHUNK) boundaries.push(offset);
  });
  // Last first, so that earlier positions stay valid.
  for (let index = boundaries.length - 1; index >= 0; index -= 1) tr.join(boundaries[index]);
  return boundaries.length > 0;
}

/**
 * Where a backward join (Backspace at the start of a block) would only meet the chunk
 * boundary: the position between the two chunks, else null.
 */
function chunkBoundaryBefore($pos: ResolvedPos): number | null {
  const depth = chunkDepth($pos);
  if (!depth || $pos.index(depth - 1) === 0) return null;
  // The caret must sit at the very start of the chunk's content, through every level.
  if ($pos.pos - ($pos.depth - depth) !== $pos.start(depth)) return null;
  const chunkStart = $pos.before(depth);
  const previous = $pos.doc.resolve(chunkStart).nodeBefore;
  return previous?.type.name === BLOCK_CHUNK ? chunkStart : null;
}

/** The same for a forward join (Delete at the end of a block). */
function chunkBoundaryAfter($pos: ResolvedPos): number | null {
  const depth = chunkDepth($pos);
  if (!depth) return null;
  if ($pos.pos + ($pos.depth - depth) !== $pos.end(depth)) return null;
  const chunkEnd = $pos.after(depth);
  const next = $pos.doc.resolve(chunkEnd).nodeAfter;
  return next?.type.name === BLOCK_CHUNK ? chunkEnd : null;
}

/** Joins the chunks around the caret when the key's own join would only meet their boundary. */
function joinAtCaret(editor: Editor, direction: 'backward' | 'forward'): false {
  const { selection } = editor.state;
  if (!selection.empty) return false;
  const boundary =
    direction === 'backward' ? chunkBoundaryBefore(selection.$from) : chunkBoundaryAfter(selection.$from);
  if (boundary !== null) editor.view.dispatch(editor.state.tr.join(boundary).setMeta('addToHistory', false));
  // The key then does its usual work on the joined chunk.
  return false;
}

declare module '@tiptap/core' {
  interface Commands<ReturnType> {
    blockChunk: {
      /** Joins the chunks the selection spans, so that a wrapping command after it sees one block range. */
      joinSelectedChunks: () => ReturnType;
    };
  }
}

export const BlockChunk = Node.create({
  name: BLOCK_CHUNK,
  content: 'block+',
  // Ahead of the block extensions, so its keys run first.
  priority: 1000,

  parseHTML() {
    return [{ tag: 'div[data-block-chunk]' }];
  },

  renderHTML() {
    return ['div', { 'data-block-chunk': '', class: 'redaction-chunk' }, 0];
  },

  renderMarkdown: (node, helpers) => (node.content ? helpers.renderChildren(node.content, '\n\n') : ''),

  // Chunks far from the view wait as empty boxes (see lazy-chunks) where the browser can say when they near it.
  addNodeView() {
    if (!lazyChunksSupported()) return null;
    return ({ node, view, getPos, decorations }) => new ChunkView(node, view, getPos, decorations);
  },

  addProseMirrorPlugins() {
    return lazyChunksSupported() ? [lazyChunksPlugin()] : [];
  },

  addCommands() {
    return {
      joinSelectedChunks:
        () =>
        ({ tr }) => {
          joinChunksBetween(tr, tr.selection.from, tr.selection.to);
          return true;
        },
    };
  },

  addKeyboardShortcuts() {
    // The wrapping shortcuts of the quote and list extensions then run on the joined chunks.
    const joinThenWrap = () => {
      this.editor.commands.joinSelectedChunks();
      return false;
    };
    return {
      Backspace: ({ editor }) => joinAtCaret(editor, 'backward'),
      'Mod-Backspace': ({ editor }) => joinAtCaret(editor, 'backward'),
      'Shift-Backspace': ({ editor }) => joinAtCaret(editor, 'backward'),
      Delete: ({ editor }) => joinAtCaret(editor, 'forward'),
      'Mod-Delete': ({ editor }) => joinAtCaret(editor, 'forward'),
      'Mod-Shift-b': joinThenWrap,
      'Mod-Shift-7': joinThenWrap,
      'Mod-Shift-8': joinThenWrap,
    };
  },
});
