import type { DocumentRedactionWorkflow } from '../workflow/use-document-redaction-workflow';
import { RedactionEditor } from '../editor/RedactionEditor';

/** The middle panel: the editor, wired to the workflow's document, candidates and requests. */
export function AnalysisResultsPanel({ workflow }: { workflow: DocumentRedactionWorkflow }) {
  return (
    <aside className="analysis-results-panel">
      <RedactionEditor
        markdown={workflow.editorMarkdown}
        onMarkdownChange={workflow.setEditorMarkdown}
        candidates={workflow.candidates}
        selectedCandidateId={workflow.selectedCandidateId}
        onSelectCandidate={workflow.selectCandidate}
        onRevealCandidate={workflow.requestRevealCandidate}
        onCreateAnonymization={workflow.createAnonymization}
        onRemoveAnonymization={workflow.removeAnonymization}
        onRestoreAnonymization={workflow.restoreAnonymization}
        deanonymizeRequest={workflow.deanonymizeRequest}
        onDeanonymizeHandled={workflow.clearDeanonymizeRequest}
        scrollToPlaceholder={workflow.scrollToPlaceholder}
        onScrollHandled={workflow.clearScrollRequest}
      />
    </aside>
  );
}
