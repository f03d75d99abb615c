import { Extension, type Extensions } from '@tiptap/core';
import StarterKit from '@tiptap/starter-kit';
import { Markdown } from '@tiptap/markdown';
import type { RedactionCandidate } from '../types';
import { RedactionNode } from './redaction-node';
import { RedactedContent } from './redacted-content';
import { TokenText } from './token-text';
import type { ChipRegistry } from './redaction-context';
import { lexInChunks, type ChunkableLexer } from './markdown-chunks';
import { readMarkdownDocument } from './fast-markdown';
import { BLOCK_CHUNK, BlockChunk, ChunkedDocument, chunkDocument } from './block-chunk';

/** Pieces of about this many characters keep every block rule's input short. */
export const MARKDOWN_CHUNK_LENGTH = 8 * 1024;

interface MarkdownContentOptions {
  markdown: string;
  chunkLength: number;
}

/**
 * Reads the initial document, grouped into chunks (see block-chunk), directly where it is
 * plain (see fast-markdown) and the rest,
 * like every later Markdown read such as a paste, through the Markdown extension's own
 * reader, fed in pieces (see markdown-chunks).
 */
const ChunkedMarkdownContent = Extension.create<MarkdownContentOptions>({
  name: 'redactionMarkdownContent',

  addOptions() {
    return { markdown: '', chunkLength: MARKDOWN_CHUNK_LENGTH };
  },

  onBeforeCreate() {
    const manager = this.editor.markdown as unknown as { createLexer(): ChunkableLexer & { lex(text: string): unknown[] } } | undefined;
    if (!manager) return;
    const createLexer = manager.createLexer.bind(manager);
    const chunkLength = this.options.chunkLength;
    manager.createLexer = () => {
      const lexer = createLexer();
      lexer.lex = (text: string) => lexInChunks(lexer, text, chunkLength);
      return lexer;
    };
    if (!this.options.markdown) return;
    const markdownManager = this.editor.markdown!;
    const json = readMarkdownDocument(this.options.markdown, (text) => markdownManager.parse(text));
    if (json.content?.length) this.editor.options.content = chunkDocument(json);
  },
});

/**
 * The editor's schema and behaviour: the standard document set, Markdown and the placeholder
 * node; `candidates` are those the document stands redacted for when it is opened.
 */
export function redactionEditorExtensions(
  chips: ChipRegistry | null,
  markdown = '',
  chunkLength = MARKDOWN_CHUNK_LENGTH,
  candidates: readonly Pick<RedactionCandidate, 'placeholder' | 'originalText'>[] = [],
): Extensions {
  return [
    StarterKit.configure({
      document: false,
      heading: { levels: [1, 2, 3, 4, 5, 6] },
      // The last chunk ends the document as a paragraph would.
      trailingNode: { notAfter: [BLOCK_CHUNK] },
    }),
    ChunkedDocument,
    BlockChunk,
    Markdown,
    // Before the first read: it teaches the reader chips inside marks.
    TokenText,
    ChunkedMarkdownContent.configure({ markdown, chunkLength }),
    RedactionNode.configure({ chips }),
    RedactedContent.configure({ candidates }),
  ];
}
