import { act, fireEvent, render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeBridge, type FakeHandler } from '../../ipc/testing';
import { getEmbedLastShownPath } from '../content-embed/use-embed-viewport';
import { AuthGate } from './AuthGate';
import { BROWSER_SIGNIN_TIMEOUT_MESSAGE, BROWSER_SIGNIN_TIMEOUT_MS } from './browser-signin';
import { useSession } from './session-context';
import { meState, NETWORK_FAILED, NOT_AUTHENTICATED, organization } from './test-fixtures';

function ShellProbe() {
  const session = useSession();
  return (
    <div>
      <p>조직: {session.organization.name}</p>
      <p>첫 화면: {session.initialView}</p>
      <p>사용자: {session.meState.user.displayName}</p>
      <button onClick={session.signOut}>probe-sign-out</button>
      <button onClick={() => void session.updateDisplayName('이변호')}>probe-rename</button>
    </div>
  );
}

function bridge(handlers: Record<string, FakeHandler>) {
  return installFakeBridge({
    base_provision_status: () => ({ phase: 'idle' }),
    auth_restore_session: () => false,
    auth_start_browser_signin: () => null,
    auth_cancel_browser_signin: () => null,
    auth_sign_out: () => null,
    content_embed_show: () => null,
    content_embed_set_bounds: () => null,
    content_embed_hide: () => null,
    ...handlers,
  });
}

const renderGate = () =>
  render(
    <AuthGate>
      <ShellProbe />
    </AuthGate>,
  );

async function flush() {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(0);
  });
}

