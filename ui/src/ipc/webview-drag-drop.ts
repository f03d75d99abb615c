import { listen } from './core';

// Files dragged in from other programs never reach the page's own drop events: the shell
// takes them natively and reports their real paths on these events.
const DRAG_ENTER = 'qv://drag-enter';
const DRAG_OVER = 'qv://drag-over';
const DRAG_LEAVE = 'qv://drag-leave';
const DRAG_DROP = 'qv://drag-drop';

export type WebviewFileDropEvent = { type: 'hover' } | { type: 'leave' } | { type: 'drop'; paths: string[] };

interface NativeDragPayload {
  paths?: unknown;
}

function pathsOf(payload: unknown): string[] {
  const paths = (payload as NativeDragPayload | null)?.paths;
  return Array.isArray(paths) ? paths.filter((path): path is string => typeof path === 'string') : [];
}

/** Subscribes to native file drags on the window; resolves to the function that ends it. */
export async function onWebviewFileDrop(handler: (event: WebviewFileDropEvent) => void): Promise<() => void> {
  const unlisteners: (() => void)[] = [];
  const stop = () => {
    for (const unlisten of unlisteners.splice(0)) unlisten();
  };
  try {
    unlisteners.push(await listen(DRAG_ENTER, () => handler({ type: 'hover' })));
    unlisteners.push(await listen(DRAG_OVER, () => handler({ type: 'hover' })));
    unlisteners.push(await listen(DRAG_LEAVE, () => handler({ type: 'leave' })));
    unlisteners.push(await listen(DRAG_DROP, (payload) => handler({ type: 'drop', paths: pathsOf(payload) })));
  } catch (error) {
    stop();
    throw error;
  }
  return stop;
}
