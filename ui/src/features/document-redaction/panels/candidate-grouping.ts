import type { RedactionCandidate } from '../types';

export const UNCLASSIFIED_KEY = 'other';
export const UNCLASSIFIED_LABEL = '미분류';

export interface CandidateGroup {
  key: string;
  labelKo: string;
  candidates: RedactionCandidate[];
}

export function categoryKeyOf(candidate: Pick<RedactionCandidate, 'category'>): string {
  return candidate.category || UNCLASSIFIED_KEY;
}

/**
 * Groups in the order their first candidate appears, labelled by that candidate;
 * the unclassified group always comes last.
 */
export function groupByCategory(candidates: readonly RedactionCandidate[]): CandidateGroup[] {
  const groups = new Map<string, CandidateGroup>();
  for (const candidate of candidates) {
    const key = categoryKeyOf(candidate);
    let group = groups.get(key);
    if (!group) {
      const labelKo = key === UNCLASSIFIED_KEY ? UNCLASSIFIED_LABEL : candidate.categoryLabelKo || key;
      group = { key, labelKo, candidates: [] };
      groups.set(key, group);
    }
    group.candidates.push(candidate);
  }
  const ordered = Array.from(groups.values());
  const unclassified = ordered.findIndex((group) => group.key === UNCLASSIFIED_KEY);
  if (unclassified !== -1) ordered.push(...ordered.splice(unclassified, 1));
  return ordered;
}
