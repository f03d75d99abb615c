import { act, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { BaseProvisionStatus } from '../../ipc/base-provision';
import { installFakeBridge } from '../../ipc/testing';
import { BaseProvisionBanner } from './BaseProvisionBanner';
import { BaseProvisionGate } from './BaseProvisionGate';
import { POLL_INTERVAL_MS, WATCH_INTERVAL_MS } from './use-base-provision';

const DOWNLOADING_HALF: BaseProvisionStatus = { phase: 'downloading', downloaded: 425_000_000, total: 850_000_000 };

/** A bridge whose status answers come from a script, the last one repeating. */
function statusBridge(...answers: Array<BaseProvisionStatus | { reject: unknown }>) {
  let index = 0;
  return installFakeBridge({
    base_provision_status: () => {
      const answer = answers[Math.min(index++, answers.length - 1)];
      if ('reject' in answer) throw answer.reject;
      return answer;
    },
    retry_base_provision: () => null,
  });
}

async function advance(ms: number) {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });
}

const renderGate = () =>
  render(
    <BaseProvisionGate>
      <p>문서 화면</p>
    </BaseProvisionGate>,
  );

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

describe('provisioning poll', () => {
  it('polls every 500 ms while provisioning, then watches every 2 s while ready', async () => {
    const fake = statusBridge(DOWNLOADING_HALF, { phase: 'verifying' }, { phase: 'extracting' }, { phase: 'ready' });
    renderGate();
    await advance(0);
    expect(fake.callsOf('base_provision_status')).toHaveLength(1);
    expect(screen.getByText('다운로드 중')).toBeInTheDocument();

    await advance(POLL_INTERVAL_MS);
    expect(screen.getByText('서명 검증 중')).toBeInTheDocument();
    await advance(POLL_INTERVAL_MS);
    expect(screen.getByText('압축 해제 중')).toBeInTheDocument();
    await advance(POLL_INTERVAL_MS);
    expect(screen.getByText('문서 화면')).toBeInTheDocument();
    expect(fake.callsOf('base_provision_status')).toHaveLength(4);

    await advance(WATCH_INTERVAL_MS - 1);
    expect(fake.callsOf('base_provision_status')).toHaveLength(4);
    await advance(1);
    expect(fake.callsOf('base_provision_status')).toHaveLength(5);
    expect(screen.getByText('문서 화면')).toBeInTheDocument();
  });

  it('shows the document screen at once when the first answer is ready', async () => {
    statusBridge({ phase: 'ready' });
    renderGate();
    expect(screen.getByText('문서 화면')).toBeInTheDocument();
    await advance(WATCH_INTERVAL_MS * 2);
    expect(screen.getByText('문서 화면')).toBeInTheDocument();
  });

  it.each<[string, BaseProvisionStatus]>([
    ['idle until the first launch', { phase: 'idle' }],
    ['ready until the engine dies', { phase: 'ready' }],
  ])('replaces the workspace with the retry when the engine cannot be started (%s)', async (_name, before) => {
    const fake = statusBridge(before, before, {
      phase: 'failed',
      code: 'SIDECAR_SPAWN_FAILED',
      message: '처리 엔진을 시작하지 못했습니다. 다시 시도해 주세요.',
      retryable: true,
    });
    renderGate();
    await advance(WATCH_INTERVAL_MS);
    expect(screen.getByText('문서 화면')).toBeInTheDocument();
    await advance(WATCH_INTERVAL_MS);
    expect(screen.queryByText('문서 화면')).not.toBeInTheDocument();
    expect(screen.getByText('처리 엔진을 시작하지 못했습니다. 다시 시도해 주세요.')).toBeInTheDocument();
    expect(screen.getByRole('button', { name: '다시 시도' })).toBeInTheDocument();
    // A failure ends the watch until the retry.
    await advance(WATCH_INTERVAL_MS * 3);
    expect(fake.callsOf('base_provision_status')).toHaveLength(3);
  });

  it('retries a rejected status call every 500 ms, keeping the shown status', async () => {
    const fake = statusBridge({ reject: 'Command base_provision_status not found' }, { reject: 'again' }, DOWNLOADING_HALF, { phase: 'idle' });
    renderGate();
    await advance(0);
    expect(screen.getByText('문서 화면')).toBeInTheDocument();
    await advance(POLL_INTERVAL_MS);
    expect(screen.getByText('문서 화면')).toBeInTheDocument();
    await advance(POLL_INTERVAL_MS);
    expect(screen.getByText('다운로드 중')).toBeInTheDocument();
    await advance(POLL_INTERVAL_MS);
    expect(fake.callsOf('base_provision_status')).toHaveLength(4);
    expect(screen.getByText('문서 화면')).toBeInTheDocument();
  });

  it('stops polling when unmounted', async () => {
    const fake = statusBridge(DOWNLOADING_HALF);
    const { unmount } = renderGate();
    await advance(POLL_INTERVAL_MS);
    unmount();
    const calls = fake.callsOf('base_provision_status').length;
    await advance(POLL_INTERVAL_MS * 4);
    expect(fake.callsOf('base_provision_status')).toHaveLength(calls);
  });
});

