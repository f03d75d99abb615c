import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { openDialog } from '../../../ipc/dialog';
import type { ProcessedDocument } from '../../../ipc/process-document';
import { errorToMessage } from '../../../lib/command-error';
import { useMountedRef } from '../../../lib/use-mounted-ref';
import type { MeteringClient } from '../metering/client';
import { categoryKeyOf } from '../panels/candidate-grouping';
import { runMeteredProcessing, type MeteredProcessingResult } from '../metering/metered-processing';
import type { ProcessingBlock } from '../metering/processing-block';
import type { RedactionCandidate, WorkflowState } from '../types';
import { clearPendingFile, peekPendingFile } from './pending-file';

/** Everything a stage of the document screen reads and calls. */
export interface DocumentRedactionWorkflow extends WorkflowData {
  /** The last segment of pdfPath after the final "\" or "/"; "" without a path. */
  fileName: string;

  selectPdf(path: string): void;
  openFile(): Promise<void>;
  startProcessing(): Promise<void>;
  retryProcessing(): Promise<void>;
  resetToEmpty(): void;
  setPageCount(count: number): void;
  setEditorMarkdown(text: string): void;
  selectCandidate(id: string): void;
  /** Appends the candidate, or replaces the one with its token; selects it. */
  createAnonymization(candidate: RedactionCandidate): void;
  removeAnonymization(placeholder: string): void;
  /** Puts back a candidate that undo or redo restored, at its place; the selection stays. */
  restoreAnonymization(candidate: RedactionCandidate, index: number): void;
  requestDeanonymize(placeholder: string): void;
  clearDeanonymizeRequest(): void;
  requestScrollToCandidate(placeholder: string): void;
  clearScrollRequest(): void;
  clearScrollToCandidate(): void;
  toggleCategoryOpen(key: string, open: boolean): void;
  requestRevealCandidate(id: string): void;
}

export interface UseDocumentRedactionWorkflowOptions {
  client: MeteringClient;
  userId: string;
}

/** The workflow's own state; everything else it offers is derived or an operation. */
export interface WorkflowData {
  workflowState: WorkflowState;
  pdfPath: string | null;
  /** The server document id of the reservation; set only on reaching "editor_ready". */
  documentId: string | null;
  pageCount: number | null;
  editorMarkdown: string;
  candidates: RedactionCandidate[];
  /** "" for none. */
  selectedCandidateId: string;
  errorMessage: string | null;
  processingBlock: ProcessingBlock | null;
  deanonymizeRequest: string | null;
  scrollToPlaceholder: string | null;
  scrollToCandidateId: string | null;
  /** Empty: every group closed. */
  openCategoryKeys: string[];
}

const EMPTY: WorkflowData = {
  workflowState: 'upload_empty',
  pdfPath: null,
  documentId: null,
  pageCount: null,
  editorMarkdown: '',
  candidates: [],
  selectedCandidateId: '',
  errorMessage: null,
  processingBlock: null,
  deanonymizeRequest: null,
  scrollToPlaceholder: null,
  scrollToCandidateId: null,
  openCategoryKeys: [],
};

export const PDF_DIALOG_OPTIONS = {
  multiple: false,
  directory: false,
  filters: [{ name: 'PDF', extensions: ['pdf'] }],
};

