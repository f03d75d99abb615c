import { describe, expect, it } from 'vitest';
import { isOfflineError } from './boot-error';

describe('isOfflineError', () => {
  it.each([
    [{ stage: 'auth', code: 'NETWORK_FAILED', message: 'x', retryable: true }, true],
    [{ code: 'NETWORK_FAILED' }, true],
    [{ stage: 'auth', code: 'AUTH_FAILED', message: 'x', retryable: false }, false],
    [{ message: 'NETWORK_FAILED' }, false],
    ['NETWORK_FAILED', false],
    [null, false],
    [undefined, false],
  ])('%j -> %s', (error, expected) => {
    expect(isOfflineError(error)).toBe(expected);
  });
});
