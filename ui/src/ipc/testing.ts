// Test double for the shell bridge: answers commands from a handler map,
// records every call and lets a test emit events to registered listeners.
import type { BridgeEvent, QvBridge } from './core';

export type FakeHandler = (args: Record<string, unknown> | undefined) => unknown;

export interface FakeCall {
  cmd: string;
  args: Record<string, unknown> | undefined;
}

export interface FakeBridge {
  /** Every invoke in order, including rejected ones. */
  calls: FakeCall[];
  /** Calls of one command. */
  callsOf(cmd: string): FakeCall[];
  /** Replaces or adds a command handler. */
  setHandler(cmd: string, handler: FakeHandler): void;
  /** Delivers an event to every current listener of that name. */
  emit(event: string, payload: unknown): void;
  /** Number of live listeners of an event. */
  listenerCount(event: string): number;
  /** Removes the fake from window. */
  uninstall(): void;
}

export function installFakeBridge(
  handlers: Record<string, FakeHandler> = {},
  options: { convertFileSrc?: (path: string) => string } = {},
): FakeBridge {
  const table = new Map<string, FakeHandler>(Object.entries(handlers));
  const listeners = new Map<string, Set<(event: BridgeEvent) => void>>();
  const calls: FakeCall[] = [];

  const ipc: QvBridge = {
    invoke(cmd, args) {
      calls.push({ cmd, args });
      const handler = table.get(cmd);
      if (!handler) return Promise.reject(`Command ${cmd} not found`);
      try {
        return Promise.resolve(handler(args)).then((value) => (value === undefined ? null : value));
      } catch (rejection) {
        return Promise.reject(rejection);
      }
    },
    listen(event, handler) {
      let set = listeners.get(event);
      if (!set) {
        set = new Set();
        listeners.set(event, set);
      }
      set.add(handler);
      return Promise.resolve(() => {
        listeners.get(event)?.delete(handler);
      });
    },
    convertFileSrc: options.convertFileSrc ?? ((path) => `http://asset.localhost/${encodeURIComponent(path)}`),
  };

  window.__QV_IPC__ = ipc;

  return {
    calls,
    callsOf: (cmd) => calls.filter((call) => call.cmd === cmd),
    setHandler: (cmd, handler) => {
      table.set(cmd, handler);
    },
    emit(event, payload) {
      for (const handler of [...(listeners.get(event) ?? [])]) handler({ event, payload });
    },
    listenerCount: (event) => listeners.get(event)?.size ?? 0,
    uninstall() {
      if (window.__QV_IPC__ === ipc) delete window.__QV_IPC__;
    },
  };
}
