// Writing a 400-page judgment back to Markdown takes a third of a second, and a keystroke
// changes one chunk of it (see block-chunk). The document's Markdown is its chunks' Markdown
// joined by a blank line, and a chunk's is written without looking at its neighbours, so an
// unchanged chunk (the same immutable node) keeps the text it was written as last time.
import type { Editor } from '@tiptap/core';
import type { Node as ProseMirrorNode } from '@tiptap/pm/model';
import { BLOCK_CHUNK } from './block-chunk';

/** What the document's top node writes between its children. */
const CHUNK_SEPARATOR = '\n\n';

export class ChunkedMarkdownWriter {
  private readonly written = new WeakMap<ProseMirrorNode, string>();

  constructor(private readonly editor: Editor) {}

  /** The editor's Markdown, the same text as `editor.getMarkdown()`. */
  write(): string {
    const { doc } = this.editor.state;
    const manager = this.editor.markdown;
    let chunked = manager !== undefined && doc.childCount > 0;
    doc.forEach((child) => {
      if (child.type.name !== BLOCK_CHUNK) chunked = false;
    });
    // Blocks beside chunks are written in their neighbours' context: the whole way then.
    if (!chunked || !manager) return this.editor.getMarkdown();
    const parent = { type: 'doc' };
    const pieces: string[] = [];
    doc.forEach((chunk, _offset, index) => {
      let text = this.written.get(chunk);
      if (text === undefined) {
        text = manager.renderNodeToMarkdown(chunk.toJSON(), parent, index, 0);
        this.written.set(chunk, text);
      }
      pieces.push(text);
    });
    const markdown = pieces.join(CHUNK_SEPARATOR);
    // As the whole write: a document of blank paragraphs only is empty.
    return markdown.replace(/&nbsp;|\u00a0/g, '').trim() === '' ? '' : markdown;
  }
}
