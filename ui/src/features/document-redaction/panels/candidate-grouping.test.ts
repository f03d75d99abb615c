import { describe, expect, it } from 'vitest';
import type { RedactionCandidate } from '../types';
import { categoryKeyOf, groupByCategory } from './candidate-grouping';

function candidate(id: string, category?: string, categoryLabelKo?: string): RedactionCandidate {
  return { id, placeholder: id, originalText: id, entityType: 'X', occurrences: 1, category, categoryLabelKo };
}

describe('groupByCategory', () => {
  it.each([
    [
      'first appearance order, other last',
      [
        candidate('a', 'contact', '연락처'),
        candidate('b', 'name', '인명'),
        candidate('c', 'contact', '연락처'),
        candidate('d', 'other', 'ignored'),
        candidate('e', 'name', '인명'),
      ],
      [
        ['contact', '연락처', ['a', 'c']],
        ['name', '인명', ['b', 'e']],
        ['other', '미분류', ['d']],
      ],
    ],
    [
      'no category joins the unclassified group',
      [candidate('a'), candidate('b', 'geo', '지리·주소·장소'), candidate('c', 'other')],
      [
        ['geo', '지리·주소·장소', ['b']],
        ['other', '미분류', ['a', 'c']],
      ],
    ],
    [
      'label from the first candidate, else the key',
      [candidate('a', 'vehicle'), candidate('b', 'vehicle', '차량'), candidate('c', 'org', '조직·기관'), candidate('d', 'org', '다른 이름')],
      [
        ['vehicle', 'vehicle', ['a', 'b']],
        ['org', '조직·기관', ['c', 'd']],
      ],
    ],
    ['nothing', [], []],
  ])('%s', (_case, candidates, expected) => {
    expect(
      groupByCategory(candidates).map((group) => [group.key, group.labelKo, group.candidates.map((entry) => entry.id)]),
    ).toEqual(expected);
  });

  it.each([
    [candidate('a', 'finance'), 'finance'],
    [candidate('a'), 'other'],
    [candidate('a', ''), 'other'],
  ])('categoryKeyOf %j is %s', (entry, key) => {
    expect(categoryKeyOf(entry)).toBe(key);
  });
});
