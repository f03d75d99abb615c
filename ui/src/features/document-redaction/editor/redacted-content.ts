// A redaction cleans what the document holds unseen at that moment (see redacted-attributes);
// a link or a code language that comes in later (a paste, a drop, an address the reader or
// the autolinker makes into a link) is checked here, against the values the document stands
// redacted for: the candidates' original texts, following every candidate change through
// undo and redo. A value given back by deanonymisation counts no longer: its text stands in
// the document again, by the user's choice.
import { Extension } from '@tiptap/core';
import { Plugin, PluginKey, type Transaction } from '@tiptap/pm/state';
import { isHistoryTransaction } from '@tiptap/pm/history';
import { AddMarkStep, AddNodeMarkStep, AttrStep, RemoveMarkStep, RemoveNodeMarkStep, type Step } from '@tiptap/pm/transform';
import type { RedactionCandidate } from '../types';
import { CandidateStep, type CandidateChange } from './candidate-history';
import { compositionRange, widen, type Range } from './composition-range';
import { BULK_REDACTION_META } from './manual-anonymize';
import { RedactedValues, clearRedactedAttributes } from './redacted-attributes';

type RedactedCandidate = Pick<RedactionCandidate, 'placeholder' | 'originalText'>;

interface RedactedState {
  /** Original texts by token, as the candidate list holds them. */
  byPlaceholder: ReadonlyMap<string, readonly string[]>;
  values: RedactedValues;
}

const redactedContentKey = new PluginKey<RedactedState>('redactedContent');

/** Marks the transaction that cleans what another one brought. */
const CLEANING_META = 'redactedContentCleaning';

function stateOf(byPlaceholder: ReadonlyMap<string, readonly string[]>): RedactedState {
  return { byPlaceholder, values: new RedactedValues([...byPlaceholder.values()].flat()) };
}

function initialState(candidates: readonly RedactedCandidate[]): RedactedState {
  const byPlaceholder = new Map<string, string[]>();
  for (const { placeholder, originalText } of candidates) {
    const texts = byPlaceholder.get(placeholder);
    if (texts) texts.push(originalText);
    else byPlaceholder.set(placeholder, [originalText]);
  }
  return stateOf(byPlaceholder);
}

/** The list after one change, as the workflow applies it: removal drops every candidate of the token. */
function applyChange(byPlaceholder: Map<string, readonly string[]>, { placeholder, before, after }: CandidateChange): void {
  if (!after) {
    byPlaceholder.delete(placeholder);
    return;
  }
  const texts = [...(byPlaceholder.get(placeholder) ?? [])];
  const replaced = before ? texts.indexOf(before.originalText) : -1;
  if (replaced === -1) texts.push(after.originalText);
  else texts[replaced] = after.originalText;
  byPlaceholder.set(placeholder, texts);
}

/** What a step changes without moving anything: marks over a range, a node's attributes or marks. */
function restyled(step: Step): Range | null {
  if (step instanceof AddMarkStep || step instanceof RemoveMarkStep) return { from: step.from, to: step.to };
  if (step instanceof AttrStep || step instanceof AddNodeMarkStep || step instanceof RemoveNodeMarkStep) {
    return { from: step.pos, to: step.pos + 1 };
  }
  return null;
}

/** The span of `tr`'s final document that its steps put in or restyled, when it brings content. */
function changedRange(tr: Transaction): Range | null {
  if (!bringsContent(tr)) return null;
  let range: Range | null = null;
  tr.steps.forEach((step, index) => {
    const map = tr.mapping.maps[index];
    if (range) range = { from: map.map(range.from, -1), to: map.map(range.to, 1) };
    map.forEach((_oldStart, _oldEnd, newStart, newEnd) => {
      if (newEnd > newStart) range = widen(range, newStart, newEnd);
    });
    const touched = restyled(step);
    if (touched) range = widen(range, touched.from, touched.to);
  });
  return range;
}

/**
 * Whether what `tr` brought must be looked at. Bulk swaps only put chips and original texts
 * in place, with the marks already there (a redaction cleans the whole document itself);
 * undo and redo only bring back what was cleaned when it first came.
 */
function bringsContent(tr: Transaction): boolean {
  return (
    tr.docChanged && !tr.getMeta(BULK_REDACTION_META) && !tr.getMeta(CLEANING_META) && !isHistoryTransaction(tr)
  );
}

/**
 * Keeps the redacted values in the editor's state and takes them out of every link, link
 * title and code language a later change brings, in that change's own undo step.
 */
export const RedactedContent = Extension.create<{ candidates: readonly RedactedCandidate[] }>({
  name: 'redactedContent',

  addOptions() {
    return { candidates: [] };
  },

  addProseMirrorPlugins() {
    const { candidates } = this.options;
    // Taking a link off next to the text the input method composes redraws that text.
    const composed = compositionRange('redactedContentComposed', changedRange);
    return [
      composed.plugin,
      new Plugin<RedactedState>({
        key: redactedContentKey,
        state: {
          init: () => initialState(candidates),
          apply(tr, state) {
            let byPlaceholder: Map<string, readonly string[]> | null = null;
            for (const step of tr.steps) {
              if (!(step instanceof CandidateStep)) continue;
              byPlaceholder ??= new Map(state.byPlaceholder);
              applyChange(byPlaceholder, step.change);
            }
            return byPlaceholder ? stateOf(byPlaceholder) : state;
          },
        },
        appendTransaction: (transactions, oldState, state) => {
          const { values } = redactedContentKey.getState(state)!;
          if (values.empty) return null;
          const range = composed.rangeToCheck(transactions, oldState);
          if (!range || range.to <= range.from) return null;
          const tr = state.tr;
          clearRedactedAttributes(tr, values, range.from, range.to);
          if (!tr.docChanged) return null;
          return tr.setMeta(CLEANING_META, true).setMeta('preventAutolink', true);
        },
      }),
    ];
  },
});
