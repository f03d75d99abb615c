import { invoke } from './core';

export type BaseProvisionStatus =
  | { phase: 'idle' }
  | { phase: 'downloading'; downloaded: number; total: number | null }
  | { phase: 'verifying' }
  | { phase: 'extracting' }
  | { phase: 'ready' }
  | { phase: 'failed'; code: string; message: string; retryable: boolean };

export type BaseProvisionPhase = BaseProvisionStatus['phase'];

export function baseProvisionStatus(): Promise<BaseProvisionStatus> {
  return invoke<BaseProvisionStatus>('base_provision_status');
}

export async function retryBaseProvision(): Promise<void> {
  await invoke<null>('retry_base_provision');
}

