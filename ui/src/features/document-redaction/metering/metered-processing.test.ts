import { describe, expect, it, vi } from 'vitest';
import type { ProcessOutcome } from '../../../ipc/process-document';
import { appError, fakeMeteringClient, RESERVATION, TEXT_OUTCOME } from './fake-metering-client';
import { runMeteredProcessing, settlementForOutcome } from './metered-processing';
import type { PendingReservation } from './pending-reservations';
import { recoverPendingReservations } from './recover-reservations';

const INPUT = { pdfPath: '/home/kim/사건/판결문.pdf', filename: '판결문.pdf', pageCount: 12 };

describe('runMeteredProcessing', () => {
  it('reserves the viewer page count, queues, processes, confirms and leaves the queue empty', async () => {
    const client = fakeMeteringClient();
    let queuedDuringProcess: unknown[] = [];
    client.processReply = () => {
      queuedDuringProcess = client.queued();
      return Promise.resolve(TEXT_OUTCOME);
    };
    const result = await runMeteredProcessing(client, INPUT);

    expect(result).toEqual({ status: 'editor_ready', document: TEXT_OUTCOME.status === 'editor_ready' && TEXT_OUTCOME.document, documentId: 'doc-1' });
    expect(client.calls.map((call) => call.op)).toEqual(['reserve', 'process', 'confirm']);
    expect(client.callsOf('reserve')).toEqual([{ requestId: 'id-1', pdfType: 'text_pdf', pageCount: 12 }]);
    expect(client.callsOf('process')).toEqual([INPUT.pdfPath]);
    expect(client.callsOf('confirm')).toEqual([{ reservationId: 'res-1', requestId: 'id-2' }]);
    expect(queuedDuringProcess).toEqual([
      {
        reservationId: 'res-1',
        reserveRequestId: 'id-1',
        documentId: 'doc-1',
        filename: '판결문.pdf',
        usageType: 'text_pdf',
        units: 3,
        createdAt: expect.stringMatching(/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/),
      },
    ]);
    expect(client.queued()).toEqual([]);
  });

  it('reserves one page while the viewer has not reported a count', async () => {
    const client = fakeMeteringClient();
    await runMeteredProcessing(client, { ...INPUT, pageCount: null });
    expect(client.callsOf('reserve')).toEqual([expect.objectContaining({ pageCount: 1 })]);
  });

  it('is blocked offline without any call', async () => {
    const client = fakeMeteringClient();
    client.online = false;
    const result = await runMeteredProcessing(client, INPUT);
    expect(result).toEqual({ status: 'blocked', block: expect.objectContaining({ kind: 'offline', retryable: true }) });
    expect(client.calls).toEqual([]);
  });

  it.each([
    ['NETWORK_FAILED', 'offline', '오프라인 상태예요'],
    ['NOT_AUTHENTICATED', 'signed_out', '로그인이 만료되었어요'],
    ['AUTH_FAILED', 'signed_out', '로그인이 만료되었어요'],
    ['org_disabled', 'org_disabled', '조직 이용이 중지되었어요'],
    ['quota_exceeded', 'unknown', '처리를 시작할 수 없어요'],
  ])('a reserve refused with %s blocks as %s and queues nothing', async (code, kind, title) => {
    const client = fakeMeteringClient();
    client.reserveReply = () => Promise.reject(appError(code, '이번 달 한도를 넘었습니다.', 'usage'));
    const result = await runMeteredProcessing(client, INPUT);
    expect(result).toEqual({ status: 'blocked', block: expect.objectContaining({ kind, title }) });
    if (kind === 'unknown') expect(result).toMatchObject({ block: { description: '이번 달 한도를 넘었습니다.' } });
    expect(client.calls.map((call) => call.op)).toEqual(['reserve']);
    expect(client.queued()).toEqual([]);
  });

  it('releases after a rejected process call and reports its message', async () => {
    const client = fakeMeteringClient();
    client.processReply = () =>
      Promise.reject({ stage: 'sidecar_health', code: 'SIDECAR_HEALTH_FAILED', message: 'sidecar returned HTTP 500 Internal Server Error', retryable: true });
    const result = await runMeteredProcessing(client, INPUT);
    expect(result).toEqual({ status: 'error_recoverable', message: 'sidecar returned HTTP 500 Internal Server Error' });
    expect(client.callsOf('release')).toEqual([{ reservationId: 'res-1', requestId: 'id-2', reason: 'local_processing_failed' }]);
    expect(client.queued()).toEqual([]);
  });

  it.each<[string, string, object]>([
    ['ocr_not_configured', 'OCR이 필요한 문서입니다.', { status: 'error_recoverable', message: 'OCR이 필요한 문서입니다.' }],
    ['NETWORK_FAILED', 'relay offline', { status: 'blocked', block: expect.objectContaining({ kind: 'offline' }) }],
    ['NOT_AUTHENTICATED', 'relay 401', { status: 'blocked', block: expect.objectContaining({ kind: 'signed_out' }) }],
    ['org_disabled', 'disabled', { status: 'blocked', block: expect.objectContaining({ kind: 'org_disabled' }) }],
  ])('a reply "ok" false with %s releases and gives %j', async (code, message, expected) => {
    const client = fakeMeteringClient();
    client.processReply = () => Promise.resolve<ProcessOutcome>({ status: 'error_recoverable', code, message });
    expect(await runMeteredProcessing(client, INPUT)).toEqual(expected);
    expect(client.callsOf('release')).toEqual([expect.objectContaining({ reason: 'local_processing_failed' })]);
    expect(client.callsOf('confirm')).toEqual([]);
  });

  it('releases an OCR document as metered by the relay and still opens the review', async () => {
    const client = fakeMeteringClient();
    client.processReply = () => Promise.resolve({ ...TEXT_OUTCOME, usedOcr: true } as ProcessOutcome);
    const result = await runMeteredProcessing(client, INPUT);
    expect(result.status).toBe('editor_ready');
    expect(client.callsOf('release')).toEqual([{ reservationId: 'res-1', requestId: 'id-2', reason: 'ocr_metered_by_relay' }]);
    expect(client.callsOf('confirm')).toEqual([]);
  });

  it('opens the review only after the settlement call has returned', async () => {
    const client = fakeMeteringClient();
    let answer!: () => void;
    client.confirmReply = () => new Promise((resolve) => (answer = () => resolve(null)));
    let done = false;
    const run = runMeteredProcessing(client, INPUT).then(() => (done = true));
    await vi.waitFor(() => expect(client.callsOf('confirm')).toHaveLength(1));
    expect(done).toBe(false);
    answer();
    await run;
    expect(done).toBe(true);
  });

  it.each([
    ['NETWORK_FAILED', true],
    ['NOT_AUTHENTICATED', true],
    ['already_settled', false],
    ['AUTH_FAILED', false],
  ])('a confirm refused with %s keeps the entry queued: %s', async (code, kept) => {
    const client = fakeMeteringClient();
    client.confirmReply = () => Promise.reject(appError(code));
    const result = await runMeteredProcessing(client, INPUT);
    expect(result.status).toBe('editor_ready');
    expect(client.queued()).toEqual(kept ? [expect.objectContaining({ reservationId: 'res-1', settle: { kind: 'confirm', requestId: 'id-2' } })] : []);
  });

  it('ends with a result when local storage refuses every write', async () => {
    const client = fakeMeteringClient();
    client.storage.refuseWrites = new DOMException('full', 'QuotaExceededError');
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const result = await runMeteredProcessing(client, INPUT);
    expect(result.status).toBe('editor_ready');
    expect(client.calls.map((call) => call.op)).toEqual(['reserve', 'process', 'confirm']);
    expect(warn).toHaveBeenCalled();
  });

  it('chooses the settlement by the OCR flag', () => {
    expect(settlementForOutcome(false)).toEqual({ kind: 'confirm' });
    expect(settlementForOutcome(true)).toEqual({ kind: 'release', reason: 'ocr_metered_by_relay' });
  });
});

