import { useCallback, useEffect, useState } from 'react';
import { baseProvisionStatus, retryBaseProvision, type BaseProvisionStatus } from '../../ipc/base-provision';
import { isProvisioning } from './progress';
import { useMountedRef } from '../../lib/use-mounted-ref';

export const POLL_INTERVAL_MS = 500;
/** While the workspace is shown (idle, ready): a dead engine that cannot be started again turns the status to failed. */
export const WATCH_INTERVAL_MS = 2000;

const RETRY_STARTED: BaseProvisionStatus = { phase: 'downloading', downloaded: 0, total: null };

export interface BaseProvision {
  status: BaseProvisionStatus;
  retry: () => Promise<void>;
}

/**
 * Polls the shell's provisioning status: every 500 ms while a provisioning phase is shown, every 2 s while
 * idle or ready (the engine is launched after the base is ready and relaunched when it dies, either of which
 * may fail), and not at all after a failure until a retry or a remount. Each user polls on its own.
 */
export function useBaseProvision(): BaseProvision {
  const [status, setStatus] = useState<BaseProvisionStatus>({ phase: 'idle' });
  const [cycle, setCycle] = useState(0);
  const mounted = useMountedRef();

  useEffect(() => {
    let cancelled = false;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const poll = () => {
      baseProvisionStatus().then(
        (next) => {
          if (cancelled) return;
          setStatus(next);
          // A failure ends the poll until a retry or a remount.
          if (next.phase !== 'failed') timer = setTimeout(poll, isProvisioning(next) ? POLL_INTERVAL_MS : WATCH_INTERVAL_MS);
        },
        () => {
          if (!cancelled) timer = setTimeout(poll, POLL_INTERVAL_MS);
        },
      );
    };
    poll();
    return () => {
      cancelled = true;
      clearTimeout(timer);
    };
  }, [cycle]);

  const retry = useCallback(async () => {
    setStatus(RETRY_STARTED);
    try {
      await retryBaseProvision();
    } catch {
      // The poll that follows shows the real status.
    }
    if (mounted.current) setCycle((value) => value + 1);
  }, []);

  return { status, retry };
}
