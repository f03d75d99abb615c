// A placeholder token means the same thing wherever it stands: the export and the promoted
// result read «성명_1» as that entity whether the editor held it as a chip or as text. The
// Markdown writer escapes "_" in text, so a token left as text would leave the editor as
// «성명\_1», a different and broken text. Tokens typed (through an input method, once its
// composition ends) or pasted as text therefore become chips, and the writer never escapes
// inside a token it still finds in text.
import { Extension } from '@tiptap/core';
import type { Node as ProseMirrorNode } from '@tiptap/pm/model';
import { Plugin, PluginKey, type Transaction } from '@tiptap/pm/state';
import { isHistoryTransaction } from '@tiptap/pm/history';
import { PLACEHOLDER_LABELS, TOKEN_BODY } from '@quorvantix/shared';
import type { EditorView } from '@tiptap/pm/view';
import { BULK_REDACTION_META, SEGMENT_BOUNDARY, chipMarks } from './manual-anonymize';
import { hookTokenMarkdown } from './token-markdown';

const WHOLE_TOKEN = new RegExp(`^«${TOKEN_BODY}»$`);

/** Whether `text` is exactly one well-formed placeholder token. */
export function isPlaceholderToken(text: string | null | undefined): text is string {
  return typeof text === 'string' && WHOLE_TOKEN.test(text);
}

const TOKEN_IN_TEXT = new RegExp(`«${TOKEN_BODY}»`, 'g');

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

interface Range {
  from: number;
  to: number;
}

/** Whether the tokens that `tr` put in as text are looked for: bulk swaps and undo or redo put none. */
function bringsText(tr: Transaction): boolean {
  return tr.docChanged && !tr.getMeta(BULK_REDACTION_META) && !isHistoryTransaction(tr);
}

/**
 * `range` mapped through `tr`, widened by what `tr` changed when `own`: the range of the
 * final document to look at. Bulk swaps only put chips and original texts in place, and
 * undo and redo only bring back a document that was already converted.
 */
function addChanges(range: Range | null, tr: Transaction, own: boolean): Range | null {
  let result = range;
  for (const map of tr.mapping.maps) {
    if (result) result = { from: map.map(result.from, -1), to: map.map(result.to, 1) };
    if (!own) continue;
    map.forEach((_oldStart, _oldEnd, newStart, newEnd) => {
      result = result
        ? { from: Math.min(result.from, newStart), to: Math.max(result.to, newEnd) }
        : { from: newStart, to: newEnd };
    });
  }
  return result;
}

/**
 * What the input method changed while composing: a chip must not replace the text it is
 * composing, so the range waits for the composition's end. `due` once a transaction after
 * the end has been applied: that round converts it, and the next transaction drops it.
 */
interface ComposedText {
  range: Range | null;
  due: boolean;
}

const NOTHING_COMPOSED: ComposedText = { range: null, due: false };

const tokenTextKey = new PluginKey<ComposedText>('redactionTokenText');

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
    // Whether the input method is composing is the view's to tell.
    let view: EditorView | null = null;
    return [
      new Plugin<ComposedText>({
        key: tokenTextKey,
        state: {
          init: () => NOTHING_COMPOSED,
          apply(tr, composed) {
            const composing = view?.composing === true;
            let range = composed.due ? null : composed.range;
            // Mapped once: while composing, together with the change it widens by.
            // Every change while composing waits, the input method's own and any other.
            if (tr.docChanged) range = addChanges(range, tr, composing && bringsText(tr));
            if (composing) return range === composed.range && !composed.due ? composed : { range, due: false };
            if (!range) return composed === NOTHING_COMPOSED ? composed : NOTHING_COMPOSED;
            return { range, due: true };
          },
        },
        appendTransaction: (transactions, _oldState, state) => {
          if (view?.composing) return null;
          let range: Range | null = null;
          for (const tr of transactions) if (tr.docChanged) range = addChanges(range, tr, bringsText(tr));
          const composed = tokenTextKey.getState(state);
          if (composed?.due && composed.range) {
            range = range
              ? { from: Math.min(range.from, composed.range.from), to: Math.max(range.to, composed.range.to) }
              : composed.range;
          }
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
        props: {
          handleDOMEvents: {
            compositionend: (endedView) => {
              // The view reads the composition's last changes after this event, and a
              // composition whose changes were all read brings no further transaction:
              // once the view is done, a transaction converts what was composed.
              setTimeout(() => {
                if (endedView.isDestroyed || endedView.composing) return;
                const composed = tokenTextKey.getState(endedView.state);
                if (composed?.range && !composed.due) endedView.dispatch(endedView.state.tr);
              });
              return false;
            },
          },
        },
        view: (created) => {
          view = created;
          return {
            destroy: () => {
              view = null;
            },
          };
        },
      }),
    ];
  },
});
