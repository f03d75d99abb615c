import { useEffect, useRef } from 'react';
import { toast } from 'sonner';
import { checkForUpdate, downloadUpdate, installAndRestart } from '../../ipc/updater';
import { useLeaveGuard } from '../leave-guard';

/**
 * Checks for a newer release once, downloads it in the background and then offers
 * a restart in a lasting toast. Failures only reach the console: an update must
 * never get in the way of work. The restart ends a review like closing the window does,
 * so it asks first.
 */
export function useAppUpdate(): void {
  const { confirmLeave } = useLeaveGuard();
  const confirmLeaveRef = useRef(confirmLeave);
  confirmLeaveRef.current = confirmLeave;
  useEffect(() => {
    let cancelled = false;
    void (async () => {
      try {
        const update = await checkForUpdate();
        if (!update || cancelled) return;
        await downloadUpdate(update);
        if (cancelled) return;
        toast('업데이트가 준비되었습니다', {
          description: `버전 ${update.version} · 재시작하면 적용됩니다.`,
          duration: Number.POSITIVE_INFINITY,
          closeButton: true,
          action: {
            label: '지금 재시작',
            onClick: (event) => {
              // The prompt stays until the restart happens: "취소" in the question keeps it.
              event.preventDefault();
              void confirmLeaveRef.current('close').then((confirmed) => {
                if (confirmed) return installAndRestart(update);
              });
            },
          },
        });
      } catch (error) {
        console.warn('[app-update] 업데이트 확인 실패(무시):', error);
      }
    })();
    return () => {
      cancelled = true;
    };
  }, []);
}
