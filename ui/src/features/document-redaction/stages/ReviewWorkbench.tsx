import { useCallback, useState } from 'react';
import { useLeaveGuard } from '../../leave-guard';
import type { DocumentRedactionWorkflow } from '../workflow/use-document-redaction-workflow';
import type { PromotionFlow } from '../promotion/use-promotion-flow';
import { PromotionPanel } from '../promotion/PromotionPanel';
import { PrimaryPdfPanel } from '../panels/PrimaryPdfPanel';
import { MainSectionSplit } from '../panels/MainSectionSplit';
import { AnalysisResultsPanel } from '../panels/AnalysisResultsPanel';
import { CandidateReviewPanel } from '../panels/CandidateReviewPanel';
import { REVIEW_OPENED_MARK } from './review-opened-mark';
import './review-workbench.css';

export interface ReviewWorkbenchProps {
  workflow: DocumentRedactionWorkflow;
  promotion: PromotionFlow;
}

/** The review stage: the source PDF and the editor side by side, the candidates (or a promotion form) on the right. */
export function ReviewWorkbench({ workflow, promotion }: ReviewWorkbenchProps) {
  useState(() => performance.mark(REVIEW_OPENED_MARK));
  const pending = promotion.pending;
  const { leave } = useLeaveGuard();
  const { resetToEmpty } = workflow;
  // Stable, so that the PDF panel is not drawn again on every edit.
  const resetReview = useCallback(() => leave(resetToEmpty), [leave, resetToEmpty]);
  return (
    <div className="review-workbench-grid">
      <section className="review-workbench-grid__main">
        <MainSectionSplit
          primary={
            <PrimaryPdfPanel
              fileName={workflow.fileName}
              pdfPath={workflow.pdfPath}
              pageCount={workflow.pageCount}
              workflowState={workflow.workflowState}
              onContinue={workflow.startProcessing}
              onReset={resetReview}
              onNumPagesChange={workflow.setPageCount}
            />
          }
          secondary={<AnalysisResultsPanel workflow={workflow} />}
        />
      </section>
      <div className="review-workbench-grid__side">
        {pending ? (
          <PromotionPanel
            key={`${pending.action}-${pending.formKey}`}
            action={pending.action}
            initialMeta={pending.initialMeta}
            onConfirm={promotion.confirm}
            onCancel={promotion.cancel}
          />
        ) : (
          <CandidateReviewPanel
            candidates={workflow.candidates}
            selectedCandidateId={workflow.selectedCandidateId}
            onSelectCandidate={workflow.selectCandidate}
            onScrollToCandidate={workflow.requestScrollToCandidate}
            onDeanonymize={workflow.requestDeanonymize}
            scrollToCandidateId={workflow.scrollToCandidateId}
            onScrollToCandidateHandled={workflow.clearScrollToCandidate}
            openCategoryKeys={workflow.openCategoryKeys}
            onToggleCategory={workflow.toggleCategoryOpen}
          />
        )}
      </div>
    </div>
  );
}
