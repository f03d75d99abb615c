import { useCallback, useEffect, useReducer, useState } from 'react';
import type { MeStateResponse } from '@quorvantix/shared';
import * as authIpc from '../../ipc/auth';
import { errorToMessage } from '../../lib/command-error';
import { resetEmbedLastShownPath } from '../content-embed/use-embed-viewport';
import { isOfflineError } from './boot-error';
import { useMountedRef } from '../../lib/use-mounted-ref';
import {
  BROWSER_SIGNIN_IDLE,
  BROWSER_SIGNIN_TIMEOUT_MS,
  reduceBrowserSignIn,
  resolveSignInCompletion,
  type BrowserSignInState,
  type SignInCompletionOutcome,
} from './browser-signin';

export type AuthPhase = 'restoring' | 'browser-signin' | 'signed-in' | 'offline';

export interface AuthSession {
  phase: AuthPhase;
  meState: MeStateResponse | null;
  pending: boolean;
  browserSignIn: BrowserSignInState;
  startBrowserSignIn: () => Promise<void>;
  cancelBrowserSignIn: () => Promise<void>;
  refreshMeState: () => Promise<void>;
  retry: () => Promise<void>;
  signOut: () => Promise<void>;
  updateDisplayName: (displayName: string) => Promise<void>;
}

interface AccountState {
  phase: AuthPhase;
  meState: MeStateResponse | null;
}

export type BootOutcome =
  | { phase: 'browser-signin'; meState: null }
  | { phase: 'signed-in'; meState: MeStateResponse };

/** Restore, then read the account state; rejections go to the caller. */
export async function computeBoot(): Promise<BootOutcome> {
  if (!(await authIpc.restoreSession())) return { phase: 'browser-signin', meState: null };
  return { phase: 'signed-in', meState: await authIpc.fetchMeState() };
}

function bootFailure(error: unknown): AccountState {
  return { phase: isOfflineError(error) ? 'offline' : 'browser-signin', meState: null };
}

const SIGNED_OUT: AccountState = { phase: 'browser-signin', meState: null };

export function useAuthSession(): AuthSession {
  const [account, setAccount] = useState<AccountState>({ phase: 'restoring', meState: null });
  const [pending, setPending] = useState(false);
  const [browserSignIn, dispatch] = useReducer(reduceBrowserSignIn, BROWSER_SIGNIN_IDLE);
  const mounted = useMountedRef();

  // Start-up: one restore; an outcome after unmount is dropped.
  useEffect(() => {
    let cancelled = false;
    computeBoot().then(
      (outcome) => {
        if (!cancelled) setAccount(outcome);
      },
      (error: unknown) => {
        if (!cancelled) setAccount(bootFailure(error));
      },
    );
    return () => {
      cancelled = true;
    };
  }, []);

  // Shell events of the browser sign-in, for the life of the hook.
  useEffect(() => {
    let active = true;
    const applyCompletion = (outcome: SignInCompletionOutcome) => {
      if (outcome.kind === 'signed-in') {
        setAccount({ phase: 'signed-in', meState: outcome.meState });
        dispatch({ type: 'cancel' });
      } else if (outcome.kind === 'offline') {
        setAccount({ phase: 'offline', meState: null });
        dispatch({ type: 'cancel' });
      } else {
        dispatch({ type: 'exchange-failed', message: outcome.message });
      }
    };
    const subscriptions = [
      authIpc.onBrowserSignInComplete(() => {
        if (!active) return;
        dispatch({ type: 'complete' });
        void resolveSignInCompletion(authIpc.fetchMeState).then((outcome) => {
          if (active) applyCompletion(outcome);
        });
      }),
      authIpc.onBrowserSignInError((payload) => {
        if (active) dispatch({ type: 'exchange-failed', message: errorToMessage(payload) });
      }),
    ];
    return () => {
      active = false;
      for (const subscription of subscriptions) {
        subscription.then(
          (unlisten) => unlisten(),
          () => {},
        );
      }
    };
  }, []);

  // The time limit runs only while the screen waits for the browser.
  const waiting = browserSignIn.status === 'waiting';
  useEffect(() => {
    if (!waiting) return;
    const timer = setTimeout(() => {
      authIpc.clearPendingSignIn().catch((error: unknown) => {
        console.warn('타임아웃 pending 폐기 실패(무시하고 진행):', error);
      });
      dispatch({ type: 'timeout' });
    }, BROWSER_SIGNIN_TIMEOUT_MS);
    return () => clearTimeout(timer);
  }, [waiting]);

  const startBrowserSignIn = useCallback(async () => {
    dispatch({ type: 'start' });
    try {
      await authIpc.startBrowserSignIn();
    } catch (error) {
      if (mounted.current) dispatch({ type: 'start-failed', message: errorToMessage(error) });
    }
  }, []);

  const cancelBrowserSignIn = useCallback(async () => {
    try {
      await authIpc.clearPendingSignIn();
    } catch (error) {
      console.warn('pending sign-in 폐기 실패(무시하고 진행):', error);
    }
    if (mounted.current) dispatch({ type: 'cancel' });
  }, []);

  const retry = useCallback(async () => {
    setPending(true);
    try {
      const outcome = await computeBoot();
      if (mounted.current) setAccount(outcome);
    } catch (error) {
      if (mounted.current) setAccount(bootFailure(error));
    } finally {
      if (mounted.current) setPending(false);
    }
  }, []);

  const refreshMeState = useCallback(async () => {
    try {
      const meState = await authIpc.fetchMeState();
      // A sign-out during the read wins: the state is kept only while signed in.
      if (mounted.current) setAccount((prev) => (prev.phase === 'signed-in' ? { ...prev, meState } : prev));
    } catch (error) {
      console.warn('/me/state 재조회 실패(다음 주기 재시도):', error);
    }
  }, []);

  const updateDisplayName = useCallback(async (displayName: string) => {
    const user = await authIpc.updateDisplayName(displayName);
    if (!mounted.current) return;
    setAccount((prev) => (prev.meState ? { ...prev, meState: { ...prev.meState, user } } : prev));
  }, []);

  const signOut = useCallback(async () => {
    try {
      await authIpc.signOut();
    } finally {
      // The shell closed the child web view, so the next embed must carry its path.
      resetEmbedLastShownPath();
      if (mounted.current) {
        setAccount(SIGNED_OUT);
        dispatch({ type: 'cancel' });
      }
    }
  }, []);

  return {
    phase: account.phase,
    meState: account.meState,
    pending,
    browserSignIn,
    startBrowserSignIn,
    cancelBrowserSignIn,
    refreshMeState,
    retry,
    signOut,
    updateDisplayName,
  };
}
