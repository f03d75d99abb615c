import { describe, expect, it } from 'vitest';
import { renderHook } from '@testing-library/react';
import { isEmbedNavKey, useSession } from './session-context';

describe('isEmbedNavKey', () => {
  it.each([
    ['content-write', true],
    ['archive', true],
    ['contents', true],
    ['profile', true],
    ['redaction', false],
    ['management', false],
    ['members', false],
    ['', false],
  ])('%s -> %s', (view, expected) => {
    expect(isEmbedNavKey(view)).toBe(expected);
  });
});

describe('useSession', () => {
  it('throws outside the provider', () => {
    expect(() => renderHook(() => useSession())).toThrow('useSession은 SessionProvider 안에서만 사용할 수 있습니다');
  });
});
