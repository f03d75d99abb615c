// A chip carries the marks of the text it replaced (bold, a link, …), so its token is read
// and written inside that formatting: `**굵게 «성명_1» 끝**`, `[링크 «성명_1»](…)`. The
// Markdown extension gives marks to text only, in both directions: it reads a token inside
// bold as an unmarked chip and closes the bold around it when writing. These hooks on its
// manager treat a chip as the text of its token wherever marks are concerned, and read or
// write a token split by marks (`«성명_**1**»`) as the one token it is.
import { attrsEqual, type JSONContent } from '@tiptap/core';
import { TOKEN_BODY } from '@quorvantix/shared';

type JSONMark = NonNullable<JSONContent['marks']>[number];

const TOKEN_IN_TEXT = new RegExp(`«${TOKEN_BODY}»`, 'g');

/** Tells whether a mark type is code, whose text is never a token. */
export type IsCodeMark = (type: string) => boolean;

function sameMark(a: JSONMark, b: JSONMark): boolean {
  return a.type === b.type && attrsEqual(a.attrs, b.attrs);
}

/** The marks that every one of `nodes` carries, code left out. */
function sharedMarks(nodes: readonly JSONContent[], isCode: IsCodeMark): JSONMark[] {
  const [first, ...rest] = nodes;
  return (first?.marks ?? []).filter(
    (mark) => !isCode(mark.type) && rest.every((node) => (node.marks ?? []).some((other) => sameMark(mark, other))),
  );
}

function isPlainText(node: JSONContent, isCode: IsCodeMark): boolean {
  return node.type === 'text' && !(node.marks ?? []).some((mark) => isCode(mark.type));
}

/**
 * `nodes` (inline content) with every token standing in its text replaced by `make`: the
 * token and the marks its whole text shares. With `split` only, a token standing whole in
 * one text node is left as it is. Null when nothing changed.
 */
function replaceTextTokens(
  nodes: readonly JSONContent[],
  isCode: IsCodeMark,
  make: (token: string, marks: JSONMark[]) => JSONContent,
  split: boolean,
): JSONContent[] | null {
  let changed = false;
  const out: JSONContent[] = [];
  let index = 0;
  while (index < nodes.length) {
    if (!isPlainText(nodes[index], isCode)) {
      out.push(nodes[index]);
      index += 1;
      continue;
    }
    // A run of text nodes, read as one text across their marks.
    const run: JSONContent[] = [];
    const starts: number[] = [];
    let text = '';
    while (index < nodes.length && isPlainText(nodes[index], isCode)) {
      starts.push(text.length);
      text += nodes[index].text ?? '';
      run.push(nodes[index]);
      index += 1;
    }
    let cursor = 0;
    const emitUpTo = (end: number) => {
      run.forEach((node, position) => {
        const from = Math.max(cursor, starts[position]);
        const to = Math.min(end, starts[position] + (node.text ?? '').length);
        if (from >= to) return;
        const whole = from === starts[position] && to === starts[position] + (node.text ?? '').length;
        out.push(whole ? node : { ...node, text: (node.text ?? '').slice(from - starts[position], to - starts[position]) });
      });
      cursor = Math.max(cursor, end);
    };
    if (text.includes('«')) {
      for (const match of text.matchAll(TOKEN_IN_TEXT)) {
        const start = match.index;
        const end = start + match[0].length;
        const covering = run.filter((node, position) => starts[position] < end && starts[position] + (node.text ?? '').length > start);
        if (split && covering.length < 2) continue;
        emitUpTo(start);
        out.push(make(match[0], sharedMarks(covering, isCode)));
        cursor = end;
        changed = true;
      }
    }
    emitUpTo(text.length);
  }
  return changed ? out : null;
}

/**
 * Inline content as read: every token standing in text becomes a chip with the marks its
 * text shares (the reader meets such text where a token is split by marks or stands in
 * inline HTML). Null when nothing changed.
 */
