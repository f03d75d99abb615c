// The only module that touches the shell's injected bridge. Everything else goes
// through the thin per-command-group wrappers next to this file.

export interface BridgeEvent<T = unknown> {
  event: string;
  payload: T;
}

export interface QvBridge {
  invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: (event: BridgeEvent) => void): Promise<() => void>;
  convertFileSrc(path: string): string;
}

declare global {
  interface Window {
    __QV_IPC__?: QvBridge;
  }
}

function bridge(): QvBridge {
  const found = typeof window === 'undefined' ? undefined : window.__QV_IPC__;
  if (!found) {
    // Outside the desktop shell (plain browser, dev server without the shell).
    throw new Error('__QV_IPC__ bridge is not available');
  }
  return found;
}

/** Calls a shell command; rejects with the shell's rejection value unchanged. */
export async function invoke<T>(cmd: string, args?: Record<string, unknown>): Promise<T> {
  const ipc = bridge();
  return (await (args === undefined ? ipc.invoke(cmd) : ipc.invoke(cmd, args))) as T;
}

/** Subscribes to a shell event; the handler gets the payload only. */
export function listen<T>(event: string, handler: (payload: T) => void): Promise<() => void> {
  let ipc: QvBridge;
  try {
    ipc = bridge();
  } catch (error) {
    return Promise.reject(error);
  }
  return ipc.listen(event, (message) => handler(message.payload as T));
}

/** URL under which the shell's asset protocol serves a local file. */
export function convertFileSrc(path: string): string {
  return bridge().convertFileSrc(path);
}
