// A direct reader for the plain Markdown the processing engine writes. The editor's own
// reader (marked, through the Markdown extension) runs dozens of regular expressions per
// block and inline run; in WebKit's JavaScript engine that made a 1 MB judgment take half
// a minute to open. This reader walks the text once and builds the editor's document for
// the blocks it knows for certain (paragraphs, ATX headings, simple lists and quotes, bold
// or italic runs, hard breaks, placeholder tokens, plain text) and hands every other run
// of blocks to the full reader, so the document is the same either way.
import type { JSONContent } from '@tiptap/core';
import { TOKEN_BODY } from '@quorvantix/shared';

/** Reads Markdown the full way; what this reader falls back on. */
export type MarkdownReader = (markdown: string) => JSONContent;

/**
 * Constructs that reach across blank lines or across the document (fenced code, HTML
 * blocks that may hold blank lines, link and footnote definitions): the whole document
 * goes to the full reader.
 */
const WHOLE_DOCUMENT_CONSTRUCT = /^ {0,3}(?:`{3,}|~{3,})|<(?:script|pre|style|textarea)[\s>]|<!--|<\?|<![A-Za-z[]|\[[^\]\n]*\]:/im;

/**
 * Characters and sequences that may start an inline construct other than bold or italic
 * runs and tokens (escapes, code, links, images, autolinks, HTML, entities, strikethrough,
 * tables), whitespace other than the plain space, surrogates and NUL.
 */
const INLINE_UNSURE = /[\\`_[\]<>&~|@\t\v\f\u0000\u0085\u00a0\u1680\u2000-\u200a\u2028\u2029\u202f\u205f\u3000\ufeff\ud800-\udfff]|www\.|:\/\//i;

/**
 * First characters of a line that may open a block of another kind (or an indented one),
 * including the editor's lettered and roman ordered lists ("a)", "iv.").
 */