describe('BaseProvisionGate', () => {
  it('shows the determinate bar and the amount for a known size', async () => {
    statusBridge(DOWNLOADING_HALF);
    renderGate();
    await advance(0);
    expect(screen.getByRole('heading', { level: 2, name: '처리 엔진을 준비하는 중…' })).toBeInTheDocument();
    expect(screen.getByRole('progressbar', { name: '처리 엔진 다운로드 진행' })).toHaveAttribute('aria-valuenow', '50');
    expect(screen.getByText('50% · 425 / 850MB')).toBeInTheDocument();
    expect(screen.queryByText('문서 화면')).not.toBeInTheDocument();
  });

  it.each([
    [null, '12MB'],
    [0, '12MB'],
  ])('shows the pulsing bar and only the downloaded amount when the total is %s', async (total, amount) => {
    statusBridge({ phase: 'downloading', downloaded: 12_000_000, total });
    renderGate();
    await advance(0);
    const bar = screen.getByRole('progressbar', { name: '처리 엔진 준비 진행 중' });
    expect(bar.querySelector('.qv-animate-pulse')).not.toBeNull();
    expect(screen.getByText(amount)).toBeInTheDocument();
  });

  it.each<[string, BaseProvisionStatus, string, string, boolean]>([
    [
      'integrity, not retryable',
      { phase: 'failed', code: 'BASE_VERIFY_FAILED', message: '서명 검증에 실패했습니다', retryable: false },
      '처리 엔진을 확인하지 못했습니다',
      '내려받은 파일이 손상되었거나 변조되었을 수 있어요. 다시 시도해도 해결되지 않으니 고객지원에 문의해 주세요.',
      false,
    ],
    [
      'incomplete base, retryable',
      { phase: 'failed', code: 'BASE_INCOMPLETE', message: '설치가 완료되지 않았습니다', retryable: true },
      '처리 엔진을 준비하지 못했습니다',
      '네트워크 연결을 확인한 뒤 다시 시도해 주세요.',
      true,
    ],
    [
      'build without a base key, nothing downloaded',
      {
        phase: 'failed',
        code: 'BASE_KEY_MISSING',
        message: '이 빌드에는 처리 엔진을 검증할 공개키가 없어 처리 엔진을 내려받을 수 없습니다.',
        retryable: false,
      },
      '공개키가 없는 빌드입니다',
      '처리 엔진을 확인할 공개키가 이 빌드에 들어 있지 않아 아무것도 내려받지 않았어요. 공개키가 설정된 정식 빌드를 설치해 주세요.',
      false,
    ],
    [
      'disk',
      { phase: 'failed', code: 'BASE_DISK_INSUFFICIENT', message: '여유 1.0GB / 필요 1.7GB', retryable: true },
      '저장 공간이 부족합니다',
      '불필요한 파일을 정리해 공간을 확보하면 이어서 준비할 수 있어요.',
      true,
    ],
  ])('failure card: %s', async (_name, status, title, guidance, retryable) => {
    statusBridge(status);
    renderGate();
    await advance(0);
    expect(screen.getByRole('heading', { level: 2, name: title })).toBeInTheDocument();
    expect(screen.getByText(guidance)).toBeInTheDocument();
    if (status.phase === 'failed') expect(screen.getByText(status.message)).toBeInTheDocument();
    expect(screen.queryByRole('button', { name: '다시 시도' }) !== null).toBe(retryable);
    expect(screen.queryByText('문제가 계속되면 고객지원에 문의해 주세요.') !== null).toBe(!retryable);
  });

  it('shows no message line for an empty message', async () => {
    statusBridge({ phase: 'failed', code: 'BASE_DOWNLOAD_FAILED', message: '', retryable: true });
    renderGate();
    await advance(0);
    const card = screen.getByRole('heading', { name: '처리 엔진을 내려받지 못했습니다' }).closest('.qv-card')!;
    expect(card.querySelectorAll('p')).toHaveLength(1);
  });

  it('shows the progress card at once on retry and polls again after the shell answers', async () => {
    const fake = statusBridge(
      { phase: 'failed', code: 'BASE_DOWNLOAD_FAILED', message: 'error sending request', retryable: true },
      { phase: 'downloading', downloaded: 1_000_000, total: 850_000_000 },
      { phase: 'ready' },
    );
    let answerRetry: () => void = () => {};
    fake.setHandler('retry_base_provision', () => new Promise<void>((resolve) => (answerRetry = resolve)));
    renderGate();
    await advance(0);
    fireEvent.click(screen.getByRole('button', { name: '다시 시도' }));
    expect(screen.getByRole('progressbar', { name: '처리 엔진 준비 진행 중' })).toBeInTheDocument();
    expect(screen.getByText('0MB')).toBeInTheDocument();
    expect(fake.callsOf('base_provision_status')).toHaveLength(1);

    await act(async () => answerRetry());
    await advance(0);
    expect(fake.callsOf('base_provision_status')).toHaveLength(2);
    expect(screen.getByRole('progressbar', { name: '처리 엔진 다운로드 진행' })).toBeInTheDocument();
    await advance(POLL_INTERVAL_MS);
    expect(screen.getByText('문서 화면')).toBeInTheDocument();
  });

  it('ignores a rejected retry and polls again', async () => {
    const fake = statusBridge({ phase: 'failed', code: 'BASE_EXTRACT_FAILED', message: '', retryable: true });
    fake.setHandler('retry_base_provision', () => Promise.reject('Command retry_base_provision not found'));
    renderGate();
    await advance(0);
    fireEvent.click(screen.getByRole('button', { name: '다시 시도' }));
    await advance(0);
    expect(fake.callsOf('base_provision_status')).toHaveLength(2);
    expect(screen.getByRole('button', { name: '다시 시도' })).toBeInTheDocument();
  });
});

