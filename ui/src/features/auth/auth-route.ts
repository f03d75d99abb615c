import type { MeStateResponse } from '@quorvantix/shared';

export type AuthRoute =
  | { kind: 'onboarding' }
  | { kind: 'access-denied'; reason: 'disabled' }
  | { kind: 'management' }
  | { kind: 'app' };

export function resolveAuthRoute(meState: MeStateResponse): AuthRoute {
  const organization = meState.organization;
  if (organization === null) return { kind: 'onboarding' };
  if (organization.entitlement.status === 'disabled') return { kind: 'access-denied', reason: 'disabled' };
  if (organization.role === 'owner') return { kind: 'management' };
  return { kind: 'app' };
}