const BLOCK_UNSURE_START = /^(?:[\s#\-+>=<_~`|[!:0-9]|\*(?!\*?[^\s*])|[A-Za-z]+[.)])/;

const BULLET_ITEM = /^([-*+]) (?=\S)/;
const ORDERED_ITEM = /^(\d{1,9})([.)]) (?=\S)/;
const HEADING = /^(#{1,6}) (?=\S)/;
const QUOTE = /^> (?=\S)/;
const BLANK_LINE = /^[ \t]*$/;

const tokenAt = new RegExp(`«${TOKEN_BODY}»`, 'y');
const PUNCTUATION = /[\p{P}\p{S}]/u;

type CharClass = 'space' | 'punctuation' | 'other';

function classOf(char: string | undefined): CharClass {
  if (char === undefined || char === ' ' || char === '\n') return 'space';
  return PUNCTUATION.test(char) ? 'punctuation' : 'other';
}

/** A run that may open emphasis (left-flanking). */
function mayOpen(before: CharClass, after: CharClass): boolean {
  return after !== 'space' && (after === 'other' || before !== 'other');
}

/** A run that may close emphasis (right-flanking). */
function mayClose(before: CharClass, after: CharClass): boolean {
  return before !== 'space' && (before === 'other' || after !== 'other');
}

/**
 * The inline nodes of one line, or null when the line holds anything this reader does
 * not read for certain. Emphasis is read only when every `*` run of the line has the
 * same length (1: italic, 2: bold) and the runs alternate between opening and closing;
 * with runs of one length, a run that could do both pairs the same way in every reading.
 */
function readLine(line: string, into: JSONContent[]): boolean {
  let sure = true;
  let runLength = 0;
  let open = false;
  let textStart = 0;
  let text = '';
  const flush = (end: number) => {
    const piece = line.slice(textStart, end);
    if (INLINE_UNSURE.test(piece)) sure = false;
    text += piece;
    if (text) into.push(open ? { type: 'text', text, marks: [{ type: runLength === 1 ? 'italic' : 'bold' }] } : { type: 'text', text });
    text = '';
  };
  let index = 0;
  while (index < line.length) {
    const char = line[index];
    if (char === '«') {
      tokenAt.lastIndex = index;
      const token = tokenAt.exec(line);
      if (token) {
        flush(index);
        // A chip inside a bold or italic run carries its mark, as the full reader gives it.
        into.push(
          open
            ? { type: 'redaction', attrs: { placeholder: token[0] }, marks: [{ type: runLength === 1 ? 'italic' : 'bold' }] }
            : { type: 'redaction', attrs: { placeholder: token[0] } },
        );
        index += token[0].length;
        textStart = index;
        continue;
      }
    } else if (char === '*') {
      let end = index;
      while (line[end] === '*') end += 1;
      const length = end - index;
      if (length > 2 || (runLength !== 0 && length !== runLength)) return false;
      const before = classOf(line[index - 1]);
      const after = classOf(line[end]);
      if (open ? !mayClose(before, after) : !mayOpen(before, after)) return false;
      runLength = length;
      flush(index);
      open = !open;
      index = end;
      textStart = end;
      continue;
    }
    index += 1;
  }
  if (open) return false;
  flush(line.length);
  return sure;
}

/** Inline content of lines joined by soft breaks, or by hard breaks after two spaces. */
function readLines(lines: string[]): JSONContent[] | null {
  const content: JSONContent[] = [];
  for (let index = 0; index < lines.length; index += 1) {
    let line = lines[index];
    const last = index === lines.length - 1;
    if (index > 0 && BLOCK_UNSURE_START.test(line)) return null;
    let hardBreak = false;
    if (line.endsWith(' ')) {
      if (last || !line.endsWith('  ')) return null;
      line = line.replace(/ +$/, '');
      hardBreak = true;
    }
    if (!readLine(line, content)) return null;
    if (!last) content.push(hardBreak ? { type: 'hardBreak' } : { type: 'text', text: '\n' });
  }
  return content.length ? content : null;
}

function paragraph(lines: string[]): JSONContent | null {
  if (BLOCK_UNSURE_START.test(lines[0])) return null;
  const content = readLines(lines);
  return content && { type: 'paragraph', content };
}

/** Items of one list run: every line an item with the same marker, each a single line. */
function list(blocks: string[][]): JSONContent | null {
  const first = blocks[0][0];
  const ordered = ORDERED_ITEM.exec(first);
  const bullet = ordered ? null : BULLET_ITEM.exec(first);
  if (!ordered && !bullet) return null;
  const items: JSONContent[] = [];
  for (const block of blocks) {
    for (const line of block) {
      let contentStart: number;
      if (ordered) {
        const match = ORDERED_ITEM.exec(line);
        if (!match || match[2] !== ordered[2]) return null;
        contentStart = match[0].length;
      } else {
        const match = BULLET_ITEM.exec(line);
        if (!match || match[1] !== bullet![1]) return null;
        contentStart = match[0].length;
      }
      const item = paragraph([line.slice(contentStart)]);
      if (!item) return null;
      items.push({ type: 'listItem', content: [item] });
    }
  }
  return ordered
    ? { type: 'orderedList', attrs: { start: Number(ordered[1]) }, content: items }
    : { type: 'bulletList', content: items };
}

function block(lines: string[]): JSONContent | null {
  const heading = HEADING.exec(lines[0]);
  if (heading) {
    if (lines.length > 1) return null;
    const text = lines[0].slice(heading[0].length);
    if (text.endsWith('#') || text.endsWith(' ')) return null;
    const content = readLines([text]);
    return content && { type: 'heading', attrs: { level: heading[1].length }, content };
  }
  if (QUOTE.test(lines[0])) {
    if (!lines.every((line) => QUOTE.test(line))) return null;
    const inner = paragraph(lines.map((line) => line.slice(2)));
    return inner && { type: 'blockquote', content: [inner] };
  }
  return paragraph(lines);
}

interface Unit {
  start: number;
  end: number;
  blocks: string[][];
  /** Read as one list: it starts with an item or continues a list above. */
  listRun: boolean;
  /** Some line may start a list, which then goes on past blank lines. */
  holdsList: boolean;
}

/** A line that may be a list item of marked's lists or the editor's lettered ones. */
const ITEM_ANYWHERE = /^\s*(?:[-*+]|(?:\d+|[A-Za-z]+)[.)])(?:\s|$)/;

/**
 * Blocks between blank lines; a block that may hold a list is one unit with the item or
 * indented blocks after it.
 */
function unitsOf(source: string): Unit[] {
  const units: Unit[] = [];
  let lines: string[] = [];
  let start = 0;
  let end = 0;
  const close = () => {
    if (lines.length === 0) return;
    const previous = units[units.length - 1];
    const holdsList = lines.some((line) => ITEM_ANYWHERE.test(line));
    if (previous?.holdsList && (ITEM_ANYWHERE.test(lines[0]) || /^\s/.test(lines[0]))) {
      previous.blocks.push(lines);
      previous.end = end;
      previous.listRun = true;
    } else {
      units.push({ start, end, blocks: [lines], listRun: ITEM_ANYWHERE.test(lines[0]), holdsList });
    }
    lines = [];
  };
  let lineStart = 0;
  while (lineStart <= source.length) {
    let lineEnd = source.indexOf('\n', lineStart);
    if (lineEnd === -1) lineEnd = source.length;
    const line = source.slice(lineStart, lineEnd);
    if (BLANK_LINE.test(line)) {
      close();
    } else {
      if (lines.length === 0) start = lineStart;
      lines.push(line);
      end = lineEnd;
    }
    lineStart = lineEnd + 1;
  }
  close();
  return units;
}

/**
 * Empty paragraphs the Markdown extension makes of the blank lines between (or before,
 * or after) two blocks: one per further blank line pair.
 */
function emptyParagraphs(gap: string, between: boolean): JSONContent[] {
  const pairs = gap.match(/\n\n/g)?.length ?? 0;
  const count = Math.max(pairs - (between ? 1 : 0), 0);
  return Array.from({ length: count }, () => ({ type: 'paragraph', content: [] }));
}

/**
 * The editor document of `markdown`, read directly where certain and by `readFully`
 * for every other run of blocks (or the whole text when a construct reaches across).
 */
export function readMarkdownDocument(markdown: string, readFully: MarkdownReader): JSONContent {
  const source = markdown.replace(/\r\n|\r/g, '\n');
  if (WHOLE_DOCUMENT_CONSTRUCT.test(source)) return readFully(markdown);
  const units = unitsOf(source);
  if (units.length === 0) return readFully(markdown);
  const content: JSONContent[] = [];
  let pendingStart = -1;
  let pendingEnd = -1;
  const flushPending = () => {
    if (pendingStart < 0) return;
    content.push(...(readFully(source.slice(pendingStart, pendingEnd)).content ?? []));
    pendingStart = -1;
  };
  // Blank lines holding spaces split differently between the full reader's blocks: the
  // blocks beside them are read fully, with those lines.
  const gapBefore = (index: number) => source.slice(index === 0 ? 0 : units[index - 1].end, units[index].start);
  const spacedGap = (gap: string) => /[^\n]/.test(gap);
  for (const [index, unit] of units.entries()) {
    const spacedBefore = spacedGap(gapBefore(index));
    const spacedAfter = spacedGap(index + 1 < units.length ? gapBefore(index + 1) : source.slice(unit.end));
    const node =
      spacedBefore || spacedAfter
        ? null
        : unit.listRun
          ? list(unit.blocks)
          : unit.blocks.length === 1
            ? block(unit.blocks[0])
            : null;
    if (node || pendingStart < 0) {
      flushPending();
      // A spaced gap before the first block is read fully with that block.
      if (node || index > 0 || !spacedBefore) content.push(...emptyParagraphs(gapBefore(index), index > 0));
    }
    if (node) {
      content.push(node);
    } else {
      if (pendingStart < 0) pendingStart = index === 0 && spacedBefore ? 0 : unit.start;
      pendingEnd = index === units.length - 1 && spacedAfter ? source.length : unit.end;
    }
  }
  const trailingGap = source.slice(units[units.length - 1].end);
  flushPending();
  if (!spacedGap(trailingGap)) content.push(...emptyParagraphs(trailingGap, false));
  return { type: 'doc', content };
}
