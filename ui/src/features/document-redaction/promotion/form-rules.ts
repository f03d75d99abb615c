import type { DerivedCaseMeta } from './derive-title';
import { isCaseLinkedKind } from './document-kind';
import { MEMO_MAX_LENGTH, TITLE_MAX_LENGTH } from './limits';
import { cutToLength, toSingleLine } from './text-limit';

/** A single-line field's value as typed or pasted: one line, at most 200 code units. */
export function singleLineValue(raw: string): string {
  return cutToLength(toSingleLine(raw), TITLE_MAX_LENGTH);
}

/** The memo as typed or pasted: line breaks kept, at most 2000 code units. */
export function memoValue(raw: string): string {
  return cutToLength(raw, MEMO_MAX_LENGTH);
}

export interface CaseSectionInput {
  /** The user's last toggle; null until the user opens or closes the section. */
  userChoice: boolean | null;
  /** The kind the form currently stands for. */
  documentKind: string;
  initialMeta: DerivedCaseMeta;
}

/**
 * The case section opens by itself for kinds that carry case details, or when the
 * form opened with derived details; once toggled, the user's choice holds.
 */
export function resolveCaseSectionOpen({ userChoice, documentKind, initialMeta }: CaseSectionInput): boolean {
  if (userChoice !== null) return userChoice;
  const derived = [initialMeta.caseCourt, initialMeta.caseDocket, initialMeta.caseName].some(
    (value) => value !== undefined && value !== '',
  );
  return isCaseLinkedKind(documentKind) || derived;
}
