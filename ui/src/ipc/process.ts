import { invoke } from './core';

export async function restart(): Promise<void> {
  await invoke('plugin:process|restart', {});
}
