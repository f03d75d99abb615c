import { invoke } from './core';
import { restart } from './process';

/** A newer signed release found in the release manifest. */
export interface Update {
  /** Handle of the update held by the shell. */
  rid: number;
  currentVersion: string;
  version: string;
  date?: string;
  body?: string;
  rawJson: Record<string, unknown>;
}

export function checkForUpdate(): Promise<Update | null> {
  return invoke<Update | null>('plugin:updater|check', {});
}

export async function downloadUpdate(update: Update): Promise<void> {
  await invoke('plugin:updater|download', { rid: update.rid });
}

/** Installs a downloaded release and relaunches the program. */
export async function installAndRestart(update: Update): Promise<void> {
  await invoke('plugin:updater|install', { rid: update.rid });
  await restart();
}