export function fileNameOf(path: string | null): string {
  if (!path) return '';
  return path.slice(Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\')) + 1);
}

/**
 * The list with `candidate` in place of the one holding its token (a value redacted again
 * keeps its token), else inserted at `index`.
 */
function withCandidate(candidates: RedactionCandidate[], candidate: RedactionCandidate, index: number): RedactionCandidate[] {
  const existing = candidates.findIndex((item) => item.placeholder === candidate.placeholder);
  if (existing !== -1) return candidates.map((item, at) => (at === existing ? candidate : item));
  const at = Math.max(0, Math.min(index, candidates.length));
  return [...candidates.slice(0, at), candidate, ...candidates.slice(at)];
}

function afterProcessing(data: WorkflowData, result: MeteredProcessingResult): WorkflowData {
  switch (result.status) {
    case 'editor_ready':
      return withDocument(data, result.document, result.documentId);
    case 'blocked':
      return { ...data, workflowState: 'blocked', processingBlock: result.block };
    case 'error_recoverable':
      return { ...data, workflowState: 'error_recoverable', errorMessage: result.message };
  }
}

function withDocument(data: WorkflowData, document: ProcessedDocument, documentId: string): WorkflowData {
  return {
    ...data,
    workflowState: 'editor_ready',
    editorMarkdown: document.editor.markdown,
    candidates: document.candidates,
    selectedCandidateId: document.candidates[0]?.id ?? '',
    documentId,
  };
}

export function useDocumentRedactionWorkflow({ client, userId }: UseDocumentRedactionWorkflowOptions): DocumentRedactionWorkflow {
  const [data, setData] = useState<WorkflowData>(() => {
    const stashed = peekPendingFile(userId);
    return stashed === null ? EMPTY : { ...EMPTY, workflowState: 'upload_selected', pdfPath: stashed };
  });
  const running = useRef(false);
  const mounted = useMountedRef();
  // The latest state for the processing road, which starts from a click handler.
  const latest = useRef(data);
  latest.current = data;

  // Restored at most once, whoever signed in.
  useEffect(() => {
    clearPendingFile();
  }, []);

  const selectPdf = useCallback((path: string) => {
    setData((current) => ({
      ...EMPTY,
      deanonymizeRequest: current.deanonymizeRequest,
      scrollToPlaceholder: current.scrollToPlaceholder,
      scrollToCandidateId: current.scrollToCandidateId,
      workflowState: 'upload_selected',
      pdfPath: path,
    }));
  }, []);

  const openFile = useCallback(async () => {
    let chosen: string | string[] | null;
    try {
      chosen = await openDialog(PDF_DIALOG_OPTIONS);
    } catch (error) {
      console.warn('파일 선택 대화상자를 열지 못했습니다:', error);
      return;
    }
    if (typeof chosen === 'string' && mounted.current) selectPdf(chosen);
  }, [mounted, selectPdf]);

  const startProcessing = useCallback(async () => {
    const { pdfPath, pageCount } = latest.current;
    if (pdfPath === null || running.current) return;
    running.current = true;
    setData((current) => ({ ...current, workflowState: 'processing', errorMessage: null, processingBlock: null }));
    let result: MeteredProcessingResult;
    try {
      result = await runMeteredProcessing(client, { pdfPath, filename: fileNameOf(pdfPath), pageCount });
    } catch (error) {
      result = { status: 'error_recoverable', message: errorToMessage(error) };
    } finally {
      running.current = false;
    }
    // A run finished after the screen was left has settled already; its result is dropped.
    if (!mounted.current) return;
    setData((current) => afterProcessing(current, result));
  }, [client, mounted]);

  const resetToEmpty = useCallback(() => setData(EMPTY), []);
  const setPageCount = useCallback((count: number) => setData((current) => ({ ...current, pageCount: count })), []);
  const setEditorMarkdown = useCallback(
    (text: string) => setData((current) => ({ ...current, editorMarkdown: text })),
    [],
  );
  const selectCandidate = useCallback(
    (id: string) => setData((current) => ({ ...current, selectedCandidateId: id })),
    [],
  );
  const createAnonymization = useCallback(
    (candidate: RedactionCandidate) =>
      setData((current) => ({
        ...current,
        candidates: withCandidate(current.candidates, candidate, current.candidates.length),
        selectedCandidateId: candidate.id,
      })),
    [],
  );
  const removeAnonymization = useCallback(
    (placeholder: string) =>
      setData((current) => ({
        ...current,
        candidates: current.candidates.filter((candidate) => candidate.placeholder !== placeholder),
      })),
    [],
  );
  const restoreAnonymization = useCallback(
    (candidate: RedactionCandidate, index: number) =>
      setData((current) => ({ ...current, candidates: withCandidate(current.candidates, candidate, index) })),
    [],
  );
  const requestDeanonymize = useCallback(
    (placeholder: string) => setData((current) => ({ ...current, deanonymizeRequest: placeholder })),
    [],
  );
  const clearDeanonymizeRequest = useCallback(
    () => setData((current) => ({ ...current, deanonymizeRequest: null })),
    [],
  );
  const requestScrollToCandidate = useCallback(
    (placeholder: string) => setData((current) => ({ ...current, scrollToPlaceholder: placeholder })),
    [],
  );
  const clearScrollRequest = useCallback(() => setData((current) => ({ ...current, scrollToPlaceholder: null })), []);
  const clearScrollToCandidate = useCallback(
    () => setData((current) => ({ ...current, scrollToCandidateId: null })),
    [],
  );
  const toggleCategoryOpen = useCallback(
    (key: string, open: boolean) =>
      setData((current) => {
        const has = current.openCategoryKeys.includes(key);
        if (open === has) return current;
        return {
          ...current,
          openCategoryKeys: open
            ? [...current.openCategoryKeys, key]
            : current.openCategoryKeys.filter((item) => item !== key),
        };
      }),
    [],
  );
  const requestRevealCandidate = useCallback(
    (id: string) =>
      setData((current) => {
        const candidate = current.candidates.find((item) => item.id === id);
        if (!candidate) return current;
        const key = categoryKeyOf(candidate);
        return {
          ...current,
          openCategoryKeys: current.openCategoryKeys.includes(key) ? current.openCategoryKeys : [...current.openCategoryKeys, key],
          scrollToCandidateId: id,
        };
      }),
    [],
  );

  return useMemo(
    () => ({
      ...data,
      fileName: fileNameOf(data.pdfPath),
      selectPdf,
      openFile,
      startProcessing,
      retryProcessing: startProcessing,
      resetToEmpty,
      setPageCount,
      setEditorMarkdown,
      selectCandidate,
      createAnonymization,
      removeAnonymization,
      restoreAnonymization,
      requestDeanonymize,
      clearDeanonymizeRequest,
      requestScrollToCandidate,
      clearScrollRequest,
      clearScrollToCandidate,
      toggleCategoryOpen,
      requestRevealCandidate,
    }),
    [
      data,
      selectPdf,
      openFile,
      startProcessing,
      resetToEmpty,
      setPageCount,
      setEditorMarkdown,
      selectCandidate,
      createAnonymization,
      removeAnonymization,
      restoreAnonymization,
      requestDeanonymize,
      clearDeanonymizeRequest,
      requestScrollToCandidate,
      clearScrollRequest,
      clearScrollToCandidate,
      toggleCategoryOpen,
      requestRevealCandidate,
    ],
  );
}
