// A placeholder token means the same thing wherever it stands: the export and the promoted
// result read «성명_1» as that entity whether the editor held it as a chip or as text. The
// Markdown writer escapes "_" in text, so a token left as text would leave the editor as
// «성명\_1», a different and broken text. Tokens typed (through an input method, once its
// composition ends) or pasted as text therefore become chips, and the writer never escapes
// inside a token it still finds in text.
import { Extension } from '@tiptap/core';
import type { Node as ProseMirrorNode } from '@tiptap/pm/model';
import { Plugin, type Transaction } from '@tiptap/pm/state';
import { isHistoryTransaction } from '@tiptap/pm/history';
import { PLACEHOLDER_LABELS, TOKEN_BODY } from '@quorvantix/shared';
import { BULK_REDACTION_META, SEGMENT_BOUNDARY, TOKEN_IN_TEXT, chipMarks } from './manual-anonymize';
import { compositionRange, widen, type Range } from './composition-range';
import { hookTokenMarkdown } from './token-markdown';

const WHOLE_TOKEN = new RegExp(`^«${TOKEN_BODY}»$`);

/** Whether `text` is exactly one well-formed placeholder token. */
export function isPlaceholderToken(text: string | null | undefined): text is string {
  return typeof text === 'string' && WHOLE_TOKEN.test(text);
}

function escapeRegExp(text: string): string {
  return text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
}

/** A token as the Markdown writer escapes it: every "_" written as "\_". */
const ESCAPED_TOKEN = new RegExp(
  `«(?:${PLACEHOLDER_LABELS.map(escapeRegExp).join('|')}|[A-Z](?:[A-Z0-9]|\\\\_)*)\\\\_[0-9]+»`,
  'g',
);

/** `markdown` (written text) with every escaped token written back as itself. */
export function unescapeTokens(markdown: string): string {
  return markdown.includes('«') ? markdown.replace(ESCAPED_TOKEN, (token) => token.replaceAll('\\_', '_')) : markdown;
}

/** Whether the tokens that `tr` put in as text are looked for: bulk swaps and undo or redo put none. */
function bringsText(tr: Transaction): boolean {
  return tr.docChanged && !tr.getMeta(BULK_REDACTION_META) && !isHistoryTransaction(tr);
}

/**
 * The span of `tr`'s final document to look at: what it put in, and where it took something
 * out. Bulk swaps only put chips and original texts in place, and undo and redo only bring
 * back a document that was already converted.
 */
function changedText(tr: Transaction): Range | null {
  if (!bringsText(tr)) return null;
  let range: Range | null = null;
  for (const map of tr.mapping.maps) {
    if (range) range = { from: map.map(range.from, -1), to: map.map(range.to, 1) };
    map.forEach((_oldStart, _oldEnd, newStart, newEnd) => {
      range = widen(range, newStart, newEnd);
    });
  }
  return range;
}

interface TokenHit {
  from: number;
  to: number;
  placeholder: string;
}

/** Tokens standing as text (outside code) in the text blocks touching `from`..`to`. */
function tokensInText(doc: ProseMirrorNode, from: number, to: number): TokenHit[] {
  const hits: TokenHit[] = [];
  doc.nodesBetween(Math.max(0, from), Math.min(doc.content.size, to), (node, pos) => {
    if (!node.isTextblock) return true;
    if (node.type.spec.code || !node.textContent.includes('«')) return false;
    // The block's text with chips, breaks and code as boundaries, and where each child starts.
    let text = '';
    const starts: Array<{ offset: number; pos: number }> = [];
    node.forEach((child, childOffset) => {
      starts.push({ offset: text.length, pos: pos + 1 + childOffset });
      const plain = child.isText && !child.marks.some((mark) => mark.type.spec.code);
      text += plain ? child.text! : SEGMENT_BOUNDARY.repeat(child.isText ? child.text!.length : 1);
    });
    const positionOf = (index: number) => {
      let start = starts[0];
      for (const entry of starts) {
        if (entry.offset > index) break;
        start = entry;
      }
      return start.pos + (index - start.offset);
    };
    for (const match of text.matchAll(TOKEN_IN_TEXT)) {
      const last = match.index + match[0].length - 1;
      hits.push({ from: positionOf(match.index), to: positionOf(last) + 1, placeholder: match[0] });
    }
    return false;
  });
  return hits;
}

/** Turns tokens that reach the document as text into chips, and writes none escaped. */
export const TokenText = Extension.create({
  name: 'redactionTokenText',

  onBeforeCreate() {
    const manager = this.editor.markdown as unknown as
      | { encodeTextForMarkdown(text: string, node: unknown, parent: unknown): string }
      | undefined;
    if (!manager) return;
    const encode = manager.encodeTextForMarkdown.bind(manager);
    manager.encodeTextForMarkdown = (text, node, parent) => {
      const written = encode(text, node, parent);
      // Unchanged text was not escaped (code is written as it stands).
      return written === text ? written : unescapeTokens(written);
    };
    const { schema } = this.editor;
    hookTokenMarkdown(manager, (type) => schema.marks[type]?.spec.code === true);
  },

  addProseMirrorPlugins() {
    // A chip must not replace the text the input method is composing.
    const composed = compositionRange('redactionTokenText', changedText);
    return [
      composed.plugin,
      new Plugin({
        appendTransaction: (transactions, oldState, state) => {
          const range = composed.rangeToCheck(transactions, oldState);
          if (!range) return null;
          const hits = tokensInText(state.doc, range.from, range.to);
          if (hits.length === 0) return null;
          const redaction = state.schema.nodes.redaction;
          const tr = state.tr;
          for (let index = hits.length - 1; index >= 0; index -= 1) {
            const { from, to, placeholder } = hits[index];
            tr.replaceWith(from, to, redaction.create({ placeholder }, null, chipMarks(state.doc, from, to)));
          }
          return tr.setMeta('preventAutolink', true);
        },
      }),
    ];
  },
});
