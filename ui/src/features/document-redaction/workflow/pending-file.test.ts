import { describe, expect, it } from 'vitest';
import { memoryStorage } from '../metering/fake-metering-client';
import { clearPendingFile, peekPendingFile, PENDING_FILE_KEY, stashPendingFile } from './pending-file';

describe('pending file stash', () => {
  it('stores only the path and the user, peeks for the same user without clearing', () => {
    const storage = memoryStorage();
    stashPendingFile('/home/kim/판결문.pdf', 'user-1', () => storage);
    expect(JSON.parse(storage.getItem(PENDING_FILE_KEY)!)).toEqual({ pdfPath: '/home/kim/판결문.pdf', userId: 'user-1' });
    expect(peekPendingFile('user-1', () => storage)).toBe('/home/kim/판결문.pdf');
    expect(peekPendingFile('user-1', () => storage)).toBe('/home/kim/판결문.pdf');
    clearPendingFile(() => storage);
    expect(peekPendingFile('user-1', () => storage)).toBeNull();
  });

  it.each([
    ['another user', JSON.stringify({ pdfPath: '/a.pdf', userId: 'user-2' })],
    ['text that is not JSON', '{'],
    ['a path that is not a string', JSON.stringify({ pdfPath: 7, userId: 'user-1' })],
    ['JSON null', 'null'],
  ])('restores nothing for %s', (_name, stored) => {
    const storage = memoryStorage({ [PENDING_FILE_KEY]: stored });
    expect(peekPendingFile('user-1', () => storage)).toBeNull();
  });

  it('ignores an unavailable or full storage', () => {
    const unavailable = () => {
      throw new DOMException('denied', 'SecurityError');
    };
    expect(() => stashPendingFile('/a.pdf', 'user-1', unavailable)).not.toThrow();
    expect(peekPendingFile('user-1', unavailable)).toBeNull();
    expect(() => clearPendingFile(unavailable)).not.toThrow();
    const full = memoryStorage();
    full.refuseWrites = new DOMException('full', 'QuotaExceededError');
    expect(() => stashPendingFile('/a.pdf', 'user-1', () => full)).not.toThrow();
  });
});
