import type { PublicPlansResponse } from '@quorvantix/shared';
import { invoke } from './core';

export function fetchPublicPlans(): Promise<PublicPlansResponse> {
  return invoke<PublicPlansResponse>('plans_list');
}
