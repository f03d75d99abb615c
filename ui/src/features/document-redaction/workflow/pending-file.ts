// The chosen PDF kept across a re-login (the "로그인하기" action of a signed-out block).
// Session storage: it lives for this run of the program only. Only the path is stored.

export const PENDING_FILE_KEY = 'quorvantix.deid.pending-file';

export interface StoredPendingFile {
  pdfPath: string;
  userId: string;
}

type SessionStorageLike = Pick<Storage, 'getItem' | 'setItem' | 'removeItem'>;

function sessionStore(): SessionStorageLike {
  return window.sessionStorage;
}

/** Storage failures are ignored: the user then starts from the empty upload screen. */
export function stashPendingFile(pdfPath: string, userId: string, storage: () => SessionStorageLike = sessionStore): void {
  try {
    const value: StoredPendingFile = { pdfPath, userId };
    storage().setItem(PENDING_FILE_KEY, JSON.stringify(value));
  } catch {
    // Nothing to restore after the next sign-in.
  }
}

/** The stashed path when it belongs to this user; it is not cleared here. */
export function peekPendingFile(userId: string, storage: () => SessionStorageLike = sessionStore): string | null {
  try {
    const text = storage().getItem(PENDING_FILE_KEY);
    if (!text) return null;
    const parsed: unknown = JSON.parse(text);
    if (typeof parsed !== 'object' || parsed === null) return null;
    const { pdfPath, userId: owner } = parsed as Record<string, unknown>;
    return typeof pdfPath === 'string' && owner === userId ? pdfPath : null;
  } catch {
    return null;
  }
}

export function clearPendingFile(storage: () => SessionStorageLike = sessionStore): void {
  try {
    storage().removeItem(PENDING_FILE_KEY);
  } catch {
    // Unavailable storage holds nothing to clear.
  }
}
