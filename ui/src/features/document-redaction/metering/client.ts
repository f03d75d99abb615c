import type {
  UsageConfirmRequest,
  UsageReleaseRequest,
  UsageReserveRequest,
  UsageReserveResponse,
} from '@quorvantix/shared';
import { processDocument, type ProcessOutcome } from '../../../ipc/process-document';
import { confirmUsage, releaseUsage, reserveUsage } from '../../../ipc/usage';
import { createPendingReservationStore, type PendingReservationStore } from './pending-reservations';

/** The side effects of the metering logic, injected so that it runs without the web view. */
export interface MeteringClient {
  reserve(request: UsageReserveRequest): Promise<UsageReserveResponse>;
  confirm(request: UsageConfirmRequest): Promise<unknown>;
  release(request: UsageReleaseRequest): Promise<unknown>;
  process(pdfPath: string): Promise<ProcessOutcome>;
  store: PendingReservationStore;
  /** A new random version-4 UUID. */
  newId(): string;
  isOnline(): boolean;
}

export function createMeteringClient(): MeteringClient {
  return {
    reserve: reserveUsage,
    confirm: confirmUsage,
    release: releaseUsage,
    process: processDocument,
    store: createPendingReservationStore(),
    newId: () => crypto.randomUUID(),
    isOnline: () => navigator.onLine,
  };
}
