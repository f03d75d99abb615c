import { render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it, vi } from 'vitest';
import { sideNavWidthStorageKey } from '@quorvantix/shared';
import { installFakeBridge } from '../ipc/testing';
import { ARCHIVE_PATH, CONTENTS_PATH } from '../ipc/web-handoff';
import { AuthGate } from '../features/auth/AuthGate';
import { SessionProvider, type AuthenticatedSession, type ShellView } from '../features/auth/session-context';
import { meState, NETWORK_FAILED, organization } from '../features/auth/test-fixtures';
import { useContentEmbedNav } from '../features/content-embed';
import { AuthenticatedApp } from './authenticated-app';

// A screen deep in the tree that opens the embed at a path of its own (as the
// promotion flow does); it stands in for the member page here.
vi.mock('../features/auth/MemberList', () => ({
  MemberList: ({ onBack }: { onBack: () => void }) => {
    const nav = useContentEmbedNav();
    return (
      <div>
        <h1>멤버</h1>
        <button type="button" onClick={onBack}>
          관리 홈
        </button>
        <button type="button" onClick={() => nav.open('archive', '/archive/result-9')}>
          결과 열기
        </button>
      </div>
    );
  },
}));

function setup(options: { role?: 'owner' | 'member'; initialView?: ShellView; updateDisplayName?: AuthenticatedSession['updateDisplayName'] } = {}) {
  const fake = installFakeBridge({
    base_provision_status: () => ({ phase: 'ready' }),
    content_embed_show: () => null,
    content_embed_set_bounds: () => null,
    content_embed_hide: () => null,
  });
  const org = organization({ role: options.role ?? 'owner' });
  const session: AuthenticatedSession = {
    meState: meState(org),
    organization: org,
    initialView: options.initialView ?? 'redaction',
    signOut: vi.fn(),
    updateDisplayName: options.updateDisplayName ?? vi.fn(() => Promise.resolve()),
    refreshMeState: vi.fn(() => Promise.resolve()),
  };
  render(
    <SessionProvider value={session}>
      <AuthenticatedApp />
    </SessionProvider>,
  );
  return { fake, session, user: userEvent.setup() };
}

const findDocumentScreen = () => screen.findByRole('heading', { level: 1, name: '문서 비식별화' });
const navItem = (name: string) => screen.getByRole('button', { name });
const openMenu = async (user: ReturnType<typeof userEvent.setup>) => {
  await user.click(screen.getByRole('button', { name: '조직 전환 및 계정 메뉴' }));
  return screen.getByRole('dialog', { name: '조직 및 계정' });
};
const shownPaths = (fake: ReturnType<typeof installFakeBridge>) =>
  fake.callsOf('content_embed_show').map((call) => call.args?.path);

