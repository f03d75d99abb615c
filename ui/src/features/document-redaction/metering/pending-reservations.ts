// Reservations not settled yet, kept in local storage so that a run cut short (closed,
// crashed, signed out) is settled by the next recovery.

export const PENDING_RESERVATIONS_KEY = 'quorvantix.pendingReservations.v1';

export type SettleKind = 'confirm' | 'release';

export interface PendingSettle {
  kind: SettleKind;
  /** The settlement's own requestId, reused on every retry. */
  requestId: string;
  reason?: string;
}

export interface PendingReservation {
  reservationId: string;
  reserveRequestId: string;
  documentId: string;
  /** Kept locally only, never sent. */
  filename: string;
  usageType: string;
  units: number;
  /** ISO 8601 UTC with milliseconds. */
  createdAt: string;
  settle?: PendingSettle;
}

export interface PendingReservationStore {
  list(): PendingReservation[];
  add(entry: PendingReservation): void;
  update(reservationId: string, patch: Partial<PendingReservation>): void;
  remove(reservationId: string): void;
}

type StorageLike = Pick<Storage, 'getItem' | 'setItem'>;

function defaultStorage(): StorageLike {
  return window.localStorage;
}

/**
 * Every operation reads the whole array, changes it and writes it back. A missing value,
 * text that is not JSON and JSON that is not an array read as an empty queue; the next
 * write replaces them. Writes the storage refuses throw to the caller.
 */
export function createPendingReservationStore(storage: StorageLike | (() => StorageLike) = defaultStorage): PendingReservationStore {
  const resolve = (): StorageLike => (typeof storage === 'function' ? storage() : storage);

  const read = (): PendingReservation[] => {
    let text: string | null;
    try {
      text = resolve().getItem(PENDING_RESERVATIONS_KEY);
    } catch {
      return [];
    }
    if (!text) return [];
    try {
      const parsed: unknown = JSON.parse(text);
      return Array.isArray(parsed) ? (parsed as PendingReservation[]) : [];
    } catch {
      return [];
    }
  };

  const write = (entries: PendingReservation[]) => {
    resolve().setItem(PENDING_RESERVATIONS_KEY, JSON.stringify(entries));
  };

  return {
    list: read,
    add(entry) {
      write([...read().filter((item) => item.reservationId !== entry.reservationId), entry]);
    },
    update(reservationId, patch) {
      const entries = read();
      if (!entries.some((item) => item.reservationId === reservationId)) return;
      write(entries.map((item) => (item.reservationId === reservationId ? { ...item, ...patch } : item)));
    },
    remove(reservationId) {
      write(read().filter((item) => item.reservationId !== reservationId));
    },
  };
}
