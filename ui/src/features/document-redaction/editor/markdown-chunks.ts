// Reading a long Markdown document in pieces. The editor's Markdown reader (marked) runs
// its block rules on the whole rest of the text at every block; WebKit's regular
// expression engine makes that grow with the square of the length (a 1 MB judgment took
// minutes). Fed to the same lexer in pieces cut at safe blank lines, it reads the same
// tokens in linear time.

/** HTML blocks that may hold blank lines (script, pre, style, textarea, comments, <?, <!): no cutting. */
const HTML_BLOCK_WITH_BLANK_LINES = /<(?:script|pre|style|textarea)[\s>]|<!--|<\?|<![A-Za-z[]/i;
const FENCE = /^ {0,3}(`{3,}|~{3,})/;
/** A line after a blank line that starts a new top-level block on its own. */
const UNSAFE_START = /^(?:[ \t]|[-*+][ \t]|\d{1,9}[.)][ \t]|[>|<\n]|$)/;

/**
 * Start offsets of the pieces: each cut lies right after a blank line, outside fenced
 * code, before a line that cannot continue anything above it, and at least `minLength`
 * characters after the previous cut.
 */
export function markdownChunkStarts(source: string, minLength: number): number[] {
  const starts = [0];
  if (source.length <= minLength || HTML_BLOCK_WITH_BLANK_LINES.test(source)) return starts;
  let fence: { marker: string; length: number } | null = null;
  let previousBlank = false;
  let lineStart = 0;
  while (lineStart < source.length) {
    let lineEnd = source.indexOf('\n', lineStart);
    if (lineEnd === -1) lineEnd = source.length;
    const line = source.slice(lineStart, lineEnd);
    const opened = FENCE.exec(line);
    if (
      fence === null &&
      previousBlank &&
      lineStart - starts[starts.length - 1] >= minLength &&
      !UNSAFE_START.test(line) &&
      !opened
    ) {
      starts.push(lineStart);
    }
    if (fence === null && opened) {
      fence = { marker: opened[1][0], length: opened[1].length };
    } else if (fence !== null && opened && opened[1][0] === fence.marker && opened[1].length >= fence.length && line.trim() === opened[0].trim()) {
      fence = null;
    }
    previousBlank = line.trim() === '';
    lineStart = lineEnd + 1;
  }
  return starts;
}

/** What the reader needs of marked's lexer. */
export interface ChunkableLexer {
  tokens: unknown[];
  inlineQueue: Array<{ src: string; tokens: unknown[] }>;
  blockTokens(source: string, tokens: unknown[]): unknown;
  inlineTokens(source: string, tokens: unknown[]): unknown;
}

/** Does what the lexer's own `lex` does, block rules piece by piece. */
export function lexInChunks(lexer: ChunkableLexer, text: string, minLength: number): unknown[] {
  const source = text.replace(/\r\n|\r/g, '\n');
  const starts = markdownChunkStarts(source, minLength);
  for (let index = 0; index < starts.length; index += 1) {
    lexer.blockTokens(source.slice(starts[index], starts[index + 1] ?? source.length), lexer.tokens);
  }
  for (let index = 0; index < lexer.inlineQueue.length; index += 1) {
    const next = lexer.inlineQueue[index];
    lexer.inlineTokens(next.src, next.tokens);
  }
  lexer.inlineQueue = [];
  return lexer.tokens;
}
