/** Kinds offered in the form's selector. */
export const DOCUMENT_KIND_PRESETS = ['판결문', '결정문', '서면', '계약서'] as const;

/** Kinds that carry a court, a case number and a case name. */
export const CASE_LINKED_KINDS = ['판결문', '결정문', '서면'] as const;

/** The selector's value for free input; it never leaves the form. */
export const CUSTOM_KIND_SENTINEL = '__custom__';

export function isPresetKind(kind: string): boolean {
  return (DOCUMENT_KIND_PRESETS as readonly string[]).includes(kind);
}

export function isCaseLinkedKind(kind: string): boolean {
  return (CASE_LINKED_KINDS as readonly string[]).includes(kind.trim());
}

/** The kind selector's state: `selection` is '' (none), a preset or the custom sentinel. */
export interface KindSelection {
  selection: string;
  customText: string;
}

/** Where the selector starts for a derived kind: none, its preset, or free input holding it. */
export function initialKindSelection(kind: string | undefined): KindSelection {
  if (kind === undefined || kind === '') return { selection: '', customText: '' };
  if (isPresetKind(kind)) return { selection: kind, customText: '' };
  return { selection: CUSTOM_KIND_SENTINEL, customText: kind };
}

/** The kind the form stands for: the free text while free input is chosen, else the preset. */
export function resolveDocumentKind({ selection, customText }: KindSelection): string {
  if (selection === CUSTOM_KIND_SENTINEL) return customText;
  return selection;
}
