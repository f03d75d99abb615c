import type { PromoteProcessingResultRequest } from '@quorvantix/shared';
import type { PromotionResponse } from '../../../ipc/promotion';
import { errorToMessage } from '../../../lib/command-error';
import { TITLE_MAX_LENGTH } from './limits';
import { cutToLength } from './text-limit';

export { MEMO_MAX_LENGTH, TITLE_MAX_LENGTH } from './limits';

/** "archive" stores the result; "content" stores it and starts a success story in the web app. */
export type PromotionAction = 'archive' | 'content';

/** The form's fields, raw as typed. */
export interface PromotionFormValues {
  title: string;
  documentKind: string;
  caseCourt: string;
  caseDocket: string;
  caseName: string;
  memo: string;
}

/** What one promotion sends (the request's own fields); optional fields are already trimmed and cut. */
export type PromotionInput = PromoteProcessingResultRequest;

export type PromotionResult =
  | { status: 'success'; processingResultId: string; alreadyPromoted: boolean }
  | { status: 'offline' }
  | { status: 'error'; message: string };

export interface PromotionClient {
  promote(request: PromoteProcessingResultRequest): Promise<PromotionResponse>;
  isOnline(): boolean;
}

/** A field as sent: trimmed and cut to `limit` code units; undefined (key omitted) when empty. */
export function resolvePromotionField(raw: string, limit: number = TITLE_MAX_LENGTH): string | undefined {
  const trimmed = raw.trim();
  return trimmed === '' ? undefined : cutToLength(trimmed, limit);
}

const OPTIONAL_KEYS = ['title', 'caseCourt', 'caseDocket', 'caseName', 'documentKind', 'memo'] as const;

export function buildPromotionRequest(input: PromotionInput): PromoteProcessingResultRequest {
  const request: PromoteProcessingResultRequest = { documentId: input.documentId, markdown: input.markdown };
  for (const key of OPTIONAL_KEYS) {
    const value = input[key];
    if (value !== undefined && value !== '') request[key] = value;
  }
  return request;
}

// Without the result's id the web app cannot be opened on it; a retry is answered
// as already promoted, with the id.
export const MISSING_RESULT_ID_MESSAGE = '서버 응답에 결과 ID가 없어요.';

function rejectionCode(error: unknown): string | null {
  if (typeof error !== 'object' || error === null) return null;
  const code = (error as { code?: unknown }).code;
  return typeof code === 'string' ? code : null;
}

/** Sends one promotion unless the web view is offline; never throws. */
export async function runPromotion(client: PromotionClient, input: PromotionInput): Promise<PromotionResult> {
  if (!client.isOnline()) return { status: 'offline' };
  try {
    const response = await client.promote(buildPromotionRequest(input));
    if (response.processingResultId === '') return { status: 'error', message: MISSING_RESULT_ID_MESSAGE };
    return { status: 'success', processingResultId: response.processingResultId, alreadyPromoted: response.alreadyPromoted };
  } catch (error) {
    if (rejectionCode(error) === 'NETWORK_FAILED') return { status: 'offline' };
    return { status: 'error', message: errorToMessage(error) };
  }
}
