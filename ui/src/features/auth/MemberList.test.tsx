import { act, render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it, vi } from 'vitest';
import type { MembersListResponse } from '@quorvantix/shared';
import { installFakeBridge } from '../../ipc/testing';
import { MemberList } from './MemberList';
import { NETWORK_FAILED } from './test-fixtures';

const LIST: MembersListResponse = {
  members: [
    { userId: 'u1', displayName: '김변호', email: 'kim@hanbit.kr', role: 'owner' },
    { userId: 'u2', displayName: null, email: 'lee@hanbit.kr', role: 'member' },
  ],
  invitations: [{ id: 'inv-1', email: 'park@hanbit.kr', expiresAt: '2025-03-12T12:00:00' }],
  seatsUsed: 3,
  seatLimit: 5,
};
const AFTER_INVITE: MembersListResponse = {
  ...LIST,
  invitations: [...LIST.invitations, { id: 'inv-2', email: 'choi@hanbit.kr', expiresAt: '2025-03-13T12:00:00' }],
  seatsUsed: 4,
};
const REFUSED = { stage: 'auth', code: 'AUTH_FAILED', message: '이미 초대된 이메일입니다', retryable: false };

describe('MemberList', () => {
  it('loads the list and shows members, invitations and seats', async () => {
    const onBack = vi.fn();
    installFakeBridge({ auth_list_members: () => LIST });
    render(<MemberList onBack={onBack} />);
    expect(screen.getByText('멤버를 불러오는 중…')).toBeInTheDocument();
    expect(await screen.findByText('조직 멤버와 초대 현황입니다. 좌석 3/5 사용 중.')).toBeInTheDocument();

    const members = within(screen.getByRole('heading', { name: '멤버 (2)' }).closest('.qv-card') as HTMLElement);
    const rows = members.getAllByRole('listitem');
    expect(rows.map((row) => row.textContent)).toEqual(['김변호소유자', 'lee@hanbit.kr멤버']);

    const invitations = within(screen.getByRole('heading', { name: '대기 중 초대 (1)' }).closest('.qv-card') as HTMLElement);
    expect(invitations.getByText('park@hanbit.kr')).toBeInTheDocument();
    expect(invitations.getByText('2025년 3월 12일 만료')).toBeInTheDocument();

    await userEvent.click(screen.getByRole('button', { name: '관리 홈' }));
    expect(onBack).toHaveBeenCalledTimes(1);
  });

  it('shows only the header and the error banner when loading fails', async () => {
    installFakeBridge({ auth_list_members: () => Promise.reject(NETWORK_FAILED) });
    render(<MemberList onBack={() => {}} />);
    expect(await screen.findByRole('alert')).toHaveTextContent(NETWORK_FAILED.message);
    expect(screen.getByText('조직 멤버와 초대 현황입니다.')).toBeInTheDocument();
    expect(screen.queryByRole('textbox')).not.toBeInTheDocument();
  });

  it('invites a trimmed address, replaces the list and empties the field', async () => {
    const fake = installFakeBridge({ auth_list_members: () => LIST, auth_create_invitation: () => AFTER_INVITE });
    render(<MemberList onBack={() => {}} />);
    const field = await screen.findByRole('textbox', { name: '초대할 이메일' });
    await userEvent.type(field, '  choi@hanbit.kr {Enter}');
    expect(await screen.findByRole('heading', { name: '대기 중 초대 (2)' })).toBeInTheDocument();
    expect(fake.callsOf('auth_create_invitation')[0].args).toEqual({ email: 'choi@hanbit.kr' });
    expect(field).toHaveValue('');
    expect(screen.getByText('조직 멤버와 초대 현황입니다. 좌석 4/5 사용 중.')).toBeInTheDocument();
  });

  it('cannot send an address of blanks', async () => {
    const fake = installFakeBridge({ auth_list_members: () => LIST, auth_create_invitation: () => AFTER_INVITE });
    render(<MemberList onBack={() => {}} />);
    await userEvent.type(await screen.findByRole('textbox', { name: '초대할 이메일' }), '   {Enter}');
    expect(screen.getByRole('button', { name: '초대' })).toBeDisabled();
    expect(fake.callsOf('auth_create_invitation')).toHaveLength(0);
  });

  it('keeps the field and the list when an invitation is refused', async () => {
    installFakeBridge({ auth_list_members: () => LIST, auth_create_invitation: () => Promise.reject(REFUSED) });
    render(<MemberList onBack={() => {}} />);
    const field = await screen.findByRole('textbox', { name: '초대할 이메일' });
    await userEvent.type(field, 'park@hanbit.kr{Enter}');
    expect(await screen.findByRole('alert')).toHaveTextContent('이미 초대된 이메일입니다');
    expect(field).toHaveValue('park@hanbit.kr');
    expect(screen.getByRole('heading', { name: '대기 중 초대 (1)' })).toBeInTheDocument();
  });

  it('disables every action while one runs, then cancels an invitation', async () => {
    let answer: (value: MembersListResponse) => void = () => {};
    const fake = installFakeBridge({
      auth_list_members: () => LIST,
      auth_cancel_invitation: () => new Promise<MembersListResponse>((resolve) => (answer = resolve)),
    });
    render(<MemberList onBack={() => {}} />);
    await userEvent.type(await screen.findByRole('textbox', { name: '초대할 이메일' }), 'x@y.kr');
    await userEvent.click(screen.getByRole('button', { name: '취소' }));

    expect(screen.getByRole('textbox', { name: '초대할 이메일' })).toBeDisabled();
    expect(screen.getByRole('button', { name: '초대' })).toHaveAttribute('aria-busy', 'true');
    expect(screen.getByRole('button', { name: '취소' })).toBeDisabled();
    expect(fake.callsOf('auth_cancel_invitation')[0].args).toEqual({ invitationId: 'inv-1' });

    await act(async () => answer({ ...LIST, invitations: [], seatsUsed: 2 }));
    expect(screen.getByText('대기 중인 초대가 없습니다.')).toBeInTheDocument();
    expect(screen.getByRole('heading', { name: '대기 중 초대 (0)' })).toBeInTheDocument();
    expect(screen.getByRole('button', { name: '초대' })).toBeEnabled();
  });

  it('shows a failed cancellation above the unchanged list', async () => {
    installFakeBridge({ auth_list_members: () => LIST, auth_cancel_invitation: () => Promise.reject(NETWORK_FAILED) });
    render(<MemberList onBack={() => {}} />);
    await userEvent.click(await screen.findByRole('button', { name: '취소' }));
    expect(await screen.findByRole('alert')).toHaveTextContent(NETWORK_FAILED.message);
    expect(screen.getByText('park@hanbit.kr')).toBeInTheDocument();
  });
});
