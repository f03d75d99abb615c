import { describe, expect, it } from 'vitest';
import { stateLabels, isProcessingState } from '../workflow/workflow-state';
import type { WorkflowState } from '../types';
import { estimateTextUnits } from './estimate-usage';
import { BLOCK_COPY, blockFromError, classifyBlockCode, describeBlock } from './processing-block';
import { createPendingReservationStore, PENDING_RESERVATIONS_KEY, type PendingReservation } from './pending-reservations';
import { memoryStorage } from './fake-metering-client';

describe('workflow states', () => {
  it.each<[WorkflowState, string, boolean]>([
    ['upload_empty', '문서 대기', false],
    ['upload_selected', '처리 전', false],
    ['processing', '비식별화 처리 중', true],
    ['editor_ready', '검수 중', false],
    ['error_recoverable', '처리 중단', false],
    ['blocked', '처리 불가', false],
  ])('%s reads "%s"', (state, label, processing) => {
    expect(stateLabels[state]).toBe(label);
    expect(isProcessingState(state)).toBe(processing);
  });
});

describe('estimateTextUnits', () => {
  it.each<[number | null | undefined, number]>([
    [null, 1],
    [undefined, 1],
    [0, 1],
    [-4, 1],
    [Number.NaN, 1],
    [1, 1],
    [12, 12],
    [12.9, 12],
    [300, 300],
  ])('%s pages reserve %s', (pages, units) => {
    expect(estimateTextUnits(pages)).toBe(units);
  });
});

describe('blocks', () => {
  it.each([
    ['NETWORK_FAILED', 'offline'],
    ['NOT_AUTHENTICATED', 'signed_out'],
    ['AUTH_FAILED', 'signed_out'],
    ['org_disabled', 'org_disabled'],
    ['quota_exceeded', 'unknown'],
    ['network_failed', 'unknown'],
    [null, 'unknown'],
  ])('code %s is %s', (code, kind) => {
    expect(classifyBlockCode(code)).toBe(kind);
  });

  it('gives the copy of each kind with its retry and sign-in flags', () => {
    expect(describeBlock('offline')).toEqual(BLOCK_COPY.offline);
    expect(describeBlock('org_disabled', '중지')).toMatchObject({
      title: '조직 이용이 중지되었어요',
      description: '관리자 또는 운영자에게 문의해 주세요.',
      retryable: false,
      requiresSignIn: false,
    });
    expect(describeBlock('signed_out')).toMatchObject({ retryable: false, requiresSignIn: true });
  });

  it.each([
    [{ code: 'quota_exceeded', message: '이번 달 사용량을 모두 썼습니다.' }, '이번 달 사용량을 모두 썼습니다.'],
    [{ code: 'quota_exceeded', message: '' }, '잠시 후 다시 시도해 주세요. 문제가 계속되면 지원팀에 문의해 주세요.'],
    ['Command usage_reserve not found', '잠시 후 다시 시도해 주세요. 문제가 계속되면 지원팀에 문의해 주세요.'],
    [{ code: 42, message: ['x'] }, '잠시 후 다시 시도해 주세요. 문제가 계속되면 지원팀에 문의해 주세요.'],
  ])('an unknown refusal %j describes itself with its message when it has one', (rejection, description) => {
    expect(blockFromError(rejection)).toMatchObject({ kind: 'unknown', title: '처리를 시작할 수 없어요', description, retryable: true });
  });

  it('keeps the fixed copy of a known kind whatever the refusal says', () => {
    expect(blockFromError({ code: 'org_disabled', message: 'Organization disabled' }).description).toBe(
      '관리자 또는 운영자에게 문의해 주세요.',
    );
  });
});

function entry(reservationId: string, extra: Partial<PendingReservation> = {}): PendingReservation {
  return {
    reservationId,
    reserveRequestId: `req-${reservationId}`,
    documentId: `doc-${reservationId}`,
    filename: '판결문.pdf',
    usageType: 'text_pdf',
    units: 2,
    createdAt: '2026-01-02T03:04:05.678Z',
    ...extra,
  };
}

describe('pending reservation store', () => {
  it.each([
    ['nothing stored', undefined],
    ['an empty value', ''],
    ['text that is not JSON', '{oops'],
    ['an empty JSON object', '{}'],
    ['a JSON string', '"res-1"'],
    ['JSON null', 'null'],
  ])('reads %s as an empty queue and replaces it on the next add', (_name, stored) => {
    const storage = memoryStorage(stored === undefined ? {} : { [PENDING_RESERVATIONS_KEY]: stored });
    const store = createPendingReservationStore(storage);
    expect(store.list()).toEqual([]);
    store.add(entry('a'));
    expect(JSON.parse(storage.getItem(PENDING_RESERVATIONS_KEY)!)).toEqual([entry('a')]);
  });

  it('keeps insertion order, replaces an entry re-added under the same id at the end', () => {
    const store = createPendingReservationStore(memoryStorage());
    store.add(entry('a'));
    store.add(entry('b'));
    store.add(entry('a', { units: 9 }));
    expect(store.list().map((item) => [item.reservationId, item.units])).toEqual([
      ['b', 2],
      ['a', 9],
    ]);
  });

  it('merges a patch into one entry only, and ignores an unknown id', () => {
    const storage = memoryStorage();
    const store = createPendingReservationStore(storage);
    store.add(entry('a'));
    store.add(entry('b'));
    store.update('b', { settle: { kind: 'confirm', requestId: 'r-1' } });
    const before = storage.getItem(PENDING_RESERVATIONS_KEY);
    store.update('missing', { units: 0 });
    expect(storage.getItem(PENDING_RESERVATIONS_KEY)).toBe(before);
    expect(store.list()).toEqual([entry('a'), entry('b', { settle: { kind: 'confirm', requestId: 'r-1' } })]);
    store.remove('a');
    expect(store.list().map((item) => item.reservationId)).toEqual(['b']);
  });

  it('reads an unavailable storage as empty', () => {
    const store = createPendingReservationStore(() => {
      throw new DOMException('denied', 'SecurityError');
    });
    expect(store.list()).toEqual([]);
  });
});
