import { useCallback, useMemo, useState } from 'react';
import { toast } from 'sonner';
import { promoteProcessingResult } from '../../../ipc/promotion';
import { archivePath, contentDraftPath } from '../../../ipc/web-handoff';
import { useContentEmbedNav } from '../../content-embed/embed-nav';
import { useLeaveGuard } from '../../leave-guard';
import { runPromotion, type PromotionAction, type PromotionClient, type PromotionInput } from './promote';

export function createPromotionClient(): PromotionClient {
  return {
    promote: promoteProcessingResult,
    isOnline: () => typeof navigator === 'undefined' || navigator.onLine !== false,
  };
}

export interface Promotion {
  /** Sends one promotion and reports it; true when the server holds the result. */
  promote(action: PromotionAction, input: PromotionInput): Promise<boolean>;
  /** Whether this document was promoted during this mount of the screen. */
  isPromoted(documentId: string): boolean;
}

/** Promotion with its toasts and the switch to the web app; remembers what it promoted. */
export function usePromotion(): Promotion {
  const nav = useContentEmbedNav();
  const { confirmLeave } = useLeaveGuard();
  const [promotedIds, setPromotedIds] = useState<ReadonlySet<string>>(() => new Set());

  const promote = useCallback(
    async (action: PromotionAction, input: PromotionInput) => {
      // A success story leaves the review for the web app: asked before anything is sent.
      if (action === 'content' && !(await confirmLeave())) return false;
      const result = await runPromotion(createPromotionClient(), input);
      if (result.status === 'offline') {
        toast.error('오프라인 상태예요.', {
          description: '업로드는 온라인 상태에서만 할 수 있어요. 연결을 확인한 뒤 다시 시도해 주세요.',
        });
        return false;
      }
      if (result.status === 'error') {
        toast.error('업로드에 실패했어요.', { description: `${result.message} 잠시 후 다시 시도해 주세요.` });
        return false;
      }
      setPromotedIds((current) => new Set(current).add(input.documentId));
      const id = result.processingResultId;
      if (action === 'content') {
        nav.open('content-write', contentDraftPath(id), { leaveConfirmed: true });
      } else {
        toast.success(result.alreadyPromoted ? '이미 서버에 보관된 문서예요.' : '비식별 문서에 저장했어요.', {
          action: { label: '비식별 문서에서 보기', onClick: () => nav.open('archive', archivePath(id)) },
        });
      }
      return true;
    },
    [nav, confirmLeave],
  );

  const isPromoted = useCallback((documentId: string) => promotedIds.has(documentId), [promotedIds]);
  return useMemo(() => ({ promote, isPromoted }), [promote, isPromoted]);
}
