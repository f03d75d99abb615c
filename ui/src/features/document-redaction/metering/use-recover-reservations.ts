import { useEffect } from 'react';
import { createMeteringClient } from './client';
import { recoverPendingReservations } from './recover-reservations';

/** Settles the reservations left pending, once per mount of the signed-in shell, in the background. */
export function useRecoverPendingReservations(): void {
  useEffect(() => {
    void recoverPendingReservations(createMeteringClient()).catch((error: unknown) => {
      console.warn('미결 예약 회수 실패(다음 기동에 재시도):', error);
    });
  }, []);
}
