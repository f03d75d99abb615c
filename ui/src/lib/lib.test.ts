import { afterEach, describe, expect, it, vi } from 'vitest';
import { writeTextToClipboard } from './clipboard';
import { errorToMessage } from './command-error';
import { cn, type ClassValue } from './utils';

describe('errorToMessage', () => {
  class Coded {
    get message() {
      return 'inherited';
    }
  }
  it.each([
    ['an AppError rejection', { stage: 'auth', code: 'NETWORK_FAILED', message: '네트워크 오류', retryable: true }, '네트워크 오류'],
    ['a framework string rejection', 'Command x not found', 'Command x not found'],
    ['null', null, 'null'],
    ['undefined', undefined, 'undefined'],
    ['an object without message', { code: 'X' }, '[object Object]'],
    ['an Error', new Error('boom'), 'boom'],
    ['an inherited message', new Coded(), 'inherited'],
    ['a non-string message', { message: 42 }, '42'],
    ['a number', 7, '7'],
  ])('gives the text of %s', (_case, error, text) => {
    expect(errorToMessage(error)).toBe(text);
  });
});

describe('cn', () => {
  it.each<[ClassValue[], string]>([
    [['a', 'b'], 'a b'],
    [['a', 0, 1], 'a 0 1'],
    [['a', ['b', ['c', null]], undefined], 'a b c'],
    [[{ on: true, off: false, maybe: 'yes', nope: '' }], 'on maybe'],
    [[false, null, undefined, '', 'x'], 'x'],
    [[], ''],
  ])('%j -> %j', (values, expected) => {
    expect(cn(...values)).toBe(expected);
  });
});

describe('writeTextToClipboard', () => {
  const original = Object.getOwnPropertyDescriptor(navigator, 'clipboard');
  afterEach(() => {
    if (original) Object.defineProperty(navigator, 'clipboard', original);
    else delete (navigator as { clipboard?: unknown }).clipboard;
  });

  function stubClipboard(writeText: (text: string) => Promise<void>) {
    Object.defineProperty(navigator, 'clipboard', { value: { writeText }, configurable: true });
  }

  it('writes through the web clipboard', async () => {
    const writeText = vi.fn(() => Promise.resolve());
    stubClipboard(writeText);
    await writeTextToClipboard('billing@example.com');
    expect(writeText).toHaveBeenCalledWith('billing@example.com');
  });

  it('rejects when the clipboard refuses', async () => {
    stubClipboard(() => Promise.reject(new DOMException('denied', 'NotAllowedError')));
    await expect(writeTextToClipboard('x')).rejects.toThrow('denied');
  });
});
