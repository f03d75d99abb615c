import type { MeStateEntitlement, MeStateOrganization } from './types';

export function formatSeatUsage(seatsUsed: number, seatLimit: number): string {
  return `${seatsUsed}/${seatLimit}`;
}

export function orgSwitcherSubtitle(organization: Pick<MeStateOrganization, 'seatsUsed' | 'entitlement'>): string {
  const { planName, seatLimit } = organization.entitlement;
  return `${planName} · 좌석 ${formatSeatUsage(organization.seatsUsed, seatLimit)}`;
}

export function canManageOrg(role: string | null | undefined): boolean {
  return role === 'owner';
}

export interface PeriodRow {
  label: string;
  value: string;
}

export function periodRow(
  entitlement: Pick<MeStateEntitlement, 'periodStart' | 'periodEnd'>,
  formatDate: (dateTime: string) => string,
): PeriodRow {
  return {
    label: '이용 기간',
    value: `${formatDate(entitlement.periodStart)} ~ ${formatDate(entitlement.periodEnd)}`,
  };
}
