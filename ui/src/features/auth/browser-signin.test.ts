import { describe, expect, it } from 'vitest';
import type { MeStateResponse } from '@quorvantix/shared';
import {
  BROWSER_SIGNIN_IDLE,
  BROWSER_SIGNIN_TIMEOUT_MESSAGE,
  reduceBrowserSignIn,
  resolveSignInCompletion,
  type BrowserSignInAction,
  type BrowserSignInState,
} from './browser-signin';

const waiting: BrowserSignInState = { status: 'waiting', error: null };
const failed: BrowserSignInState = { status: 'error', error: '이전 오류' };
const completing: BrowserSignInState = { status: 'completing', error: null };

describe('reduceBrowserSignIn', () => {
  it.each<[string, BrowserSignInState, BrowserSignInAction, BrowserSignInState]>([
    ['start from idle', BROWSER_SIGNIN_IDLE, { type: 'start' }, { status: 'waiting', error: null }],
    ['start clears an error', failed, { type: 'start' }, { status: 'waiting', error: null }],
    ['start-failed', waiting, { type: 'start-failed', message: '시작 실패' }, { status: 'error', error: '시작 실패' }],
    ['complete from waiting', waiting, { type: 'complete' }, completing],
    ['complete after cancel (idle)', BROWSER_SIGNIN_IDLE, { type: 'complete' }, completing],
    ['complete after timeout', { status: 'error', error: BROWSER_SIGNIN_TIMEOUT_MESSAGE }, { type: 'complete' }, completing],
    ['exchange-failed', completing, { type: 'exchange-failed', message: '교환 실패' }, { status: 'error', error: '교환 실패' }],
    ['timeout', waiting, { type: 'timeout' }, { status: 'error', error: BROWSER_SIGNIN_TIMEOUT_MESSAGE }],
    ['cancel', failed, { type: 'cancel' }, BROWSER_SIGNIN_IDLE],
  ])('%s', (_name, state, action, expected) => {
    expect(reduceBrowserSignIn(state, action)).toEqual(expected);
  });

  it('leaves the state unchanged for an unknown action', () => {
    const unknown = { type: 'bogus' } as unknown as BrowserSignInAction;
    expect(reduceBrowserSignIn(waiting, unknown)).toBe(waiting);
  });
});

describe('resolveSignInCompletion', () => {
  const meState: MeStateResponse = { user: { id: 'u1', email: 'a@b.kr', displayName: null }, organization: null };

  it('gives signed-in with the fetched state', async () => {
    await expect(resolveSignInCompletion(() => Promise.resolve(meState))).resolves.toEqual({ kind: 'signed-in', meState });
  });

  it.each([
    [{ stage: 'auth', code: 'NETWORK_FAILED', message: 'offline', retryable: true }, { kind: 'offline' }],
    [{ stage: 'auth', code: 'NOT_AUTHENTICATED', message: '세션이 없습니다. 다시 로그인하세요.', retryable: false },
      { kind: 'error', message: '세션이 없습니다. 다시 로그인하세요.' }],
    ['Command auth_me_state not found', { kind: 'error', message: 'Command auth_me_state not found' }],
  ])('maps the rejection %j', async (rejection, expected) => {
    await expect(resolveSignInCompletion(() => Promise.reject(rejection))).resolves.toEqual(expected);
  });
});
