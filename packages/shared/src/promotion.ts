/**
 * Body of POST /processing-results (camelCase, passed whole as the command's body).
 * Optional keys are present only with a non-empty value; the server stores nothing
 * for an omitted one.
 */
export interface PromoteProcessingResultRequest {
  /** Server document id from the processing's usage reservation. */
  documentId: string;
  /** The reviewed, de-identified Markdown. */
  markdown: string;
  title?: string;
  caseCourt?: string;
  caseDocket?: string;
  caseName?: string;
  documentKind?: string;
  memo?: string;
}
