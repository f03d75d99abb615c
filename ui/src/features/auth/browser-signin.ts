import type { MeStateResponse } from '@quorvantix/shared';
import { errorToMessage } from '../../lib/command-error';
import { isOfflineError } from './boot-error';

export type BrowserSignInStatus = 'idle' | 'waiting' | 'completing' | 'error';

export interface BrowserSignInState {
  status: BrowserSignInStatus;
  error: string | null;
}

export type BrowserSignInAction =
  | { type: 'start' }
  | { type: 'start-failed'; message: string }
  | { type: 'complete' }
  | { type: 'exchange-failed'; message: string }
  | { type: 'timeout' }
  | { type: 'cancel' };

export const BROWSER_SIGNIN_IDLE: BrowserSignInState = { status: 'idle', error: null };

export const BROWSER_SIGNIN_TIMEOUT_MS = 300_000;
export const BROWSER_SIGNIN_TIMEOUT_MESSAGE = '로그인 대기 시간이 초과되었습니다. 다시 시도해 주세요.';

export function reduceBrowserSignIn(
  state: BrowserSignInState,
  action: BrowserSignInAction,
): BrowserSignInState {
  switch (action.type) {
    case 'start':
      return { status: 'waiting', error: null };
    case 'start-failed':
    case 'exchange-failed':
      return { status: 'error', error: action.message };
    // The complete event means the shell already stored a session, so it wins
    // even after a cancel or a time-out.
    case 'complete':
      return { status: 'completing', error: null };
    case 'timeout':
      return { status: 'error', error: BROWSER_SIGNIN_TIMEOUT_MESSAGE };
    case 'cancel':
      return BROWSER_SIGNIN_IDLE;
    default:
      return state;
  }
}

export type SignInCompletionOutcome =
  | { kind: 'signed-in'; meState: MeStateResponse }
  | { kind: 'offline' }
  | { kind: 'error'; message: string };

export async function resolveSignInCompletion(
  fetchMeState: () => Promise<MeStateResponse>,
): Promise<SignInCompletionOutcome> {
  try {
    return { kind: 'signed-in', meState: await fetchMeState() };
  } catch (error) {
    if (isOfflineError(error)) return { kind: 'offline' };
    return { kind: 'error', message: errorToMessage(error) };
  }
}
