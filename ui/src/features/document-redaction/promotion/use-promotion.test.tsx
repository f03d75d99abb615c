import { act, renderHook, screen, waitFor } from '@testing-library/react';
import type { ReactNode } from 'react';
import userEvent from '@testing-library/user-event';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { installFakeBridge } from '../../../ipc/testing';
import { LeaveGuardProvider, useLeaveRisk } from '../../leave-guard';
import type { PromotionAction } from './promote';
import { clearToasts, createNavRecorder, toastTexts, withShell } from './test-support';
import { usePromotion } from './use-promotion';

const INPUT = { documentId: 'doc-1', markdown: '# 본문', title: '제목' };

function renderPromotion() {
  const recorder = createNavRecorder();
  const hook = renderHook(() => usePromotion(), { wrapper: withShell(recorder.nav) });
  return { ...recorder, hook };
}

afterEach(clearToasts);

describe('usePromotion', () => {
  it('archives a new result: toast with a link to it, document marked as promoted', async () => {
    const fake = installFakeBridge({ promote_processing_result: () => ({ id: 'r-1', documentId: 'doc-1' }) });
    const { hook, open } = renderPromotion();
    let ok = false;
    await act(async () => {
      ok = await hook.result.current.promote('archive', INPUT);
    });
    expect(ok).toBe(true);
    expect(fake.callsOf('promote_processing_result')[0].args).toEqual({ body: INPUT });
    expect(hook.result.current.isPromoted('doc-1')).toBe(true);
    expect(hook.result.current.isPromoted('doc-2')).toBe(false);
    await waitFor(() => expect(toastTexts()).toEqual(['비식별 문서에 저장했어요.']));
    expect(open).not.toHaveBeenCalled();
    await userEvent.click(screen.getByRole('button', { name: '비식별 문서에서 보기' }));
    expect(open).toHaveBeenCalledWith('archive', '/archive/r-1');
  });

  it('says so when the archive already held the result (409) and links to the existing one', async () => {
    installFakeBridge({
      promote_processing_result: () => ({ code: 'already_promoted', processingResultId: 'r-0' }),
    });
    const { hook, open } = renderPromotion();
    await act(async () => {
      await hook.result.current.promote('archive', INPUT);
    });
    await waitFor(() => expect(toastTexts()).toEqual(['이미 서버에 보관된 문서예요.']));
    await userEvent.click(screen.getByRole('button', { name: '비식별 문서에서 보기' }));
    expect(open).toHaveBeenCalledWith('archive', '/archive/r-0');
  });

  it.each([
    ['a new result', { id: 'r-5' }, '/content/new?processingResultId=r-5'],
    ['an existing result', { code: 'already_promoted', processingResultId: 'r-0' }, '/content/new?processingResultId=r-0'],
  ])('opens the content writing for %s without a toast', async (_case, reply, path) => {
    installFakeBridge({ promote_processing_result: () => reply });
    const { hook, open } = renderPromotion();
    await act(async () => {
      await hook.result.current.promote('content', INPUT);
    });
    expect(open).toHaveBeenCalledWith('content-write', path, { leaveConfirmed: true });
    expect(hook.result.current.isPromoted('doc-1')).toBe(true);
    await new Promise((resolve) => setTimeout(resolve, 50));
    expect(toastTexts()).toEqual([]);
  });

  it('asks before a success story leaves the review: "취소" sends nothing, "나가기" sends and opens it', async () => {
    const fake = installFakeBridge({ promote_processing_result: () => ({ id: 'r-5' }) });
    const { nav, open } = createNavRecorder();
    const Shell = withShell(nav);
    function InReview({ children }: { children?: ReactNode }) {
      useLeaveRisk('review');
      return <>{children}</>;
    }
    const hook = renderHook(() => usePromotion(), {
      wrapper: ({ children }) => (
        <LeaveGuardProvider>
          <Shell>
            <InReview>{children}</InReview>
          </Shell>
        </LeaveGuardProvider>
      ),
    });
    const user = userEvent.setup();

    let declined!: Promise<boolean>;
    act(() => {
      declined = hook.result.current.promote('content', INPUT);
    });
    expect(await screen.findByRole('alertdialog', { name: '검수 중인 문서를 닫을까요?' })).toBeInTheDocument();
    await user.click(screen.getByRole('button', { name: '취소' }));
    expect(await declined).toBe(false);
    expect(fake.callsOf('promote_processing_result')).toHaveLength(0);
    expect(open).not.toHaveBeenCalled();

    let accepted!: Promise<boolean>;
    act(() => {
      accepted = hook.result.current.promote('content', INPUT);
    });
    await user.click(await screen.findByRole('button', { name: '나가기' }));
    expect(await accepted).toBe(true);
    expect(fake.callsOf('promote_processing_result')).toHaveLength(1);
    expect(open).toHaveBeenCalledWith('content-write', '/content/new?processingResultId=r-5', { leaveConfirmed: true });
  });

  it.each<[string, PromotionAction, () => unknown, boolean, string]>([
    [
      'an offline web view sends nothing',
      'archive',
      () => ({ id: 'never' }),
      false,
      '오프라인 상태예요. | 업로드는 온라인 상태에서만 할 수 있어요. 연결을 확인한 뒤 다시 시도해 주세요.',
    ],
    [
      'NETWORK_FAILED reads as offline',
      'content',
      () => Promise.reject({ stage: 'auth', code: 'NETWORK_FAILED', message: 'error sending request', retryable: true }),
      true,
      '오프라인 상태예요. | 업로드는 온라인 상태에서만 할 수 있어요. 연결을 확인한 뒤 다시 시도해 주세요.',
    ],
    [
      'a refusal shows its message',
      'archive',
      () =>
        Promise.reject({ stage: 'usage', code: 'invalid_placeholder_token', message: '잘못된 토큰이 있습니다.', retryable: false }),
      true,
      '업로드에 실패했어요. | 잘못된 토큰이 있습니다. 잠시 후 다시 시도해 주세요.',
    ],
    [
      'a reply without the result id is an error',
      'content',
      () => ({ documentId: 'doc-1' }),
      true,
      '업로드에 실패했어요. | 서버 응답에 결과 ID가 없어요. 잠시 후 다시 시도해 주세요.',
    ],
  ])('%s', async (_case, action, reply, online, expected) => {
    vi.spyOn(Navigator.prototype, 'onLine', 'get').mockReturnValue(online);
    const fake = installFakeBridge({ promote_processing_result: reply });
    const { hook, open } = renderPromotion();
    let ok = true;
    await act(async () => {
      ok = await hook.result.current.promote(action, INPUT);
    });
    expect(ok).toBe(false);
    expect(fake.callsOf('promote_processing_result')).toHaveLength(online ? 1 : 0);
    expect(hook.result.current.isPromoted('doc-1')).toBe(false);
    expect(open).not.toHaveBeenCalled();
    await waitFor(() => expect(toastTexts()).toEqual([expected]));
  });
});
