import { useCallback, useEffect, useState } from 'react';
import { baseProvisionStatus, retryBaseProvision, type BaseProvisionStatus } from '../../ipc/base-provision';
import { isProvisioning } from './progress';
import { useMountedRef } from '../../lib/use-mounted-ref';

export const POLL_INTERVAL_MS = 500;

const RETRY_STARTED: BaseProvisionStatus = { phase: 'downloading', downloaded: 0, total: null };

export interface BaseProvision {
  status: BaseProvisionStatus;
  retry: () => Promise<void>;
}

/** Polls the shell's provisioning status while a provisioning phase is shown; each user polls on its own. */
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
          // Resting phases (idle, ready, failed) end the poll until a retry or a remount.
          if (isProvisioning(next)) timer = setTimeout(poll, POLL_INTERVAL_MS);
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
