import type { Mark, Node as ProseMirrorNode } from '@tiptap/pm/model';
import { TextSelection } from '@tiptap/pm/state';
import type { EditorView } from '@tiptap/pm/view';
import { TOKEN_BODY, type ManualEntityOption } from '@quorvantix/shared';
import type { RedactionCandidate } from '../types';
import { CandidateStep } from './candidate-history';
import { RedactedValues, clearRedactedAttributes } from './redacted-attributes';

/**
 * Marks a transaction that swaps many ranges at once (a manual redaction, a
 * deanonymisation). Such a transaction carries up to thousands of steps, and the
 * framework's change-range scans (autolinking, delete notifications) are quadratic
 * in the step count; neither has anything to do here, since only chips and plain
 * text are swapped.
 */
export const BULK_REDACTION_META = 'redactionBulkEdit';

/** Stands for a chip or a hard break in flattened block text; no query holds it. */
export const SEGMENT_BOUNDARY = '\u0000';

export interface TextRange {
  from: number;
  to: number;
}

interface FlatBlock {
  text: string;
  /** Flattened-text offset and document position at which each inline child starts. */
  offsets: number[];
  positions: number[];
}

function flattenTextBlock(block: ProseMirrorNode, contentStart: number): FlatBlock {
  let text = '';
  const offsets: number[] = [];
  const positions: number[] = [];
  block.forEach((child, childOffset) => {
    offsets.push(text.length);
    positions.push(contentStart + childOffset);
    text += child.isText ? (child.text ?? '') : SEGMENT_BOUNDARY;
  });
  return { text, offsets, positions };
}

/** Document position of the flattened character at `index`. */
function positionAt(block: FlatBlock, index: number): number {
  let low = 0;
  let high = block.offsets.length - 1;
  while (low < high) {
    const middle = (low + high + 1) >> 1;
    if (block.offsets[middle] <= index) low = middle;
    else high = middle - 1;
  }
  return block.positions[low] + (index - block.offsets[low]);
}

/** Every token in a text. */
export const TOKEN_IN_TEXT = new RegExp(`«${TOKEN_BODY}»`, 'g');

/**
 * `block` with every token that stands as text (in code, or split by marks) read as
 * boundaries: a token is no text to redact, and a hit inside one would break it.
 */
function withoutTokenText(block: FlatBlock): FlatBlock {
  if (!block.text.includes('«')) return block;
  return { ...block, text: block.text.replace(TOKEN_IN_TEXT, (token) => SEGMENT_BOUNDARY.repeat(token.length)) };
}

/**
 * Every occurrence of `query` inside single text blocks, left to right and never
 * overlapping. Marks do not split a match; chips, hard breaks and tokens standing as text do.
 */
export function findTextMatches(doc: ProseMirrorNode, query: string): TextRange[] {
  const matches: TextRange[] = [];
  if (!query || query.includes(SEGMENT_BOUNDARY)) return matches;
  doc.descendants((node, pos) => {
    if (!node.isTextblock) return true;
    if (!node.textContent.includes(query)) return false;
    const block = withoutTokenText(flattenTextBlock(node, pos + 1));
    let index = block.text.indexOf(query);
    while (index !== -1) {
      const last = index + query.length - 1;
      matches.push({ from: positionAt(block, index), to: positionAt(block, last) + 1 });
      index = block.text.indexOf(query, index + query.length);
    }
    return false;
  });
  return matches;
}

/**
 * The marks a chip replacing `from`..`to` carries: those every character of the replaced
 * text has (a selection that is bold only in part gives a chip that is not bold). Code is
 * left out: a token in code is read back as code text, never as a chip.
 */
export function chipMarks(doc: ProseMirrorNode, from: number, to: number): readonly Mark[] {
  let shared: readonly Mark[] | null = null;
  doc.nodesBetween(from, to, (node) => {
    if (!node.isInline) return true;
    const own = node.marks.filter((mark) => !mark.type.spec.code);
    shared = shared === null ? own : shared.filter((mark) => mark.isInSet(own));
    return false;
  });
  return shared ?? [];
}

/**
 * Every place of `placeholder`, in document order: its chips, and the token standing as
 * text in a code block, where a chip cannot stand (see `handleAnonymize`).
 */