export function tokensReadAsChips(nodes: readonly JSONContent[], isCode: IsCodeMark): JSONContent[] | null {
  if (!nodes.some((node) => node.type === 'text' && node.text?.includes('«'))) return null;
  return replaceTextTokens(
    nodes,
    isCode,
    (placeholder, marks) => ({ type: 'redaction', attrs: { placeholder }, ...(marks.length ? { marks } : {}) }),
    false,
  );
}

/** Delimiter marks that cannot open before « after a letter, nor close after » before one, with the HTML that can. */
const HTML_FORMS: Record<string, { open: string; close: string }> = {
  bold: { open: '<strong>', close: '</strong>' },
  italic: { open: '<em>', close: '</em>' },
  strike: { open: '<s>', close: '</s>' },
};

/** Marks to be written in their HTML form (see inlineForWriting). */
const htmlFormMarks = new WeakSet<object>();

/** The opening or closing HTML of a mark tagged by inlineForWriting, else null. */
export function htmlFormOf(mark: unknown, part: 'open' | 'close'): string | null {
  if (typeof mark !== 'object' || mark === null || !htmlFormMarks.has(mark)) return null;
  return HTML_FORMS[(mark as JSONMark).type]?.[part] ?? null;
}

const PUNCTUATION = /[\p{P}\p{S}]/u;

type CharClass = 'space' | 'punctuation' | 'other';

function classOf(char: string | undefined): CharClass {
  if (char === undefined || /\s/.test(char)) return 'space';
  return PUNCTUATION.test(char) ? 'punctuation' : 'other';
}

/** The written text of an inline node, as far as its edge characters go. */
function textOf(node: JSONContent | undefined): string {
  if (!node) return '';
  if (node.type === 'text') return node.text ?? '';
  if (node.type === 'redaction') return String(node.attrs?.placeholder ?? '');
  return node.type === 'hardBreak' ? '\n' : '';
}

/**
 * Inline content to write: a chip with marks becomes the text of its token with those
 * marks (the writer keeps marks open across text, and writes a token in text unescaped),
 * and a token split by marks becomes one text with the marks its pieces share. A mark run
 * that holds such a token at its edge, where `**`, `*` or `~~` could not open or close
 * (`**«성명_1»**는` reads back as plain asterisks), is tagged for its HTML form. Null when
 * there is nothing to change.
 */
export function inlineForWriting(nodes: readonly JSONContent[], isCode: IsCodeMark): JSONContent[] | null {
  const hasMarkedChip = nodes.some((node) => node.type === 'redaction' && node.marks?.length);
  const hasTextToken = nodes.some((node) => node.type === 'text' && node.text?.includes('«'));
  if (!hasMarkedChip && !hasTextToken) return null;
  const tokens = new WeakSet<JSONContent>();
  let written: JSONContent[] = nodes.map((node) => {
    if (node.type !== 'redaction' || !node.marks?.length || !node.attrs?.placeholder) return node;
    const text: JSONContent = { type: 'text', text: String(node.attrs.placeholder), marks: node.marks };
    tokens.add(text);
    return text;
  });
  const merged = hasTextToken
    ? replaceTextTokens(
        written,
        isCode,
        (token, marks) => {
          const text: JSONContent = { type: 'text', text: token, ...(marks.length ? { marks } : {}) };
          tokens.add(text);
          return text;
        },
        true,
      )
    : null;
  if (merged) written = merged;
  if (!written.some((node) => tokens.has(node))) return null;
  return tagHtmlForms(written, tokens);
}

