import { describe, expect, it } from 'vitest';
import {
  CUSTOM_KIND_SENTINEL,
  initialKindSelection,
  isCaseLinkedKind,
  resolveDocumentKind,
  type KindSelection,
} from './document-kind';

describe('initialKindSelection', () => {
  it.each<[string | undefined, KindSelection]>([
    [undefined, { selection: '', customText: '' }],
    ['', { selection: '', customText: '' }],
    ['판결문', { selection: '판결문', customText: '' }],
    ['계약서', { selection: '계약서', customText: '' }],
    ['내용증명', { selection: CUSTOM_KIND_SENTINEL, customText: '내용증명' }],
  ])('%j starts as %j', (kind, expected) => {
    expect(initialKindSelection(kind)).toEqual(expected);
  });
});

describe('resolveDocumentKind', () => {
  it.each<[KindSelection, string]>([
    [{ selection: '', customText: '' }, ''],
    [{ selection: '결정문', customText: 'left over' }, '결정문'],
    [{ selection: CUSTOM_KIND_SENTINEL, customText: '내용증명' }, '내용증명'],
    [{ selection: CUSTOM_KIND_SENTINEL, customText: '' }, ''],
  ])('%j stands for %j', (selection, expected) => {
    expect(resolveDocumentKind(selection)).toBe(expected);
  });
});

describe('isCaseLinkedKind', () => {
  it.each([
    ['판결문', true],
    ['결정문', true],
    [' 서면 ', true],
    ['계약서', false],
    ['내용증명', false],
    ['', false],
  ])('%j → %s', (kind, expected) => {
    expect(isCaseLinkedKind(kind)).toBe(expected);
  });
});