describe('AuthenticatedApp', () => {
  it('starts a member on the document area with no way to the management pages', async () => {
    const { user } = setup({ role: 'member' });
    expect(await findDocumentScreen()).toBeInTheDocument();
    expect(navItem('문서 비식별화')).toHaveAttribute('aria-current', 'page');
    expect(screen.getByRole('heading', { name: 'Quorvantix' })).toBeInTheDocument();
    expect(screen.getByText('법률사무소 · 좌석 2/5')).toBeInTheDocument();
    const menu = await openMenu(user);
    expect(within(menu).queryByText('관리 홈')).not.toBeInTheDocument();
  });

  it('takes an owner from the management home to the members and back', async () => {
    const { user } = setup({ initialView: 'management' });
    expect(screen.getByRole('heading', { level: 1, name: '조직 관리' })).toBeInTheDocument();
    await user.click(screen.getByRole('button', { name: '멤버 목록·초대' }));
    expect(screen.getByRole('heading', { name: '멤버' })).toBeInTheDocument();
    await user.click(screen.getByRole('button', { name: '관리 홈' }));
    expect(screen.getByRole('heading', { level: 1, name: '조직 관리' })).toBeInTheDocument();

    await user.click(navItem('문서 비식별화'));
    expect(await findDocumentScreen()).toBeInTheDocument();
    const menu = await openMenu(user);
    await user.click(within(menu).getByRole('button', { name: /관리 홈/ }));
    expect(screen.getByRole('heading', { level: 1, name: '조직 관리' })).toBeInTheDocument();
  });

  it('opens web-app items in the embed and marks the item', async () => {
    const { fake, user } = setup();
    await user.click(navItem('콘텐츠 목록'));
    expect(navItem('콘텐츠 목록')).toHaveAttribute('aria-current', 'page');
    expect(navItem('문서 비식별화')).not.toHaveAttribute('aria-current');
    await waitFor(() => expect(shownPaths(fake)).toEqual([CONTENTS_PATH]));
    expect(screen.getByText('콘텐츠 화면을 이 영역에 표시합니다.')).toBeInTheDocument();
  });

  it('lets another screen open the embed at its own path, and the side bar reopen the item path', async () => {
    const { fake, user } = setup({ initialView: 'members' });
    await user.click(screen.getByRole('button', { name: '결과 열기' }));
    expect(navItem('비식별 문서')).toHaveAttribute('aria-current', 'page');
    await waitFor(() => expect(shownPaths(fake).at(-1)).toBe('/archive/result-9'));

    await user.click(navItem('비식별 문서'));
    await waitFor(() => expect(shownPaths(fake).at(-1)).toBe(ARCHIVE_PATH));
  });

  it('mounts the document area afresh after a visit to the embed', async () => {
    const { fake, user } = setup();
    const first = await findDocumentScreen();
    await user.click(navItem('콘텐츠 작성'));
    expect(screen.queryByRole('heading', { level: 1, name: '문서 비식별화' })).not.toBeInTheDocument();
    await user.click(navItem('문서 비식별화'));
    const second = await findDocumentScreen();
    expect(second).not.toBe(first);
    expect(fake.callsOf('base_provision_status').length).toBeGreaterThanOrEqual(2);
  });

  it('settles the reservations left pending once per mount of the shell', async () => {
    window.localStorage.setItem(
      'quorvantix.pendingReservations.v1',
      JSON.stringify([
        { reservationId: 'res-9', reserveRequestId: 'r', documentId: 'd', filename: 'a.pdf', usageType: 'text_pdf', units: 1, createdAt: '2026-01-01T00:00:00.000Z' },
      ]),
    );
    const { fake, user } = setup();
    fake.setHandler('usage_release', () => null);
    await waitFor(() => expect(fake.callsOf('usage_release')).toHaveLength(1));
    expect(fake.callsOf('usage_release')[0]!.args).toEqual({
      body: { reservationId: 'res-9', requestId: expect.any(String), reason: 'session_interrupted' },
    });
    await waitFor(() => expect(window.localStorage.getItem('quorvantix.pendingReservations.v1')).toBe('[]'));
    await user.click(navItem('콘텐츠 작성'));
    await user.click(navItem('문서 비식별화'));
    expect(fake.callsOf('usage_release')).toHaveLength(1);
  });

  it('renames through the account row and closes the dialog on success', async () => {
    const updateDisplayName = vi.fn(() => Promise.resolve());
    const { user } = setup({ updateDisplayName });
    const menu = await openMenu(user);
    await user.click(within(menu).getByRole('button', { name: /김변호/ }));
    const dialog = await screen.findByRole('dialog', { name: '이름 수정' });
    const field = within(dialog).getByLabelText('이름');
    expect(field).toHaveValue('김변호');
    await user.clear(field);
    await user.type(field, '  박변호 ');
    await user.click(within(dialog).getByRole('button', { name: '저장' }));
    expect(updateDisplayName).toHaveBeenCalledWith('박변호');
    await waitFor(() => expect(screen.queryByRole('dialog', { name: '이름 수정' })).not.toBeInTheDocument());
  });

  it('keeps the rename dialog open with the error when the rename fails, and cancel closes it', async () => {
    const updateDisplayName = vi.fn(() => Promise.reject({ stage: 'auth', code: 'AUTH_FAILED', message: '이름을 바꾸지 못했습니다', retryable: false }));
    const { user } = setup({ updateDisplayName });
    const menu = await openMenu(user);
    await user.click(within(menu).getByRole('button', { name: /김변호/ }));
    const dialog = await screen.findByRole('dialog', { name: '이름 수정' });
    await user.click(within(dialog).getByRole('button', { name: '저장' }));
    expect(await within(dialog).findByText('이름을 바꾸지 못했습니다')).toBeInTheDocument();
    await user.click(within(dialog).getByRole('button', { name: '취소' }));
    await waitFor(() => expect(screen.queryByRole('dialog', { name: '이름 수정' })).not.toBeInTheDocument());
  });

  it('signs out from the menu', async () => {
    const { session, user } = setup();
    const menu = await openMenu(user);
    await user.click(within(menu).getByRole('button', { name: /로그아웃/ }));
    expect(session.signOut).toHaveBeenCalledTimes(1);
  });

  it.each([
    ['0', true],
    ['260', false],
    [null, false],
  ])('restores the side bar from stored width %j (collapsed %s)', (stored, collapsed) => {
    const key = sideNavWidthStorageKey('app-sidebar-width');
    if (stored === null) localStorage.removeItem(key);
    else localStorage.setItem(key, stored);
    try {
      setup();
      const nav = screen.getByRole('navigation');
      expect(screen.getByRole('button', { name: collapsed ? '사이드바 펼치기' : '사이드바 접기' })).toBeInTheDocument();
      if (!collapsed) expect(nav.style.width).toBe(stored === null ? '300px' : `${stored}px`);
    } finally {
      localStorage.removeItem(key);
    }
  });
});

