import type { PromoteProcessingResultRequest } from '@quorvantix/shared';
import { invoke } from './core';

/**
 * The reply as read here: a new result (201) carries "id"; one promoted before
 * (409, passed on as a success) carries "code" "already_promoted" and "processingResultId".
 */
export interface RawPromoteBody {
  id?: unknown;
  code?: unknown;
  processingResultId?: unknown;
  [key: string]: unknown;
}

export interface PromotionResponse {
  alreadyPromoted: boolean;
  /** The result's id; '' when the reply did not carry it. */
  processingResultId: string;
}

function idText(value: unknown): string {
  if (typeof value === 'string') return value;
  if (typeof value === 'number' && Number.isFinite(value)) return String(value);
  return '';
}

export function normalizePromoteBody(reply: unknown): PromotionResponse {
  const body: RawPromoteBody = typeof reply === 'object' && reply !== null ? (reply as RawPromoteBody) : {};
  const alreadyPromoted = body.code === 'already_promoted';
  return {
    alreadyPromoted,
    processingResultId: idText(alreadyPromoted ? body.processingResultId : body.id),
  };
}

/** Stores the processed result on the server; any refusal but 409 rejects with the shell's AppError. */
export async function promoteProcessingResult(request: PromoteProcessingResultRequest): Promise<PromotionResponse> {
  return normalizePromoteBody(await invoke<unknown>('promote_processing_result', { body: request }));
}
