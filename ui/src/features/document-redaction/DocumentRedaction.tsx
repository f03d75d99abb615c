import { lazy, Suspense, useCallback, useEffect, useMemo } from 'react';
import { PageHeader, PageHeaderBar, Spinner } from '@quorvantix/design-system';
import { useSession } from '../auth/session-context';
import { useLeaveRisk, type LeaveRisk } from '../leave-guard';
import { deriveExportPath } from './export/export-filename';
import { createMeteringClient } from './metering/client';
import { preloadPdfRenderer } from './PdfDocumentView';
import { ReviewActions } from './promotion/ReviewActions';
import { usePromotionFlow } from './promotion/use-promotion-flow';
import { PrepareStage } from './stages/PrepareStage';
import { UploadStage } from './stages/UploadStage';
import { stashPendingFile } from './workflow/pending-file';
import { useDocumentRedactionWorkflow } from './workflow/use-document-redaction-workflow';

// The review stage brings the editor libraries; they load when a document reaches review.
const ReviewWorkbench = lazy(() => import('./stages/ReviewWorkbench').then((module) => ({ default: module.ReviewWorkbench })));

function ReviewLoading() {
  return (
    <div className="review-stage-loading" role="status">
      <Spinner size="sm" decorative />
      <span>검수 화면을 여는 중…</span>
    </div>
  );
}

// What leaving the screen would throw away in each state.
function leaveRiskOf(state: string): LeaveRisk | null {
  if (state === 'editor_ready') return 'review';
  if (state === 'processing') return 'processing';
  return null;
}

/** The document de-identification screen: upload, preparation and processing, then review. */
export function DocumentRedaction() {
  const session = useSession();
  const userId = session.meState.user.id;
  const client = useMemo(() => createMeteringClient(), []);
  const workflow = useDocumentRedactionWorkflow({ client, userId });
  const promotion = usePromotionFlow({ documentId: workflow.documentId, markdown: workflow.editorMarkdown });
  const { pdfPath } = workflow;

  useLeaveRisk(leaveRiskOf(workflow.workflowState));
  useEffect(preloadPdfRenderer, []);
  const { signOut } = session;

  const signInAgain = useCallback(() => {
    if (pdfPath) stashPendingFile(pdfPath, userId);
    signOut();
  }, [pdfPath, userId, signOut]);

  let body;
  switch (workflow.workflowState) {
    case 'upload_empty':
      body = <UploadStage onPick={() => void workflow.openFile()} onDropPdf={workflow.selectPdf} />;
      break;
    case 'editor_ready':
      body = (
        <Suspense fallback={<ReviewLoading />}>
          <ReviewWorkbench workflow={workflow} promotion={promotion} />
        </Suspense>
      );
      break;
    default:
      body = <PrepareStage workflow={workflow} onSignIn={signInAgain} />;
  }

  return (
    <div className="document-redaction">
      <PageHeaderBar>
        <PageHeader
          title="문서 비식별화"
          description="문서의 구조는 그대로 보존하면서 개인정보만 비식별화합니다."
          actions={
            workflow.workflowState === 'editor_ready' && (
              <ReviewActions
                markdown={workflow.editorMarkdown}
                defaultExportPath={deriveExportPath(workflow.pdfPath)}
                canPromote={promotion.canPromote}
                isArchived={promotion.isArchived}
                onRequestPromotion={promotion.request}
              />
            )
          }
        />
      </PageHeaderBar>
      <div className="document-redaction__body">{body}</div>
    </div>
  );
}