describe('AuthGate with real timers', () => {
  it('shows the spinner frame first, then the idle sign-in card', async () => {
    bridge({});
    renderGate();
    expect(screen.getByText('세션을 확인하는 중…')).toBeInTheDocument();
    expect(await screen.findByText('시스템 브라우저에서 안전하게 로그인합니다.')).toBeInTheDocument();
    expect(screen.getByRole('heading', { level: 1, name: '로그인' })).toBeInTheDocument();
    expect(screen.getByRole('button', { name: '브라우저에서 로그인' })).toBeEnabled();
    expect(screen.getByRole('img', { name: 'Quorvantix' })).toBeInTheDocument();
  });

  it.each<[string, Record<string, FakeHandler>]>([
    ['restore', { auth_restore_session: () => Promise.reject(NETWORK_FAILED) }],
    ['account read', { auth_restore_session: () => true, auth_me_state: () => Promise.reject(NETWORK_FAILED) }],
  ])('goes offline when the %s finds no network, and retry repeats the restore', async (_name, handlers) => {
    const fake = bridge(handlers);
    renderGate();
    expect(await screen.findByRole('heading', { name: '연결을 확인할 수 없습니다' })).toBeInTheDocument();

    let answerRestore: (value: boolean) => void = () => {};
    fake.setHandler('auth_restore_session', () => new Promise<boolean>((resolve) => (answerRestore = resolve)));
    await userEvent.click(screen.getByRole('button', { name: '다시 시도' }));
    expect(screen.getByRole('button', { name: '다시 시도' })).toHaveAttribute('aria-busy', 'true');
    expect(screen.getByRole('button', { name: '로그아웃' })).toBeDisabled();

    fake.setHandler('auth_me_state', () => meState());
    await act(async () => answerRestore(true));
    expect(await screen.findByText('조직: 법무법인 한빛')).toBeInTheDocument();
    expect(fake.callsOf('auth_restore_session')).toHaveLength(2);
  });

  it('treats any other start-up rejection as signed out', async () => {
    bridge({ auth_restore_session: () => true, auth_me_state: () => Promise.reject(NOT_AUTHENTICATED) });
    renderGate();
    expect(await screen.findByRole('button', { name: '브라우저에서 로그인' })).toBeInTheDocument();
  });

  it('routes an owner to management and a member to the document workspace', async () => {
    const fake = bridge({ auth_restore_session: () => true, auth_me_state: () => meState() });
    const { unmount } = renderGate();
    expect(await screen.findByText('첫 화면: management')).toBeInTheDocument();
    unmount();
    fake.setHandler('auth_me_state', () => meState(organization({ role: 'member' })));
    renderGate();
    expect(await screen.findByText('첫 화면: redaction')).toBeInTheDocument();
  });

  it('shows the access-denied card for a disabled organisation, owner included', async () => {
    const disabled = organization({ role: 'owner', entitlement: { ...organization().entitlement, status: 'disabled' } });
    const fake = bridge({ auth_restore_session: () => true, auth_me_state: () => meState(disabled) });
    renderGate();
    expect(await screen.findByRole('heading', { level: 1, name: '사용 중지된 조직입니다' })).toBeInTheDocument();
    expect(screen.getByText('상태가 바뀌었다면 다시 시도를 눌러 확인하세요.')).toBeInTheDocument();

    fake.setHandler('auth_me_state', () => meState());
    await userEvent.click(screen.getByRole('button', { name: '다시 시도' }));
    expect(await screen.findByText('첫 화면: management')).toBeInTheDocument();
    expect(fake.callsOf('auth_restore_session')).toHaveLength(2);
    expect(fake.callsOf('auth_me_state')).toHaveLength(2);
  });

  it('starts the browser sign-in and shows the waiting state', async () => {
    const fake = bridge({});
    renderGate();
    await userEvent.click(await screen.findByRole('button', { name: '브라우저에서 로그인' }));
    expect(screen.getByText('브라우저에서 로그인을 완료하세요. 끝나면 자동으로 돌아옵니다.')).toBeInTheDocument();
    expect(screen.getByText('콜백을 기다리는 중…')).toBeInTheDocument();
    expect(fake.callsOf('auth_start_browser_signin')).toHaveLength(1);

    await userEvent.click(screen.getByRole('button', { name: '취소' }));
    expect(fake.callsOf('auth_cancel_browser_signin')).toHaveLength(1);
    expect(await screen.findByRole('button', { name: '브라우저에서 로그인' })).toBeInTheDocument();
  });

  it('shows a failed start in the banner with a retry button', async () => {
    bridge({ auth_start_browser_signin: () => Promise.reject({ ...NETWORK_FAILED, message: '브라우저를 열지 못했습니다' }) });
    renderGate();
    await userEvent.click(await screen.findByRole('button', { name: '브라우저에서 로그인' }));
    expect(await screen.findByRole('alert')).toHaveTextContent('브라우저를 열지 못했습니다');
    expect(screen.getByRole('button', { name: '다시 시도' })).toBeInTheDocument();
  });

  it('goes on to the sign-in screen when discarding the pending sign-in fails', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    bridge({ auth_cancel_browser_signin: () => Promise.reject('Command auth_cancel_browser_signin not found') });
    renderGate();
    await userEvent.click(await screen.findByRole('button', { name: '브라우저에서 로그인' }));
    await userEvent.click(screen.getByRole('button', { name: '취소' }));
    expect(await screen.findByRole('button', { name: '브라우저에서 로그인' })).toBeInTheDocument();
    expect(warn).toHaveBeenCalledWith('pending sign-in 폐기 실패(무시하고 진행):', 'Command auth_cancel_browser_signin not found');
  });

  it("shows the shell's error event in the banner", async () => {
    const fake = bridge({});
    renderGate();
    await userEvent.click(await screen.findByRole('button', { name: '브라우저에서 로그인' }));
    act(() =>
      fake.emit('auth:browser-signin-error', { stage: 'auth', code: 'AUTH_FAILED', message: '로그인 상태 값이 일치하지 않습니다', retryable: false }),
    );
    expect(screen.getByRole('alert')).toHaveTextContent('로그인 상태 값이 일치하지 않습니다');
    expect(screen.getByRole('button', { name: '다시 시도' })).toBeInTheDocument();
  });

  it('signs in on a complete event even after the user cancelled', async () => {
    const fake = bridge({ auth_me_state: () => meState() });
    renderGate();
    await userEvent.click(await screen.findByRole('button', { name: '브라우저에서 로그인' }));
    await userEvent.click(screen.getByRole('button', { name: '취소' }));
    await act(async () => fake.emit('auth:browser-signin-complete', null));
    expect(await screen.findByText('조직: 법무법인 한빛')).toBeInTheDocument();
  });

  it.each([
    ['an offline account read goes to the offline card', NETWORK_FAILED, { role: 'heading', name: '연결을 확인할 수 없습니다' }],
    ['any other failure stays on the sign-in card in error', NOT_AUTHENTICATED, { role: 'alert', name: undefined }],
  ])('complete event: %s', async (_name, rejection, expected) => {
    const fake = bridge({ auth_me_state: () => Promise.reject(rejection) });
    renderGate();
    await screen.findByRole('button', { name: '브라우저에서 로그인' });
    await act(async () => fake.emit('auth:browser-signin-complete', null));
    const found = await screen.findByRole(expected.role, expected.name ? { name: expected.name } : {});
    if (expected.role === 'alert') {
      expect(found).toHaveTextContent(NOT_AUTHENTICATED.message);
      expect(screen.getByRole('button', { name: '다시 시도' })).toBeInTheDocument();
    }
  });

  it('returns to the idle sign-in card on sign-out, even when the command fails, and forgets the embed path', async () => {
    const fake = bridge({ auth_restore_session: () => true, auth_me_state: () => meState(null) });
    renderGate();
    expect(await screen.findByText('작업공간 설정 화면을 이 영역에 표시합니다.')).toBeInTheDocument();
    expect(getEmbedLastShownPath()).toBe('/onboarding');

    fake.setHandler('auth_sign_out', () => Promise.reject(NETWORK_FAILED));
    await userEvent.click(screen.getByRole('button', { name: '다른 계정으로 로그인' }));
    expect(await screen.findByText('시스템 브라우저에서 안전하게 로그인합니다.')).toBeInTheDocument();
    expect(getEmbedLastShownPath()).toBeNull();
    expect(fake.callsOf('content_embed_hide')).toHaveLength(1);
  });

  it('replaces the user after a rename and keeps the organisation', async () => {
    const fake = bridge({
      auth_restore_session: () => true,
      auth_me_state: () => meState(),
      auth_update_display_name: (args) => ({ id: 'user-1', email: 'kim@hanbit.kr', displayName: args?.displayName }),
    });
    renderGate();
    await userEvent.click(await screen.findByRole('button', { name: 'probe-rename' }));
    expect(await screen.findByText('사용자: 이변호')).toBeInTheDocument();
    expect(screen.getByText('조직: 법무법인 한빛')).toBeInTheDocument();
    expect(fake.callsOf('auth_update_display_name')[0].args).toEqual({ displayName: '이변호' });
  });
});