export function collectPlaceholderRanges(doc: ProseMirrorNode, placeholder: string): TextRange[] {
  const ranges: TextRange[] = [];
  doc.descendants((node, pos) => {
    if (node.type.name === 'redaction') {
      if (node.attrs.placeholder === placeholder) ranges.push({ from: pos, to: pos + node.nodeSize });
      return false;
    }
    if (node.isTextblock && node.type.spec.code) {
      // Text alone: an offset in its text is an offset from its start.
      const text = node.textContent;
      for (let at = text.indexOf(placeholder); at !== -1; at = text.indexOf(placeholder, at + placeholder.length)) {
        ranges.push({ from: pos + 1 + at, to: pos + 1 + at + placeholder.length });
      }
      return false;
    }
    return true;
  });
  return ranges;
}

/** The first place of `placeholder` in document order (see `collectPlaceholderRanges`), or null. */
export function findFirstPlaceholder(doc: ProseMirrorNode, placeholder: string): number | null {
  return collectPlaceholderRanges(doc, placeholder)[0]?.from ?? null;
}

const TRAILING_NUMBER = /_([0-9]+)»$/;

function escapeRegExp(text: string): string {
  return text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
}

/**
 * The highest N of «label_N» standing in the document, as a chip or as text (0 when none).
 * A token can stand there without a candidate: one the engine's map lacks, one a paste or
 * an undo brought back.
 */
export function highestNumberInDocument(doc: ProseMirrorNode, labelKo: string): number {
  const prefix = `«${labelKo}_`;
  const inText = new RegExp(`«${escapeRegExp(labelKo)}_([0-9]+)»`, 'g');
  let highest = 0;
  doc.descendants((node, pos) => {
    if (!node.isTextblock) return true;
    let textHoldsToken = false;
    node.forEach((child) => {
      if (child.type.name === 'redaction') {
        const placeholder = String(child.attrs.placeholder ?? '');
        if (!placeholder.startsWith(prefix) || !placeholder.endsWith('»')) return;
        const digits = placeholder.slice(prefix.length, -1);
        if (/^[0-9]+$/.test(digits)) highest = Math.max(highest, Number(digits));
      } else if (child.isText && child.text!.includes('«')) {
        textHoldsToken = true;
      }
    });
    // A token standing as text may be split by marks («성명_ and a bold 1»): read the
    // block's text across them.
    if (textHoldsToken) {
      for (const match of flattenTextBlock(node, pos + 1).text.matchAll(inText)) highest = Math.max(highest, Number(match[1]));
    }
    return false;
  });
  return highest;
}

/**
 * The next token of an entity type: one above the highest number that type already uses
 * among the candidates and, given the document, among the tokens standing in it, so that a
 * new value never takes a token that already means something else.
 */
export function nextPlaceholder(
  candidates: readonly RedactionCandidate[],
  option: Pick<ManualEntityOption, 'type' | 'labelKo'>,
  doc?: ProseMirrorNode,
): string {
  const ownLabel = `«${option.labelKo}_`;
  let highest = doc ? highestNumberInDocument(doc, option.labelKo) : 0;
  for (const candidate of candidates) {
    if (candidate.entityType !== option.type && !candidate.placeholder.startsWith(ownLabel)) continue;
    const match = TRAILING_NUMBER.exec(candidate.placeholder);
    if (match) highest = Math.max(highest, Number(match[1]));
  }
  return `«${option.labelKo}_${highest + 1}»`;
}

/**
 * The candidate that already stands for `text`, preferring one of `type`: one value keeps
 * one token, or the document would read as two people.
 */
export function candidateForValue(
  candidates: readonly RedactionCandidate[],
  text: string,
  type: string,
): RedactionCandidate | undefined {
  return (
    candidates.find((candidate) => candidate.originalText === text && candidate.entityType === type) ??
    candidates.find((candidate) => candidate.originalText === text)
  );
}

/** The selected text, blocks joined by one space, chips and breaks left out, trimmed. */
export function selectionQuery(view: EditorView): string {
  const { from, to, empty } = view.state.selection;
  if (empty) return '';
  return view.state.doc.textBetween(from, to, ' ', () => '').trim();
}

