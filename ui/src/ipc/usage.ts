import type {
  UsageConfirmRequest,
  UsageConfirmResponse,
  UsageReleaseRequest,
  UsageReleaseResponse,
  UsageReserveRequest,
  UsageReserveResponse,
} from '@quorvantix/shared';
import { invoke } from './core';

export function reserveUsage(body: UsageReserveRequest): Promise<UsageReserveResponse> {
  return invoke<UsageReserveResponse>('usage_reserve', { body });
}

export function confirmUsage(body: UsageConfirmRequest): Promise<UsageConfirmResponse> {
  return invoke<UsageConfirmResponse>('usage_confirm', { body });
}

export function releaseUsage(body: UsageReleaseRequest): Promise<UsageReleaseResponse> {
  return invoke<UsageReleaseResponse>('usage_release', { body });
}
