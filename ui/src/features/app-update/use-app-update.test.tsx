import { act, render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { toast } from 'sonner';
import { installFakeBridge } from '../../ipc/testing';
import { Toaster } from '../../components/ui/toaster';
import { LeaveGuardProvider, useLeaveRisk } from '../leave-guard';
import { useAppUpdate } from './use-app-update';

const UPDATE = { rid: 3, currentVersion: '0.1.1', version: '0.2.0', rawJson: {} };

function Probe() {
  useAppUpdate();
  return null;
}

function renderPrompt() {
  return render(
    <>
      <Probe />
      <Toaster />
    </>,
  );
}

afterEach(async () => {
  act(() => {
    toast.dismiss();
  });
  // A dismissed toast leaves after a short exit timer; let it finish while the page still
  // exists, or its late state update outlives the test environment.
  await waitFor(() => expect(document.querySelector('[data-sonner-toast]')).toBeNull());
});

describe('useAppUpdate', () => {
  it('stays silent when there is no newer release', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const fake = installFakeBridge({ 'plugin:updater|check': () => null });
    renderPrompt();
    await waitFor(() => expect(fake.callsOf('plugin:updater|check')).toHaveLength(1));
    await act(async () => {});
    expect(fake.callsOf('plugin:updater|download')).toHaveLength(0);
    expect(screen.queryByText('업데이트가 준비되었습니다')).not.toBeInTheDocument();
    expect(warn).not.toHaveBeenCalled();
  });

  it.each([
    ['the check', { 'plugin:updater|check': () => Promise.reject('error sending request') }],
    [
      'the download',
      { 'plugin:updater|check': () => UPDATE, 'plugin:updater|download': () => Promise.reject('signature mismatch') },
    ],
  ])('only warns once in the console when %s fails', async (_case, handlers) => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    installFakeBridge(handlers);
    renderPrompt();
    await waitFor(() => expect(warn).toHaveBeenCalledTimes(1));
    expect(warn.mock.calls[0][0]).toBe('[app-update] 업데이트 확인 실패(무시):');
    expect(screen.queryByText('업데이트가 준비되었습니다')).not.toBeInTheDocument();
  });

  it('downloads a newer release, then offers a restart that installs and relaunches', async () => {
    const fake = installFakeBridge({
      'plugin:updater|check': () => UPDATE,
      'plugin:updater|download': () => null,
      'plugin:updater|install': () => null,
      'plugin:process|restart': () => null,
    });
    renderPrompt();
    expect(await screen.findByText('업데이트가 준비되었습니다')).toBeInTheDocument();
    expect(screen.getByText('버전 0.2.0 · 재시작하면 적용됩니다.')).toBeInTheDocument();
    expect(fake.callsOf('plugin:updater|download')).toEqual([{ cmd: 'plugin:updater|download', args: { rid: 3 } }]);
    expect(fake.callsOf('plugin:updater|install')).toHaveLength(0);

    await userEvent.setup().click(screen.getByRole('button', { name: '지금 재시작' }));
    await waitFor(() => expect(fake.callsOf('plugin:process|restart')).toHaveLength(1));
    expect(fake.calls.map((call) => call.cmd).slice(-2)).toEqual(['plugin:updater|install', 'plugin:process|restart']);
  });

  it('asks before the restart throws away a review: "취소" installs nothing, "종료하기" installs and relaunches', async () => {
    const fake = installFakeBridge({
      'plugin:updater|check': () => UPDATE,
      'plugin:updater|download': () => null,
      'plugin:updater|install': () => null,
      'plugin:process|restart': () => null,
      window_close_respond: () => true,
    });
    function Review() {
      useLeaveRisk('review');
      return null;
    }
    render(
      <LeaveGuardProvider>
        <Review />
        <Probe />
        <Toaster />
      </LeaveGuardProvider>,
    );
    const user = userEvent.setup();
    await user.click(await screen.findByRole('button', { name: '지금 재시작' }));
    await user.click(await screen.findByRole('button', { name: '취소' }));
    expect(screen.queryByRole('alertdialog')).not.toBeInTheDocument();
    expect(fake.callsOf('plugin:updater|install')).toHaveLength(0);

    await user.click(screen.getByRole('button', { name: '지금 재시작' }));
    await user.click(await screen.findByRole('button', { name: '종료하기' }));
    await waitFor(() => expect(fake.callsOf('plugin:process|restart')).toHaveLength(1));
    expect(fake.callsOf('plugin:updater|install')).toHaveLength(1);
  });

  it('keeps the prompt until the user acts (it does not time out)', async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    try {
      installFakeBridge({ 'plugin:updater|check': () => UPDATE, 'plugin:updater|download': () => null });
      renderPrompt();
      expect(await screen.findByText('업데이트가 준비되었습니다')).toBeInTheDocument();
      await act(async () => {
        vi.advanceTimersByTime(60_000);
      });
      expect(screen.getByText('업데이트가 준비되었습니다')).toBeInTheDocument();
    } finally {
      vi.useRealTimers();
    }
  });

  it('shows nothing when unmounted while downloading', async () => {
    let finishDownload: () => void = () => {};
    const fake = installFakeBridge({
      'plugin:updater|check': () => UPDATE,
      'plugin:updater|download': () => new Promise<null>((resolve) => (finishDownload = () => resolve(null))),
    });
    const { unmount } = render(<Probe />);
    await waitFor(() => expect(fake.callsOf('plugin:updater|download')).toHaveLength(1));
    unmount();
    render(<Toaster />);
    await act(async () => finishDownload());
    expect(screen.queryByText('업데이트가 준비되었습니다')).not.toBeInTheDocument();
  });
});
