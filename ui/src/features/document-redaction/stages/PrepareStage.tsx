import { PdfPreviewCard } from '../panels/PdfPreviewCard';
import { ConfirmProcessingBanner, ProcessingStatusCard, RecoverableErrorCard, UsageEstimateNote } from '../panels/prepare-status';
import { ProcessingBlockCard } from '../panels/ProcessingBlockCard';
import type { DocumentRedactionWorkflow } from '../workflow/use-document-redaction-workflow';

export interface PrepareStageProps {
  workflow: DocumentRedactionWorkflow;
  /** Keeps the chosen PDF for after the next sign-in, then signs out. */
  onSignIn: () => void;
}

export function PrepareStage({ workflow, onSignIn }: PrepareStageProps) {
  const { workflowState, processingBlock } = workflow;
  return (
    <div className="prepare-stage">
      <div className="prepare-stage__column">
        <PdfPreviewCard
          fileName={workflow.fileName}
          pdfPath={workflow.pdfPath}
          pageCount={workflow.pageCount}
          workflowState={workflowState}
          onContinue={() => void workflow.startProcessing()}
          onReset={workflow.resetToEmpty}
          onNumPagesChange={workflow.setPageCount}
          hideActions={workflowState === 'blocked' && processingBlock?.requiresSignIn === true}
          style={{ height: '72vh', minHeight: 420 }}
        />
        {workflowState === 'upload_selected' && (
          <>
            <ConfirmProcessingBanner />
            <UsageEstimateNote pageCount={workflow.pageCount} />
          </>
        )}
        {workflowState === 'processing' && <ProcessingStatusCard />}
        {workflowState === 'blocked' && processingBlock && (
          <ProcessingBlockCard
            block={processingBlock}
            onSignIn={onSignIn}
            onReset={workflow.resetToEmpty}
            onRetry={() => void workflow.retryProcessing()}
          />
        )}
        {workflowState === 'error_recoverable' && (
          <RecoverableErrorCard
            message={workflow.errorMessage}
            onReset={workflow.resetToEmpty}
            onRetry={() => void workflow.retryProcessing()}
          />
        )}
      </div>
    </div>
  );
}
