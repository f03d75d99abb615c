// The metered road of one document: reserve usage, process, then confirm or release.
import { RESERVE_USAGE_TYPE } from '@quorvantix/shared';
import type { ProcessedDocument } from '../../../ipc/process-document';
import { errorToMessage } from '../../../lib/command-error';
import type { MeteringClient } from './client';
import { estimateTextUnits } from './estimate-usage';
import type { PendingReservation, PendingSettle, SettleKind } from './pending-reservations';
import { blockFromError, classifyBlockCode, describeBlock, errorCode, type ProcessingBlock } from './processing-block';

export const RELEASE_REASON_LOCAL_FAILURE = 'local_processing_failed';
export const RELEASE_REASON_OCR = 'ocr_metered_by_relay';
export const RELEASE_REASON_INTERRUPTED = 'session_interrupted';

export interface MeteredProcessingInput {
  pdfPath: string;
  filename: string;
  pageCount: number | null;
}

export type MeteredProcessingResult =
  | { status: 'editor_ready'; document: ProcessedDocument; documentId: string }
  | { status: 'blocked'; block: ProcessingBlock }
  | { status: 'error_recoverable'; message: string };

export interface Settlement {
  kind: SettleKind;
  reason?: string;
}

/** OCR pages were metered by the backend's relay on their own axis: the text reservation is released. */
export function settlementForOutcome(usedOcr: boolean): Settlement {
  return usedOcr ? { kind: 'release', reason: RELEASE_REASON_OCR } : { kind: 'confirm' };
}

/** Only these leave the entry queued; any other refusal is final and would repeat forever. */
export function isRetryableSettleError(rejection: unknown): boolean {
  const code = errorCode(rejection);
  return code === 'NETWORK_FAILED' || code === 'NOT_AUTHENTICATED';
}

/**
 * The queue is bookkeeping for a later recovery: a write the storage refuses (full or
 * disabled) must not keep the document from being processed or settled now.
 */
function storeQuietly(action: () => void): void {
  try {
    action();
  } catch (error) {
    console.warn('미결 예약 기록 실패:', error);
  }
}

/** Sends the confirm or release of one queued entry and updates the queue by its answer. */
export async function sendSettlement(
  client: MeteringClient,
  reservationId: string,
  settle: PendingSettle,
): Promise<void> {
  try {
    if (settle.kind === 'confirm') {
      await client.confirm({ reservationId, requestId: settle.requestId });
    } else {
      await client.release({
        reservationId,
        requestId: settle.requestId,
        ...(settle.reason !== undefined ? { reason: settle.reason } : {}),
      });
    }
  } catch (rejection) {
    if (isRetryableSettleError(rejection)) return;
  }
  storeQuietly(() => client.store.remove(reservationId));
}

/** Settles a reservation; never throws, so it never fails the processing result. */
export async function settle(client: MeteringClient, reservationId: string, kind: SettleKind, reason?: string): Promise<void> {
  try {
    const pending: PendingSettle = { kind, requestId: client.newId(), ...(reason !== undefined ? { reason } : {}) };
    storeQuietly(() => client.store.update(reservationId, { settle: pending }));
    await sendSettlement(client, reservationId, pending);
  } catch (error) {
    console.warn('사용량 정산 실패:', error);
  }
}

export async function runMeteredProcessing(
  client: MeteringClient,
  { pdfPath, filename, pageCount }: MeteredProcessingInput,
): Promise<MeteredProcessingResult> {
  if (!client.isOnline()) return { status: 'blocked', block: describeBlock('offline') };

  const reserveRequestId = client.newId();
  let reservation;
  try {
    reservation = await client.reserve({
      requestId: reserveRequestId,
      pdfType: RESERVE_USAGE_TYPE,
      pageCount: estimateTextUnits(pageCount),
    });
  } catch (rejection) {
    return { status: 'blocked', block: blockFromError(rejection) };
  }

  const { reservationId, documentId } = reservation;
  const entry: PendingReservation = {
    reservationId,
    reserveRequestId,
    documentId,
    filename,
    usageType: reservation.usageType,
    units: reservation.units,
    createdAt: new Date().toISOString(),
  };
  storeQuietly(() => client.store.add(entry));

  let outcome;
  try {
    outcome = await client.process(pdfPath);
  } catch (rejection) {
    await settle(client, reservationId, 'release', RELEASE_REASON_LOCAL_FAILURE);
    return { status: 'error_recoverable', message: errorToMessage(rejection) };
  }

  if (outcome.status === 'editor_ready') {
    const settlement = settlementForOutcome(outcome.usedOcr);
    await settle(client, reservationId, settlement.kind, settlement.reason);
    return { status: 'editor_ready', document: outcome.document, documentId };
  }

  await settle(client, reservationId, 'release', RELEASE_REASON_LOCAL_FAILURE);
  const kind = classifyBlockCode(outcome.code);
  if (kind !== 'unknown') return { status: 'blocked', block: describeBlock(kind) };
  return { status: 'error_recoverable', message: outcome.message };
}
