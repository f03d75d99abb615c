import { describe, expect, it } from 'vitest';
import { canManageOrg, formatSeatUsage, orgSwitcherSubtitle, periodRow } from './org-display';

describe('org display helpers', () => {
  it('formats seat usage as used/limit', () => {
    expect(formatSeatUsage(1, 3)).toBe('1/3');
    expect(formatSeatUsage(0, 0)).toBe('0/0');
  });

  it('builds the switcher subtitle from plan name and seats', () => {
    const organization = {
      seatsUsed: 2,
      entitlement: { status: 'active', planName: '팀', seatLimit: 5, periodStart: '', periodEnd: '' },
    };
    expect(orgSwitcherSubtitle(organization)).toBe('팀 · 좌석 2/5');
  });

  it.each([
    ['owner', true],
    ['member', false],
    ['Owner', false],
    ['', false],
    [null, false],
  ])('canManageOrg(%s) is %s', (role, expected) => {
    expect(canManageOrg(role)).toBe(expected);
  });

  it('writes the period with the caller-supplied date format', () => {
    const row = periodRow({ periodStart: '2025-03-05T00:00:00Z', periodEnd: '2025-04-04T00:00:00Z' }, (d) => d.slice(0, 10));
    expect(row).toEqual({ label: '이용 기간', value: '2025-03-05 ~ 2025-04-04' });
  });
});
