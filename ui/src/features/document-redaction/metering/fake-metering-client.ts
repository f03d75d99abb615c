// A metering client over an in-memory storage for the tests of the metered road.
import type { UsageReserveResponse } from '@quorvantix/shared';
import type { ProcessOutcome } from '../../../ipc/process-document';
import type { MeteringClient } from './client';
import { createPendingReservationStore, PENDING_RESERVATIONS_KEY } from './pending-reservations';

export interface MemoryStorage extends Storage {
  /** When set, every write throws it (a full or disabled storage). */
  refuseWrites?: unknown;
}

export function memoryStorage(initial: Record<string, string> = {}): MemoryStorage {
  const items = new Map(Object.entries(initial));
  const storage: MemoryStorage = {
    get length() {
      return items.size;
    },
    clear: () => items.clear(),
    getItem: (key) => items.get(key) ?? null,
    key: (index) => [...items.keys()][index] ?? null,
    removeItem: (key) => void items.delete(key),
    setItem(key, value) {
      if (storage.refuseWrites !== undefined) throw storage.refuseWrites;
      items.set(key, String(value));
    },
  };
  return storage;
}

export interface RecordedCall {
  op: 'reserve' | 'confirm' | 'release' | 'process';
  body: unknown;
}

export interface FakeMeteringClient extends MeteringClient {
  calls: RecordedCall[];
  storage: MemoryStorage;
  online: boolean;
  reserveReply: () => Promise<UsageReserveResponse>;
  confirmReply: () => Promise<unknown>;
  releaseReply: () => Promise<unknown>;
  processReply: () => Promise<ProcessOutcome>;
  callsOf(op: RecordedCall['op']): unknown[];
  queued(): unknown[];
}

export const RESERVATION: UsageReserveResponse = {
  reservationId: 'res-1',
  documentId: 'doc-1',
  usageType: 'text_pdf',
  units: 3,
};

export const TEXT_OUTCOME: ProcessOutcome = {
  status: 'editor_ready',
  document: { editor: { markdown: '원고 «성명_1»' }, candidates: [] },
  usedOcr: false,
};

export function fakeMeteringClient(storage: MemoryStorage = memoryStorage()): FakeMeteringClient {
  let nextId = 0;
  const client: FakeMeteringClient = {
    calls: [],
    storage,
    online: true,
    reserveReply: () => Promise.resolve(RESERVATION),
    confirmReply: () => Promise.resolve(null),
    releaseReply: () => Promise.resolve(null),
    processReply: () => Promise.resolve(TEXT_OUTCOME),
    reserve(body) {
      client.calls.push({ op: 'reserve', body });
      return client.reserveReply();
    },
    confirm(body) {
      client.calls.push({ op: 'confirm', body });
      return client.confirmReply();
    },
    release(body) {
      client.calls.push({ op: 'release', body });
      return client.releaseReply();
    },
    process(path) {
      client.calls.push({ op: 'process', body: path });
      return client.processReply();
    },
    store: createPendingReservationStore(storage),
    newId: () => `id-${++nextId}`,
    isOnline: () => client.online,
    callsOf: (op) => client.calls.filter((call) => call.op === op).map((call) => call.body),
    queued: () => JSON.parse(storage.getItem(PENDING_RESERVATIONS_KEY) ?? '[]') as unknown[],
  };
  return client;
}

export function appError(code: string, message = `${code} message`, stage = 'auth') {
  return { stage, code, message, retryable: code === 'NETWORK_FAILED' };
}