describe('AuthenticatedApp under the sign-in gate', () => {
  it('shows the usage the backend holds each time the management home is shown', async () => {
    // The backend's account state: 0 pages used at sign-in, 12 once a document was processed.
    let used = 0;
    const fake = installFakeBridge({
      base_provision_status: () => ({ phase: 'ready' }),
      auth_restore_session: () => true,
      auth_me_state: () => meState(organization({ quotas: [{ usageType: 'text_pdf', monthlyQuota: 100, used }] })),
    });
    const user = userEvent.setup();
    render(
      <AuthGate>
        <AuthenticatedApp />
      </AuthGate>,
    );
    const usage = async (text: string) =>
      expect(await screen.findByText(text, {}, { timeout: 5000 })).toBeInTheDocument();
    await usage('0 / 100페이지');

    await user.click(navItem('문서 비식별화'));
    expect(await findDocumentScreen()).toBeInTheDocument();
    used = 12;
    const menu = await openMenu(user);
    await user.click(within(menu).getByRole('button', { name: /관리 홈/ }));
    await usage('12 / 100페이지');
    expect(screen.getByText('잔여 88페이지')).toBeInTheDocument();

    // Members and back: read again, and a failed read keeps the figures shown.
    const reads = fake.callsOf('auth_me_state').length;
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    try {
      fake.setHandler('auth_me_state', () => Promise.reject(NETWORK_FAILED));
      await user.click(screen.getByRole('button', { name: '멤버 목록·초대' }));
      await user.click(screen.getByRole('button', { name: '관리 홈' }));
      await waitFor(() => expect(warn).toHaveBeenCalledWith('/me/state 재조회 실패(다음 주기 재시도):', NETWORK_FAILED));
      expect(fake.callsOf('auth_me_state')).toHaveLength(reads + 1);
      expect(screen.getByText('12 / 100페이지')).toBeInTheDocument();
    } finally {
      warn.mockRestore();
    }
  });
});