describe('AuthGate with fake timers', () => {
  beforeEach(() => {
    vi.useFakeTimers();
  });
  afterEach(() => {
    vi.useRealTimers();
  });

  it('gives up waiting after 5 minutes and discards the pending sign-in', async () => {
    const fake = bridge({});
    renderGate();
    await flush();
    fireEvent.click(screen.getByRole('button', { name: '브라우저에서 로그인' }));
    await flush();

    await act(async () => {
      await vi.advanceTimersByTimeAsync(BROWSER_SIGNIN_TIMEOUT_MS - 1);
    });
    expect(screen.getByText('콜백을 기다리는 중…')).toBeInTheDocument();
    expect(fake.callsOf('auth_cancel_browser_signin')).toHaveLength(0);

    await act(async () => {
      await vi.advanceTimersByTimeAsync(1);
    });
    expect(screen.getByRole('alert')).toHaveTextContent(BROWSER_SIGNIN_TIMEOUT_MESSAGE);
    expect(screen.getByRole('button', { name: '다시 시도' })).toBeInTheDocument();
    expect(fake.callsOf('auth_cancel_browser_signin')).toHaveLength(1);
  });

  it('stops the time limit when the user leaves the waiting state', async () => {
    const fake = bridge({});
    renderGate();
    await flush();
    fireEvent.click(screen.getByRole('button', { name: '브라우저에서 로그인' }));
    await flush();
    fireEvent.click(screen.getByRole('button', { name: '취소' }));
    await flush();
    await act(async () => {
      await vi.advanceTimersByTimeAsync(BROWSER_SIGNIN_TIMEOUT_MS * 2);
    });
    expect(screen.queryByRole('alert')).not.toBeInTheDocument();
    expect(fake.callsOf('auth_cancel_browser_signin')).toHaveLength(1);
  });

  it('polls the account state on the onboarding screen and routes once an organisation exists', async () => {
    const fake = bridge({ auth_restore_session: () => true, auth_me_state: () => meState(null) });
    renderGate();
    await flush();
    expect(screen.getByText('작업공간 설정 화면을 이 영역에 표시합니다.')).toBeInTheDocument();
    expect(fake.callsOf('auth_me_state')).toHaveLength(1);

    await act(async () => {
      await vi.advanceTimersByTimeAsync(3000);
    });
    expect(fake.callsOf('auth_me_state')).toHaveLength(2);

    fake.setHandler('auth_me_state', () => meState(organization({ role: 'member' })));
    await act(async () => {
      await vi.advanceTimersByTimeAsync(3000);
    });
    expect(screen.getByText('첫 화면: redaction')).toBeInTheDocument();
    expect(fake.callsOf('content_embed_hide')).toHaveLength(1);

    await act(async () => {
      await vi.advanceTimersByTimeAsync(9000);
    });
    expect(fake.callsOf('auth_me_state')).toHaveLength(3);
  });

  it('keeps the onboarding screen when a poll fails', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const fake = bridge({ auth_restore_session: () => true, auth_me_state: () => meState(null) });
    renderGate();
    await flush();
    fake.setHandler('auth_me_state', () => Promise.reject(NETWORK_FAILED));
    await act(async () => {
      await vi.advanceTimersByTimeAsync(3000);
    });
    expect(screen.getByText('작업공간 설정 화면을 이 영역에 표시합니다.')).toBeInTheDocument();
    expect(warn).toHaveBeenCalledWith('/me/state 재조회 실패(다음 주기 재시도):', NETWORK_FAILED);
  });
});
