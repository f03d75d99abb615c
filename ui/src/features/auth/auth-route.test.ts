import { describe, expect, it } from 'vitest';
import type { MeStateOrganization, MeStateResponse } from '@quorvantix/shared';
import { resolveAuthRoute, type AuthRoute } from './auth-route';

function state(organization: Partial<MeStateOrganization> | null, status = 'active'): MeStateResponse {
  return {
    user: { id: 'u1', email: 'kim@law.kr', displayName: '김변호' },
    organization:
      organization === null
        ? null
        : {
            name: '법무법인',
            role: 'member',
            seatsUsed: 1,
            quotas: [],
            entitlement: { status, planName: '개인', seatLimit: 1, periodStart: '2025-03-01', periodEnd: '2025-04-01' },
            ...organization,
          },
  };
}

describe('resolveAuthRoute', () => {
  it.each<[string, MeStateResponse, AuthRoute]>([
    ['no organisation', state(null), { kind: 'onboarding' }],
    ['disabled owner', state({ role: 'owner' }, 'disabled'), { kind: 'access-denied', reason: 'disabled' }],
    ['disabled member', state({ role: 'member' }, 'disabled'), { kind: 'access-denied', reason: 'disabled' }],
    ['active owner', state({ role: 'owner' }), { kind: 'management' }],
    ['active member', state({ role: 'member' }), { kind: 'app' }],
    ['unknown role', state({ role: 'admin' }), { kind: 'app' }],
  ])('%s', (_name, meState, expected) => {
    expect(resolveAuthRoute(meState)).toEqual(expected);
  });
});