/**
 * Replaces every occurrence of the selected text with a token in one undo step: the token
 * of the candidate that already stands for that text (its count raised by the new chips),
 * else a new one; links whose address holds a redacted value lose it in the same step (see
 * redacted-attributes); undo takes back all of it. Returns the candidate made or updated, or null
 * when nothing changed. `beforeDispatch` sees the candidate just before its chips are made.
 */
export function handleAnonymize(
  view: EditorView,
  option: ManualEntityOption,
  candidates: readonly RedactionCandidate[],
  onCreateAnonymization: (candidate: RedactionCandidate) => void,
  beforeDispatch?: (candidate: RedactionCandidate) => void,
): RedactionCandidate | null {
  const query = selectionQuery(view);
  if (!query) return null;
  const hits = findTextMatches(view.state.doc, query);
  if (hits.length === 0) return null;
  const existing = candidateForValue(candidates, query, option.type);
  let candidate: RedactionCandidate;
  if (existing) {
    candidate = { ...existing, occurrences: existing.occurrences + hits.length };
  } else {
    const placeholder = nextPlaceholder(candidates, option, view.state.doc);
    candidate = {
      id: `manual-${placeholder.slice(1, -1)}`,
      originalText: query,
      placeholder,
      entityType: option.type,
      occurrences: hits.length,
      category: option.category,
      categoryLabelKo: option.categoryLabelKo,
      labelKo: option.labelKo,
    };
  }
  const { placeholder } = candidate;
  const redaction = view.state.schema.nodes.redaction;
  const { doc } = view.state;
  const tr = view.state.tr;
  // Only the text is replaced: each chip keeps the formatting of the text it stands for.
  // A code block holds text alone, and a chip put there would split it in two: there the
  // token stands as text, which the Markdown writes unescaped and reads back as the same.
  for (let index = hits.length - 1; index >= 0; index -= 1) {
    const { from, to } = hits[index];
    const replacement = doc.resolve(from).parent.type.spec.code
      ? view.state.schema.text(placeholder)
      : redaction.create({ placeholder }, null, chipMarks(doc, from, to));
    tr.replaceWith(from, to, replacement);
  }
  // Nothing written beside the text may keep what it no longer shows: this value, nor one
  // redacted before.
  clearRedactedAttributes(tr, new RedactedValues([query, ...candidates.map((entry) => entry.originalText)]));
  // The caret after the redacted selection: a selection left over the new chip would keep
  // the selection bubble open, and the next key would overwrite the chip.
  tr.setSelection(TextSelection.near(tr.doc.resolve(tr.mapping.map(view.state.selection.to))));
  tr.step(
    new CandidateStep({
      placeholder,
      before: existing ?? null,
      after: candidate,
      index: existing ? candidates.indexOf(existing) : candidates.length,
    }),
  );
  tr.setMeta(BULK_REDACTION_META, true).setMeta('preventAutolink', true);
  beforeDispatch?.(candidate);
  view.dispatch(tr.scrollIntoView());
  view.focus();
  onCreateAnonymization(candidate);
  return candidate;
}

/**
 * Puts the candidate's original text back in place of every chip of `placeholder` and of
 * the token standing in code blocks (one undo step), and drops the candidate; undo brings
 * both back. Returns whether anything changed.
 */
export function handleDeanonymize(
  view: EditorView,
  placeholder: string,
  candidates: readonly RedactionCandidate[],
  onRemoveAnonymization: (placeholder: string) => void,
): boolean {
  const candidate = candidates.find((entry) => entry.placeholder === placeholder);
  if (!candidate || !candidate.originalText) return false;
  const ranges = collectPlaceholderRanges(view.state.doc, placeholder);
  if (ranges.length === 0) return false;
  const tr = view.state.tr;
  for (let index = ranges.length - 1; index >= 0; index -= 1) {
    const { from, to } = ranges[index];
    // The text comes back with the formatting the chip kept (a code block's text has none).
    const marks = view.state.doc.nodeAt(from)?.marks;
    tr.replaceWith(from, to, view.state.schema.text(candidate.originalText, marks));
  }
  tr.step(new CandidateStep({ placeholder, before: candidate, after: null, index: candidates.indexOf(candidate) }));
  tr.setMeta(BULK_REDACTION_META, true).setMeta('preventAutolink', true);
  view.dispatch(tr);
  // Keep the reader where they are: no scrolling to the changed text.
  view.focus();
  onRemoveAnonymization(placeholder);
  return true;
}
