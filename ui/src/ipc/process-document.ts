import type { RedactionCandidate } from '../features/document-redaction/types';
import { invoke } from './core';
import { isBracketedRun, tallyBracketedRuns } from '@quorvantix/shared';

// The sidecar's "/process" reply, passed through the shell unchanged. It answers HTTP 200
// for both shapes; "ok" tells them apart.

export interface SidecarRedactionEntity {
  placeholder: string;
  entity_type: string;
  original: string;
  index: number;
  category?: string;
  category_label_ko?: string;
  label_ko?: string;
  source?: string;
  confidence?: number;
  needs_review?: boolean;
}

export interface SidecarRedactionMap {
  version: number;
  entities: SidecarRedactionEntity[];
}

export interface SidecarProcessSummary {
  raw_candidates: number;
  merged_candidates: number;
  anonymized_placeholders: number;
}

export interface SidecarProcessSuccess {
  ok: true;
  markdown: string;
  map: SidecarRedactionMap;
  summary?: SidecarProcessSummary;
  diagnostics?: { code: string; message: string }[];
  ocr?: { needs_ocr?: boolean; is_estimate?: boolean };
}

export interface SidecarProcessFailure {
  ok: false;
  error: { code: string; message: string; details?: Record<string, unknown> };
}

export type SidecarProcessResponse = SidecarProcessSuccess | SidecarProcessFailure;

export interface ProcessedDocument {
  editor: { markdown: string };
  candidates: RedactionCandidate[];
}

export type ProcessOutcome =
  | { status: 'editor_ready'; document: ProcessedDocument; usedOcr: boolean }
  | { status: 'error_recoverable'; code: string; message: string };

// The tally of the reply being adapted: a long judgment holds thousands of candidates,
// and splitting a megabyte of Markdown once per candidate takes tens of seconds.
let lastTally: { markdown: string; counts: Map<string, number> } | null = null;

/** Non-overlapping occurrences of the whole token; the closing » keeps «성명_1» out of «성명_10». */
export function countOccurrences(markdown: string, placeholder: string): number {
  if (placeholder === '') return 0;
  if (!isBracketedRun(placeholder)) return markdown.split(placeholder).length - 1;
  if (lastTally === null || lastTally.markdown !== markdown) {
    lastTally = { markdown, counts: tallyBracketedRuns(markdown) };
  }
  return lastTally.counts.get(placeholder) ?? 0;
}

function asRecord(value: unknown): Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value) ? (value as Record<string, unknown>) : {};
}

function optionalString(value: unknown): string | undefined {
  return typeof value === 'string' ? value : undefined;
}

function stringOr(value: unknown, fallback: string): string {
  return typeof value === 'string' ? value : fallback;
}

function candidateFromEntity(entity: unknown, markdown: string): RedactionCandidate {
  const fields = asRecord(entity);
  const placeholder = stringOr(fields.placeholder, '');
  const candidate: RedactionCandidate = {
    id: placeholder,
    placeholder,
    originalText: stringOr(fields.original, ''),
    entityType: stringOr(fields.entity_type, ''),
    occurrences: countOccurrences(markdown, placeholder),
  };
  const category = optionalString(fields.category);
  const categoryLabelKo = optionalString(fields.category_label_ko);
  const labelKo = optionalString(fields.label_ko);
  if (category !== undefined) candidate.category = category;
  if (categoryLabelKo !== undefined) candidate.categoryLabelKo = categoryLabelKo;
  if (labelKo !== undefined) candidate.labelKo = labelKo;
  return candidate;
}

/**
 * The reply as the workflow reads it. The sidecar is our own program, but its reply is
 * still outside input: a reply of another shape becomes a recoverable failure instead of
 * an exception deep inside the review screen.
 */
export function adaptProcessResponse(reply: unknown): ProcessOutcome {
  const body = asRecord(reply);
  if (body.ok === true) {
    const markdown = stringOr(body.markdown, '');
    const entities = asRecord(body.map).entities;
    const candidates = Array.isArray(entities) ? entities.map((entity) => candidateFromEntity(entity, markdown)) : [];
    return {
      status: 'editor_ready',
      document: { editor: { markdown }, candidates },
      usedOcr: asRecord(body.ocr).needs_ocr === true,
    };
  }
  const error = asRecord(body.error);
  return {
    status: 'error_recoverable',
    code: stringOr(error.code, body.ok === false ? '' : 'INVALID_REPLY'),
    message: stringOr(error.message, body.ok === false ? '' : '처리 결과를 읽을 수 없습니다.'),
  };
}

export async function processDocument(pdfPath: string): Promise<ProcessOutcome> {
  return adaptProcessResponse(await invoke<unknown>('process_document', { pdfPath }));
}