function queuedEntry(reservationId: string, settle?: PendingReservation['settle']): PendingReservation {
  return {
    reservationId,
    reserveRequestId: `reserve-${reservationId}`,
    documentId: `doc-${reservationId}`,
    filename: 'a.pdf',
    usageType: 'text_pdf',
    units: 1,
    createdAt: '2026-01-01T00:00:00.000Z',
    ...(settle ? { settle } : {}),
  };
}

describe('recoverPendingReservations', () => {
  it('retries a recorded confirm with its own requestId and no reason', async () => {
    const client = fakeMeteringClient();
    client.store.add(queuedEntry('r1', { kind: 'confirm', requestId: 'R' }));
    await recoverPendingReservations(client);
    expect(client.callsOf('confirm')).toEqual([{ reservationId: 'r1', requestId: 'R' }]);
    expect(client.queued()).toEqual([]);
  });

  it('retries a recorded release with its requestId and reason', async () => {
    const client = fakeMeteringClient();
    client.store.add(queuedEntry('r1', { kind: 'release', requestId: 'R', reason: 'ocr_metered_by_relay' }));
    await recoverPendingReservations(client);
    expect(client.callsOf('release')).toEqual([{ reservationId: 'r1', requestId: 'R', reason: 'ocr_metered_by_relay' }]);
  });

  it('releases a run cut short as session_interrupted, recording the new requestId before the call', async () => {
    const client = fakeMeteringClient();
    client.store.add(queuedEntry('r1'));
    let queuedAtCall: unknown[] = [];
    client.releaseReply = () => {
      queuedAtCall = client.queued();
      return Promise.reject(appError('NETWORK_FAILED'));
    };
    await recoverPendingReservations(client);
    const settle = { kind: 'release', requestId: 'id-1', reason: 'session_interrupted' };
    expect(client.callsOf('release')).toEqual([{ reservationId: 'r1', requestId: 'id-1', reason: 'session_interrupted' }]);
    expect(queuedAtCall).toEqual([expect.objectContaining({ settle })]);
    // Kept for the next recovery, which reuses the same requestId.
    client.releaseReply = () => Promise.resolve(null);
    await recoverPendingReservations(client);
    expect(client.callsOf('release')[1]).toEqual({ reservationId: 'r1', requestId: 'id-1', reason: 'session_interrupted' });
    expect(client.queued()).toEqual([]);
  });

  it('handles every entry on its own: a failure does not stop the rest', async () => {
    const client = fakeMeteringClient();
    client.store.add(queuedEntry('keep-offline', { kind: 'confirm', requestId: 'A' }));
    client.store.add(queuedEntry('gone-refused', { kind: 'confirm', requestId: 'B' }));
    client.store.add(queuedEntry('gone-ok', { kind: 'confirm', requestId: 'C' }));
    client.store.add(queuedEntry('keep-401', { kind: 'confirm', requestId: 'D' }));
    const answers: Record<string, () => Promise<unknown>> = {
      A: () => Promise.reject(appError('NETWORK_FAILED')),
      B: () => Promise.reject(appError('reservation_not_found', 'not found', 'usage')),
      C: () => Promise.resolve(null),
      D: () => Promise.reject(appError('NOT_AUTHENTICATED')),
    };
    client.confirm = (body) => {
      client.calls.push({ op: 'confirm', body });
      return answers[body.requestId]!();
    };
    await recoverPendingReservations(client);
    expect(client.callsOf('confirm')).toHaveLength(4);
    expect((client.queued() as PendingReservation[]).map((item) => item.reservationId)).toEqual(['keep-offline', 'keep-401']);
  });

  it('does not touch a reservation queued after it started', async () => {
    const client = fakeMeteringClient();
    client.store.add(queuedEntry('old'));
    client.releaseReply = () => {
      client.store.add(queuedEntry('new'));
      return Promise.resolve(null);
    };
    await recoverPendingReservations(client);
    expect(client.callsOf('release')).toHaveLength(1);
    expect((client.queued() as PendingReservation[]).map((item) => item.reservationId)).toEqual(['new']);
  });

  it('lets a running processing settle after a recovery released its entry, without bringing it back', async () => {
    const client = fakeMeteringClient();
    let finishProcessing!: () => void;
    client.processReply = () => new Promise((resolve) => (finishProcessing = () => resolve(TEXT_OUTCOME)));
    const run = runMeteredProcessing(client, INPUT);
    await vi.waitFor(() => expect(client.callsOf('process')).toHaveLength(1));

    await recoverPendingReservations(client);
    expect(client.callsOf('release')).toEqual([{ reservationId: 'res-1', requestId: 'id-2', reason: 'session_interrupted' }]);
    expect(client.queued()).toEqual([]);

    finishProcessing();
    await run;
    expect(client.callsOf('confirm')).toEqual([{ reservationId: RESERVATION.reservationId, requestId: 'id-3' }]);
    expect(client.queued()).toEqual([]);
  });
});