describe('BaseProvisionBanner', () => {
  it.each<[string, BaseProvisionStatus, string | null, string | null]>([
    ['known percentage', DOWNLOADING_HALF, '처리 엔진 준비 중 · 50%', '처리 엔진 준비 진행'],
    ['unknown size', { phase: 'downloading', downloaded: 5, total: null }, '처리 엔진 준비 중', '처리 엔진 준비 진행 중'],
    ['verifying', { phase: 'verifying' }, '처리 엔진 준비 중 · 거의 다 됐어요', '처리 엔진 준비 진행 중'],
    [
      'failed',
      { phase: 'failed', code: 'BASE_TLS_FAILED', message: 'x', retryable: true },
      '처리 엔진 준비에 실패했어요. 로그인 후 문서 화면에서 다시 시도할 수 있어요.',
      null,
    ],
  ])('%s', async (_name, status, text, barLabel) => {
    statusBridge(status);
    render(<BaseProvisionBanner />);
    await advance(0);
    expect(screen.getByRole('status')).toHaveTextContent(text!);
    if (barLabel) {
      expect(screen.getByRole('progressbar', { name: barLabel })).toBeInTheDocument();
      expect(screen.getByText('로그인하는 동안 백그라운드로 준비하고 있어요.')).toBeInTheDocument();
    } else {
      expect(screen.queryByRole('progressbar')).not.toBeInTheDocument();
      expect(screen.queryByRole('button')).not.toBeInTheDocument();
    }
  });

  it.each<BaseProvisionStatus>([{ phase: 'idle' }, { phase: 'ready' }])('renders nothing at %j', async (status) => {
    statusBridge(status);
    const { container } = render(<BaseProvisionBanner />);
    await advance(0);
    expect(container).toBeEmptyDOMElement();
  });
});