function tagHtmlForms(nodes: JSONContent[], tokens: WeakSet<JSONContent>): JSONContent[] {
  const out = nodes.slice();
  for (let start = 0; start < out.length; start += 1) {
    for (const mark of out[start].marks ?? []) {
      if (!HTML_FORMS[mark.type] || htmlFormMarks.has(mark)) continue;
      const previous = out[start - 1];
      if (previous?.marks?.some((other) => sameMark(mark, other))) continue;
      // The run of this mark from `start` to `end` (inclusive).
      let end = start;
      while (out[end + 1]?.marks?.some((other) => sameMark(mark, other))) end += 1;
      const run = out.slice(start, end + 1);
      // Markdown inside inline HTML is not read back: a link keeps the delimiters.
      if (!run.some((node) => tokens.has(node)) || run.some((node) => node.marks?.some((other) => other.type === 'link'))) continue;
      const text = run.map(textOf).join('');
      const leading = text.length - text.trimStart().length;
      const trailing = text.length - text.trimEnd().length;
      if (leading + trailing >= text.length) continue;
      const before = leading ? ' ' : textOf(previous).slice(-1) || undefined;
      const after = trailing ? ' ' : textOf(out[end + 1]).charAt(0) || undefined;
      const first = classOf(text.charAt(leading));
      const last = classOf(text.charAt(text.length - trailing - 1));
      const opens = first !== 'space' && (first === 'other' || classOf(before) !== 'other');
      const closes = last !== 'space' && (last === 'other' || classOf(after) !== 'other');
      if (opens && closes) continue;
      for (let position = start; position <= end; position += 1) {
        const node = out[position];
        const tagged = { ...(node.marks!.find((other) => sameMark(mark, other)) as JSONMark) };
        htmlFormMarks.add(tagged);
        const copy: JSONContent = { ...node, marks: node.marks!.map((other) => (sameMark(mark, other) ? tagged : other)) };
        if (tokens.has(node)) tokens.add(copy);
        out[position] = copy;
      }
    }
  }
  return out;
}

/** What the hooks need of the Markdown extension's manager (its own, not public, methods). */
interface HookableManager {
  parseInlineTokens(tokens: unknown[]): JSONContent[];
  applyMarkToContent(markType: string, content: JSONContent[], attrs?: unknown): JSONContent[];
  renderNodesWithMarkBoundaries(nodes: JSONContent[], ...rest: unknown[]): string;
  getMarkOpening(markType: string, mark: unknown, ...rest: unknown[]): string;
  getMarkClosing(markType: string, mark: unknown, ...rest: unknown[]): string;
}

/** Makes `manager` read and write chips inside marks (see above). */
export function hookTokenMarkdown(manager: unknown, isCode: IsCodeMark): void {
  const hooked = manager as HookableManager;
  const parseInline = hooked.parseInlineTokens.bind(hooked);
  hooked.parseInlineTokens = (tokens) => {
    const content = parseInline(tokens);
    return tokensReadAsChips(content, isCode) ?? content;
  };
  const applyMark = hooked.applyMarkToContent.bind(hooked);
  hooked.applyMarkToContent = (markType, content, attrs) => {
    const marked = applyMark(markType, content, attrs);
    if (isCode(markType)) return marked;
    const mark: JSONMark = attrs ? { type: markType, attrs: attrs as Record<string, unknown> } : { type: markType };
    return marked.map((node) => (node.type === 'redaction' ? { ...node, marks: [...(node.marks ?? []), mark] } : node));
  };
  const renderInline = hooked.renderNodesWithMarkBoundaries.bind(hooked);
  hooked.renderNodesWithMarkBoundaries = (nodes, ...rest) => renderInline(inlineForWriting(nodes, isCode) ?? nodes, ...rest);
  const opening = hooked.getMarkOpening.bind(hooked);
  hooked.getMarkOpening = (markType, mark, ...rest) => htmlFormOf(mark, 'open') ?? opening(markType, mark, ...rest);
  const closing = hooked.getMarkClosing.bind(hooked);
  hooked.getMarkClosing = (markType, mark, ...rest) => htmlFormOf(mark, 'close') ?? closing(markType, mark, ...rest);
}
