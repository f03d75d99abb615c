import { invoke, listen } from './core';

// The shell asks before it closes the window: the page answers every request, at once
// ("close" or "asking"), and once more after asking the user ("close" or "stay"). A request
// left unanswered for a few seconds closes the window all the same.
const CLOSE_REQUESTED = 'qv://close-requested';

export type CloseAnswer = 'close' | 'asking' | 'stay';

interface CloseRequestPayload {
  id?: unknown;
}

/** Subscribes to the window's close requests; resolves to the function that ends it. */
export function onCloseRequested(handler: (id: number) => void): Promise<() => void> {
  return listen<CloseRequestPayload | null>(CLOSE_REQUESTED, (payload) => {
    const id = payload?.id;
    if (typeof id === 'number' && Number.isInteger(id) && id >= 0) handler(id);
  });
}

/** Answers close request `id`; resolves whether the shell still waited for that answer. */
export function respondToClose(id: number, answer: CloseAnswer): Promise<boolean> {
  return invoke<boolean>('window_close_respond', { id, answer });
}
