// Account states shared by the tests of the sign-in gate and the owner pages.
import type { MeStateOrganization, MeStateResponse } from '@quorvantix/shared';

export const NETWORK_FAILED = { stage: 'auth', code: 'NETWORK_FAILED', message: 'error sending request', retryable: true };
export const NOT_AUTHENTICATED = {
  stage: 'auth',
  code: 'NOT_AUTHENTICATED',
  message: '세션이 없습니다. 다시 로그인하세요.',
  retryable: false,
};

export function organization(overrides: Partial<MeStateOrganization> = {}): MeStateOrganization {
  return {
    name: '법무법인 한빛',
    role: 'owner',
    seatsUsed: 2,
    entitlement: {
      status: 'active',
      planName: '법률사무소',
      seatLimit: 5,
      periodStart: '2025-03-05T12:00:00',
      periodEnd: '2025-04-04T12:00:00',
    },
    quotas: [
      { usageType: 'text_pdf', monthlyQuota: null, used: 12 },
      { usageType: 'ocr_pdf', monthlyQuota: 100, used: 85 },
    ],
    ...overrides,
  };
}

export function meState(org: MeStateOrganization | null = organization()): MeStateResponse {
  return { user: { id: 'user-1', email: 'kim@hanbit.kr', displayName: '김변호' }, organization: org };
}
