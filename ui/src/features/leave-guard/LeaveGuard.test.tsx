import { act, render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { useState } from 'react';
import { describe, expect, it, vi } from 'vitest';
import { installFakeBridge } from '../../ipc/testing';
import { LeaveGuardProvider, useLeaveGuard, useLeaveRisk, type LeaveRisk } from '.';

const REVIEW_TITLE = '검수 중인 문서를 닫을까요?';
const PROCESSING_TITLE = '처리 중인 문서를 두고 나갈까요?';

// A screen holding `risk`, with a button that leaves it through the guard.
function Screen({ risk, onLeave }: { risk: LeaveRisk | null; onLeave: () => void }) {
  useLeaveRisk(risk);
  const { leave } = useLeaveGuard();
  return (
    <button type="button" onClick={() => leave(onLeave)}>
      사이드바 항목
    </button>
  );
}

function setup(initialRisk: LeaveRisk | null) {
  const bridge = installFakeBridge({ window_close_respond: () => true });
  const onLeave = vi.fn();
  let setRisk!: (risk: LeaveRisk | null) => void;
  function Harness() {
    const [risk, set] = useState(initialRisk);
    setRisk = set;
    return <Screen risk={risk} onLeave={onLeave} />;
  }
  render(
    <LeaveGuardProvider>
      <Harness />
    </LeaveGuardProvider>,
  );
  const answers = () => bridge.callsOf('window_close_respond').map((call) => call.args);
  const closeClicked = async (id: number) => {
    await waitFor(() => expect(bridge.listenerCount('qv://close-requested')).toBe(1));
    act(() => bridge.emit('qv://close-requested', { id }));
  };
  return { bridge, onLeave, answers, closeClicked, setRisk: (risk: LeaveRisk | null) => act(() => setRisk(risk)), user: userEvent.setup() };
}

describe('LeaveGuardProvider', () => {
  it('lets a screen with nothing to lose go at once, and answers a window close at once', async () => {
    const { onLeave, answers, closeClicked, user } = setup(null);
    await user.click(screen.getByRole('button', { name: '사이드바 항목' }));
    expect(onLeave).toHaveBeenCalledTimes(1);
    await closeClicked(1);
    await waitFor(() => expect(answers()).toEqual([{ id: 1, answer: 'close' }]));
    expect(screen.queryByRole('alertdialog')).not.toBeInTheDocument();
  });

  it('asks before a review is left: "취소" stays, "나가기" goes', async () => {
    const { onLeave, user } = setup('review');
    await user.click(screen.getByRole('button', { name: '사이드바 항목' }));
    const dialog = await screen.findByRole('alertdialog', { name: REVIEW_TITLE });
    expect(dialog).toHaveTextContent(
      '지금 나가면 비식별화 결과와 검수하며 고친 내용이 모두 사라지고 되돌릴 수 없어요. 필요하면 먼저 내보내기나 보관을 해 주세요.',
    );
    // Enter on the focused button never throws the review away.
    expect(screen.getByRole('button', { name: '취소' })).toHaveFocus();
    await user.keyboard('{Enter}');
    expect(screen.queryByRole('alertdialog')).not.toBeInTheDocument();
    expect(onLeave).not.toHaveBeenCalled();

    await user.click(screen.getByRole('button', { name: '사이드바 항목' }));
    await user.keyboard('{Escape}');
    expect(onLeave).not.toHaveBeenCalled();

    await user.click(screen.getByRole('button', { name: '사이드바 항목' }));
    await user.click(await screen.findByRole('button', { name: '나가기' }));
    expect(onLeave).toHaveBeenCalledTimes(1);
    expect(screen.queryByRole('alertdialog')).not.toBeInTheDocument();
  });

  it('holds a window close while the user is asked, then answers what the user chose', async () => {
    const { answers, closeClicked, user } = setup('review');
    await closeClicked(1);
    await screen.findByRole('alertdialog', { name: REVIEW_TITLE });
    expect(answers()).toEqual([{ id: 1, answer: 'asking' }]);
    await user.click(screen.getByRole('button', { name: '취소' }));
    await waitFor(() => expect(answers()).toEqual([{ id: 1, answer: 'asking' }, { id: 1, answer: 'stay' }]));

    // A close clicked again while the question is up is answered by that same question.
    await closeClicked(2);
    await screen.findByRole('button', { name: '종료하기' });
    await closeClicked(3);
    expect(screen.getAllByRole('alertdialog')).toHaveLength(1);
    await user.click(screen.getByRole('button', { name: '종료하기' }));
    await waitFor(() =>
      expect(answers().slice(2)).toEqual([
        { id: 2, answer: 'asking' },
        { id: 3, answer: 'asking' },
        { id: 3, answer: 'close' },
      ]),
    );
  });

  it('speaks of the running processing, and of the review once the processing ended meanwhile', async () => {
    const { setRisk, onLeave, user } = setup('processing');
    await user.click(screen.getByRole('button', { name: '사이드바 항목' }));
    const dialog = await screen.findByRole('alertdialog', { name: PROCESSING_TITLE });
    expect(dialog).toHaveTextContent('지금 나가면 처리 결과를 받을 수 없어요. 이 문서를 검수하려면 처음부터 다시 처리해야 해요.');
    setRisk('review');
    expect(await screen.findByRole('alertdialog', { name: REVIEW_TITLE })).toBeInTheDocument();
    await user.click(screen.getByRole('button', { name: '나가기' }));
    expect(onLeave).toHaveBeenCalledTimes(1);
  });

  it('a window close replaces a question about leaving, which counts as declined', async () => {
    const { onLeave, answers, closeClicked, user } = setup('review');
    await user.click(screen.getByRole('button', { name: '사이드바 항목' }));
    await screen.findByRole('button', { name: '나가기' });
    await closeClicked(7);
    await user.click(await screen.findByRole('button', { name: '종료하기' }));
    await waitFor(() => expect(answers().at(-1)).toEqual({ id: 7, answer: 'close' }));
    expect(onLeave).not.toHaveBeenCalled();
  });

  it('asks nothing once the screen that held the review is gone', async () => {
    const bridge = installFakeBridge({ window_close_respond: () => true });
    const { rerender } = render(
      <LeaveGuardProvider>
        <Screen risk="review" onLeave={() => {}} />
      </LeaveGuardProvider>,
    );
    rerender(<LeaveGuardProvider />);
    await waitFor(() => expect(bridge.listenerCount('qv://close-requested')).toBe(1));
    act(() => bridge.emit('qv://close-requested', { id: 4 }));
    await waitFor(() => expect(bridge.callsOf('window_close_respond').map((c) => c.args)).toEqual([{ id: 4, answer: 'close' }]));
  });
});
