import { useCallback, useRef, useState } from 'react';
import { deriveCaseMeta, type DerivedCaseMeta } from './derive-title';
import { MEMO_MAX_LENGTH, TITLE_MAX_LENGTH } from './limits';
import { resolvePromotionField, type PromotionAction, type PromotionFormValues } from './promote';
import { usePromotion } from './use-promotion';

/** The open confirmation form. */
export interface PendingPromotion {
  documentId: string;
  action: PromotionAction;
  /** Case details derived from the Markdown when the form opened. */
  initialMeta: DerivedCaseMeta;
  /** Changes on every opening, so that the panel is created afresh. */
  formKey: number;
}

export interface PromotionFlow {
  /** The open form, only while it belongs to the current document. */
  pending: PendingPromotion | null;
  request(action: PromotionAction): void;
  cancel(): void;
  /** Promotes with the form's values; the form closes only on success. */
  confirm(values: PromotionFormValues): Promise<boolean>;
  canPromote: boolean;
  isArchived: boolean;
}

export interface UsePromotionFlowOptions {
  documentId: string | null;
  markdown: string;
}

export function usePromotionFlow({ documentId, markdown }: UsePromotionFlowOptions): PromotionFlow {
  const { promote, isPromoted } = usePromotion();
  const currentId = documentId === '' ? null : documentId;
  const [open, setOpen] = useState<PendingPromotion | null>(null);
  const nextKey = useRef(0);
  // The latest Markdown for sends that start after an edit.
  const markdownRef = useRef(markdown);
  markdownRef.current = markdown;

  const pending = open !== null && currentId !== null && open.documentId === currentId ? open : null;
  // A form of an earlier document never comes back, even if its id returns.
  if (open !== null && pending === null) setOpen(null);

  const request = useCallback(
    (action: PromotionAction) => {
      if (currentId === null) return;
      nextKey.current += 1;
      setOpen({ documentId: currentId, action, initialMeta: deriveCaseMeta(markdownRef.current), formKey: nextKey.current });
    },
    [currentId],
  );

  const cancel = useCallback(() => setOpen(null), []);

  const confirm = useCallback(
    async (values: PromotionFormValues) => {
      if (currentId === null || pending === null) return false;
      const succeeded = await promote(pending.action, {
        documentId: currentId,
        markdown: markdownRef.current,
        title: resolvePromotionField(values.title, TITLE_MAX_LENGTH),
        documentKind: resolvePromotionField(values.documentKind, TITLE_MAX_LENGTH),
        caseCourt: resolvePromotionField(values.caseCourt, TITLE_MAX_LENGTH),
        caseDocket: resolvePromotionField(values.caseDocket, TITLE_MAX_LENGTH),
        caseName: resolvePromotionField(values.caseName, TITLE_MAX_LENGTH),
        memo: resolvePromotionField(values.memo, MEMO_MAX_LENGTH),
      });
      if (succeeded) setOpen((current) => (current === pending ? null : current));
      return succeeded;
    },
    [currentId, pending, promote],
  );

  return {
    pending,
    request,
    cancel,
    confirm,
    canPromote: currentId !== null,
    isArchived: currentId !== null && isPromoted(currentId),
  };
}
