import type { MeteringClient } from './client';
import { RELEASE_REASON_INTERRUPTED, sendSettlement } from './metered-processing';
import type { PendingSettle } from './pending-reservations';

/**
 * Settles every reservation queued when it starts, one at a time: the recorded settlement
 * with its own requestId, or a release as "session_interrupted" for a run cut short.
 * "NETWORK_FAILED" and "NOT_AUTHENTICATED" leave an entry for the next recovery.
 */
export async function recoverPendingReservations(client: MeteringClient): Promise<void> {
  const entries = client.store.list();
  for (const entry of entries) {
    try {
      let pending: PendingSettle;
      if (entry.settle) {
        pending = entry.settle;
      } else {
        pending = { kind: 'release', requestId: client.newId(), reason: RELEASE_REASON_INTERRUPTED };
        const recorded = pending;
        try {
          client.store.update(entry.reservationId, { settle: recorded });
        } catch (error) {
          // Sent anyway: a later retry then carries a new requestId, which the backend refuses as settled.
          console.warn('미결 예약 기록 실패:', error);
        }
      }
      await sendSettlement(client, entry.reservationId, pending);
    } catch (error) {
      console.warn('미결 예약 회수 실패(다음 기동에 재시도):', error);
    }
  }
}
