import { render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { useState } from 'react';
import { describe, expect, it, vi } from 'vitest';
import { installFakeBridge } from '../ipc/testing';
import { SessionProvider, type AuthenticatedSession } from '../features/auth/session-context';
import { meState, organization } from '../features/auth/test-fixtures';
import { LeaveGuardProvider, useLeaveRisk } from '../features/leave-guard';
import { AuthenticatedApp } from './authenticated-app';

// The document screen in review, with an edit of the reviewer's that leaving would lose.
vi.mock('../features/document-redaction/DocumentRedaction', () => ({
  DocumentRedaction: () => {
    useLeaveRisk('review');
    const [text, setText] = useState('');
    return (
      <div>
        <h1>검수 화면</h1>
        <textarea aria-label="본문" value={text} onChange={(event) => setText(event.target.value)} />
      </div>
    );
  },
}));

function setup() {
  installFakeBridge({
    base_provision_status: () => ({ phase: 'ready' }),
    content_embed_show: () => null,
    content_embed_set_bounds: () => null,
    content_embed_hide: () => null,
    window_close_respond: () => true,
  });
  const org = organization({ role: 'owner' });
  const session: AuthenticatedSession = {
    meState: meState(org),
    organization: org,
    initialView: 'redaction',
    signOut: vi.fn(),
    updateDisplayName: vi.fn(() => Promise.resolve()),
    refreshMeState: vi.fn(() => Promise.resolve()),
  };
  render(
    <LeaveGuardProvider>
      <SessionProvider value={session}>
        <AuthenticatedApp />
      </SessionProvider>
    </LeaveGuardProvider>,
  );
  return { user: userEvent.setup(), session };
}

describe('leaving a review through the side bar', () => {
  it.each([
    ['a web-app item', async (user: ReturnType<typeof userEvent.setup>) => user.click(screen.getByRole('button', { name: '콘텐츠 목록' }))],
    [
      'the management home of the organisation menu',
      async (user: ReturnType<typeof userEvent.setup>) => {
        await user.click(screen.getByRole('button', { name: '조직 전환 및 계정 메뉴' }));
        const menu = screen.getByRole('dialog', { name: '조직 및 계정' });
        await user.click(within(menu).getByRole('button', { name: /관리 홈/ }));
      },
    ],
  ])('asks first for %s: "취소" keeps the review and its edit, "나가기" leaves', async (_case, leave) => {
    const { user } = setup();
    const body = await screen.findByRole('textbox', { name: '본문' });
    await user.type(body, '검수 메모');

    await leave(user);
    expect(await screen.findByRole('alertdialog', { name: '검수 중인 문서를 닫을까요?' })).toBeInTheDocument();
    await user.click(screen.getByRole('button', { name: '취소' }));
    expect(screen.queryByRole('alertdialog')).not.toBeInTheDocument();
    expect(screen.getByRole('textbox', { name: '본문' })).toHaveValue('검수 메모');
    expect(screen.getByRole('button', { name: '문서 비식별화' })).toHaveAttribute('aria-current', 'page');

    await leave(user);
    await user.click(await screen.findByRole('button', { name: '나가기' }));
    expect(screen.queryByRole('heading', { name: '검수 화면' })).not.toBeInTheDocument();
  });

  it('does not ask when the item of the screen already shown is clicked', async () => {
    const { user } = setup();
    await screen.findByRole('heading', { name: '검수 화면' });
    await user.click(screen.getByRole('button', { name: '문서 비식별화' }));
    expect(screen.queryByRole('alertdialog')).not.toBeInTheDocument();
    expect(screen.getByRole('heading', { name: '검수 화면' })).toBeInTheDocument();
  });
});

describe('signing out during a review', () => {
  it('asks first: "취소" keeps the review and its edit and does not sign out, "나가기" signs out', async () => {
    const { user, session } = setup();
    await user.type(await screen.findByRole('textbox', { name: '본문' }), '검수 메모');
    const signOut = async () => {
      await user.click(screen.getByRole('button', { name: '조직 전환 및 계정 메뉴' }));
      await user.click(within(screen.getByRole('dialog', { name: '조직 및 계정' })).getByRole('button', { name: /로그아웃/ }));
    };

    await signOut();
    expect(await screen.findByRole('alertdialog', { name: '검수 중인 문서를 닫을까요?' })).toBeInTheDocument();
    await user.click(screen.getByRole('button', { name: '취소' }));
    expect(session.signOut).not.toHaveBeenCalled();
    expect(screen.getByRole('textbox', { name: '본문' })).toHaveValue('검수 메모');

    await signOut();
    await user.click(await screen.findByRole('button', { name: '나가기' }));
    expect(session.signOut).toHaveBeenCalledTimes(1);
  });
});
