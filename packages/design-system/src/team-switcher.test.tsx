import { render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it, vi } from 'vitest';
import { SideNav } from './components/side-nav';
import { TeamSwitcher, type TeamSwitcherProps } from './team-switcher';

function setup(overrides: Partial<TeamSwitcherProps> = {}) {
  const props: TeamSwitcherProps = {
    orgName: '한빛 법률사무소',
    subtitle: '팀 · 좌석 2/5',
    isOwner: true,
    email: 'kim@example.com',
    displayName: '김변호',
    onManage: vi.fn(),
    onEditName: vi.fn(),
    onSignOut: vi.fn(),
    ...overrides,
  };
  render(<TeamSwitcher {...props} />);
  return { props, user: userEvent.setup() };
}

async function openMenu(user: ReturnType<typeof userEvent.setup>) {
  await user.click(screen.getByRole('button', { name: '조직 전환 및 계정 메뉴' }));
  return screen.getByRole('dialog', { name: '조직 및 계정' });
}

/** Visible row texts of the menu, in order, with dividers as "—". */
function menuRows(menu: HTMLElement): string[] {
  return Array.from(menu.children).map((row) =>
    row.getAttribute('role') === 'separator' || row.classList.contains('qv-divider')
      ? '—'
      : (row.querySelector('.qv-list-item__label')?.textContent ?? ''),
  );
}

describe('TeamSwitcher', () => {
  it('lists the owner menu in order', async () => {
    const { user } = setup();
    const menu = await openMenu(user);
    expect(menuRows(menu)).toEqual([
      '한빛 법률사무소',
      '조직 전환·추가 (준비 중)',
      '—',
      '관리 홈',
      '멤버 초대 (준비 중)',
      '—',
      '김변호',
      '로그아웃',
    ]);
    expect(within(menu).getByRole('button', { name: /조직 전환·추가/ })).toBeDisabled();
    expect(within(menu).getByRole('button', { name: /멤버 초대/ })).toBeDisabled();
    expect(within(menu).getByText('kim@example.com')).toBeInTheDocument();
  });

  it.each([
    ['a member', { isOwner: false }],
    ['an owner without a manage callback', { onManage: undefined }],
  ])('hides the owner entries and their divider for %s', async (_who, overrides) => {
    const { user } = setup(overrides);
    const menu = await openMenu(user);
    expect(menuRows(menu)).toEqual(['한빛 법률사무소', '조직 전환·추가 (준비 중)', '—', '김변호', '로그아웃']);
  });

  it.each([
    ['   ', 'kim@example.com'],
    [null, 'kim@example.com'],
    ['  이 변호  ', '이 변호'],
  ])('labels the account row for display name %j', async (displayName, label) => {
    const { user } = setup({ displayName });
    const menu = await openMenu(user);
    const rows = menuRows(menu);
    expect(rows[rows.length - 2]).toBe(label);
    // The e-mail shows once: as the label, or as the description beside a real name.
    expect(within(menu).getAllByText('kim@example.com')).toHaveLength(1);
    const descriptions = Array.from(menu.querySelectorAll('.qv-list-item__description'), (node) => node.textContent);
    expect(descriptions).toEqual(label === 'kim@example.com' ? ['팀 · 좌석 2/5'] : ['팀 · 좌석 2/5', 'kim@example.com']);
  });

  it.each([
    ['관리 홈', 'onManage'],
    ['김변호', 'onEditName'],
    ['로그아웃', 'onSignOut'],
  ] as const)('"%s" runs %s and closes the menu', async (name, callback) => {
    const { props, user } = setup();
    const menu = await openMenu(user);
    await user.click(within(menu).getByRole('button', { name: new RegExp(name) }));
    expect(props[callback]).toHaveBeenCalledTimes(1);
    expect(screen.queryByRole('dialog', { name: '조직 및 계정' })).not.toBeInTheDocument();
  });

  it('leaves the account row inert without an edit callback', async () => {
    const { user } = setup({ onEditName: undefined });
    const menu = await openMenu(user);
    expect(within(menu).queryByRole('button', { name: /김변호/ })).not.toBeInTheDocument();
    await user.click(within(menu).getByText('김변호'));
    expect(screen.getByRole('dialog', { name: '조직 및 계정' })).toBeInTheDocument();
    expect(menu.querySelector('.lucide-pencil')).toBeNull();
  });

  it('closes on Escape and keeps focus usable from the keyboard', async () => {
    const { user } = setup();
    screen.getByRole('button', { name: '조직 전환 및 계정 메뉴' }).focus();
    await user.keyboard('{Enter}');
    expect(screen.getByRole('dialog', { name: '조직 및 계정' })).toBeInTheDocument();
    await user.keyboard('{Escape}');
    expect(screen.queryByRole('dialog', { name: '조직 및 계정' })).not.toBeInTheDocument();
  });

  it('shows only the avatar in a collapsed side bar', () => {
    render(
      <SideNav defaultCollapsed storage={null}>
        <TeamSwitcher orgName="한빛" subtitle="팀 · 좌석 1/3" isOwner email="a@b.c" displayName={null} onSignOut={() => {}} />
      </SideNav>,
    );
    const trigger = screen.getByRole('button', { name: '조직 전환 및 계정 메뉴' });
    expect(trigger).toHaveClass('qv-team-switcher--collapsed');
    expect(trigger.querySelector('.qv-team-switcher__name')).toBeNull();
    expect(trigger.querySelector('.qv-team-switcher__chevrons')).toBeNull();
    expect(trigger.querySelector('.qv-avatar')).not.toBeNull();
  });
});
