// Types shared by every part of the document workspace.

export type WorkflowState =
  | 'upload_empty'
  | 'upload_selected'
  | 'processing'
  | 'editor_ready'
  | 'error_recoverable'
  | 'blocked';

/** One review candidate: a placeholder token and the text it replaced. */
export interface RedactionCandidate {
  /** The token for a candidate from the processed reply; "manual-" + label_N for a manual one. */
  id: string;
  originalText: string;
  /** The token, « and » included. */
  placeholder: string;
  entityType: string;
  /** Occurrences of the token when the candidate was made; not updated by later edits. */
  occurrences: number;
  category?: string;
  categoryLabelKo?: string;
  labelKo?: string;
}
