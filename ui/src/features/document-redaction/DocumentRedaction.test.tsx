import { act, render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeBridge, type FakeHandler } from '../../ipc/testing';
import { SessionProvider, type AuthenticatedSession } from '../auth/session-context';
import { ContentEmbedNavProvider } from '../content-embed/embed-nav';
import { meState, NETWORK_FAILED, NOT_AUTHENTICATED, organization } from '../auth/test-fixtures';
import { LeaveGuardProvider } from '../leave-guard';
import { DocumentRedaction } from './DocumentRedaction';
import { PENDING_RESERVATIONS_KEY } from './metering/pending-reservations';
import { PENDING_FILE_KEY } from './workflow/pending-file';

vi.mock('./PdfDocumentView', () => ({
  preloadPdfRenderer: () => {},
  PdfDocumentView: ({ file, onNumPagesChange }: { file: string; onNumPagesChange?: (count: number) => void }) => (
    <button type="button" onClick={() => onNumPagesChange?.(7)}>
      {`viewer ${file}`}
    </button>
  ),
}));

const PATH = '/home/kim/사건/판결문 2024.pdf';
const RESERVED = { reservationId: 'res-1', documentId: 'doc-1', usageType: 'text_pdf', units: 7 };

function setup(handlers: Record<string, FakeHandler>) {
  const bridge = installFakeBridge({
    'plugin:dialog|open': () => PATH,
    usage_confirm: () => null,
    usage_release: () => null,
    window_close_respond: () => true,
    ...handlers,
  });
  const org = organization({ role: 'member' });
  const signOut = vi.fn();
  const session: AuthenticatedSession = { meState: meState(org), organization: org, initialView: 'redaction', signOut, updateDisplayName: vi.fn(), refreshMeState: vi.fn(() => Promise.resolve()) };
  render(
    <LeaveGuardProvider>
      <SessionProvider value={session}>
        <ContentEmbedNavProvider value={{ open: vi.fn() }}>
          <DocumentRedaction />
        </ContentEmbedNavProvider>
      </SessionProvider>
    </LeaveGuardProvider>,
  );
  return { bridge, signOut, user: userEvent.setup() };
}

beforeEach(() => {
  window.sessionStorage.clear();
  window.localStorage.clear();
});

describe('DocumentRedaction', () => {
  it('picks a PDF, reserves its page count, processes and settles', async () => {
    const { bridge, user } = setup({
      usage_reserve: () => RESERVED,
      process_document: () => ({ ok: true, markdown: '«성명_1» 사건', map: { version: 1, entities: [] } }),
    });
    expect(screen.getByRole('heading', { level: 1, name: '문서 비식별화' })).toBeInTheDocument();
    expect(screen.getByText('문서의 구조는 그대로 보존하면서 개인정보만 비식별화합니다.')).toBeInTheDocument();
    await user.click(screen.getByRole('button', { name: 'PDF 선택' }));
    expect(await screen.findByText('판결문 2024.pdf')).toBeInTheDocument();
    await user.click(screen.getByRole('button', { name: /^viewer / }));
    expect(screen.getByText(/예상 차감/).textContent).toBe('예상 차감: 텍스트 7페이지');

    await user.click(screen.getByRole('button', { name: '비식별화 진행' }));
    // The review stage is loaded on demand; its first import in the test runner takes a while.
    expect(await screen.findByText('검수 준비됨', {}, { timeout: 15_000 })).toBeInTheDocument();
    expect(bridge.callsOf('usage_reserve')[0]!.args).toEqual({ body: { requestId: expect.any(String), pdfType: 'text_pdf', pageCount: 7 } });
    expect(bridge.callsOf('process_document')[0]!.args).toEqual({ pdfPath: PATH });
    expect(bridge.callsOf('usage_confirm')[0]!.args).toEqual({ body: { reservationId: 'res-1', requestId: expect.any(String) } });
  });

  it('opens the review when the confirm call ends as a network failure, keeping the reservation queued', async () => {
    let refuseConfirm!: () => void;
    const { user } = setup({
      usage_reserve: () => RESERVED,
      process_document: () => ({ ok: true, markdown: '«성명_1» 사건', map: { version: 1, entities: [] } }),
      usage_confirm: () => new Promise((_, reject) => (refuseConfirm = () => reject(NETWORK_FAILED))),
    });
    await user.click(screen.getByRole('button', { name: 'PDF 선택' }));
    await user.click(await screen.findByRole('button', { name: '비식별화 진행' }));
    await waitFor(() => expect(refuseConfirm).toBeDefined());
    expect(screen.getByRole('button', { name: '처리 중…' })).toBeDisabled();

    refuseConfirm();
    expect(await screen.findByText('검수 준비됨')).toBeInTheDocument();
    expect(screen.queryByRole('button', { name: '처리 중…' })).not.toBeInTheDocument();
    expect(screen.queryByText('처리 중')).not.toBeInTheDocument();
    expect(JSON.parse(window.localStorage.getItem(PENDING_RESERVATIONS_KEY)!)).toEqual([
      expect.objectContaining({ reservationId: 'res-1', settle: expect.objectContaining({ kind: 'confirm' }) }),
    ]);
  });

  it('keeps the PDF across a new sign-in from a signed-out block', async () => {
    const { bridge, signOut, user } = setup({
      usage_reserve: () => {
        throw NOT_AUTHENTICATED;
      },
    });
    await user.click(screen.getByRole('button', { name: 'PDF 선택' }));
    await user.click(await screen.findByRole('button', { name: '비식별화 진행' }));
    expect(await screen.findByText('로그인이 만료되었어요')).toBeInTheDocument();
    expect(bridge.callsOf('process_document')).toEqual([]);
    await user.click(screen.getByRole('button', { name: '로그인하기' }));
    expect(JSON.parse(window.sessionStorage.getItem(PENDING_FILE_KEY)!)).toEqual({ pdfPath: PATH, userId: 'user-1' });
    expect(signOut).toHaveBeenCalledOnce();
  });

  it('shows the error card after a sidecar failure and runs again on retry', async () => {
    let fail = true;
    const { bridge, user } = setup({
      usage_reserve: () => RESERVED,
      process_document: () => {
        if (fail) throw { stage: 'sidecar_health', code: 'SIDECAR_HEALTH_FAILED', message: 'sidecar returned HTTP 500 Internal Server Error', retryable: true };
        return { ok: true, markdown: '', map: { version: 1, entities: [] } };
      },
    });
    await user.click(screen.getByRole('button', { name: 'PDF 선택' }));
    await user.click(await screen.findByRole('button', { name: '비식별화 진행' }));
    expect(await screen.findByText('sidecar returned HTTP 500 Internal Server Error')).toBeInTheDocument();
    expect(bridge.callsOf('usage_release')[0]!.args).toEqual({
      body: { reservationId: 'res-1', requestId: expect.any(String), reason: 'local_processing_failed' },
    });
    fail = false;
    await user.click(screen.getByRole('button', { name: '다시 시도' }));
    expect(await screen.findByText('검수 준비됨', {}, { timeout: 15_000 })).toBeInTheDocument();
    expect(bridge.callsOf('process_document')).toHaveLength(2);
  });

  it('asks before a running processing or the review is thrown away, and not before or after', async () => {
    let finish!: () => void;
    const { bridge, user } = setup({
      usage_reserve: () => RESERVED,
      process_document: () =>
        new Promise((resolve) => (finish = () => resolve({ ok: true, markdown: '«성명_1» 사건', map: { version: 1, entities: [] } }))),
    });
    const answers = () => bridge.callsOf('window_close_respond').map((call) => call.args);
    await waitFor(() => expect(bridge.listenerCount('qv://close-requested')).toBe(1));
    const closeClicked = (id: number) => act(() => bridge.emit('qv://close-requested', { id }));

    await user.click(screen.getByRole('button', { name: 'PDF 선택' }));
    await screen.findByRole('button', { name: '비식별화 진행' });
    closeClicked(1);
    await waitFor(() => expect(answers()).toEqual([{ id: 1, answer: 'close' }]));

    await user.click(screen.getByRole('button', { name: '비식별화 진행' }));
    await waitFor(() => expect(finish).toBeDefined());
    closeClicked(2);
    expect(await screen.findByRole('alertdialog', { name: '처리 중인 문서를 두고 나갈까요?' })).toBeInTheDocument();
    await user.click(screen.getByRole('button', { name: '취소' }));
    await waitFor(() => expect(answers().slice(1)).toEqual([{ id: 2, answer: 'asking' }, { id: 2, answer: 'stay' }]));

    finish();
    expect(await screen.findByText('검수 준비됨', {}, { timeout: 15_000 })).toBeInTheDocument();
    await user.click(screen.getByRole('button', { name: '다른 파일 선택' }));
    expect(await screen.findByRole('alertdialog', { name: '검수 중인 문서를 닫을까요?' })).toBeInTheDocument();
    await user.click(screen.getByRole('button', { name: '취소' }));
    expect(screen.getByText('검수 준비됨')).toBeInTheDocument();
    await user.click(screen.getByRole('button', { name: '다른 파일 선택' }));
    await user.click(await screen.findByRole('button', { name: '나가기' }));
    expect(await screen.findByText('PDF를 올려주세요')).toBeInTheDocument();

    closeClicked(3);
    await waitFor(() => expect(answers().at(-1)).toEqual({ id: 3, answer: 'close' }));
    expect(screen.queryByRole('alertdialog')).not.toBeInTheDocument();
  });

  it('offers export and promotion in the header in review only', async () => {
    const { bridge, user } = setup({
      usage_reserve: () => RESERVED,
      process_document: () => ({ ok: true, markdown: '«성명_1» 사건', map: { version: 1, entities: [] } }),
      'plugin:dialog|save': () => '/home/kim/out.md',
      write_text_file: () => null,
    });
    const headerActions = () => ['내보내기', '보관', '성공사례 만들기'].map((name) => screen.queryByRole('button', { name }));
    expect(headerActions()).toEqual([null, null, null]);
    await user.click(screen.getByRole('button', { name: 'PDF 선택' }));
    await user.click(await screen.findByRole('button', { name: '비식별화 진행' }));
    await screen.findByRole('button', { name: '내보내기' });
    expect(headerActions().every((button) => button !== null && !button.hasAttribute('disabled'))).toBe(true);

    await user.click(screen.getByRole('button', { name: '내보내기' }));
    await user.click(await screen.findByRole('menuitem', { name: '.md 파일로 저장' }));
    await waitFor(() => expect(bridge.callsOf('write_text_file')).toHaveLength(1));
    expect(bridge.callsOf('plugin:dialog|save')[0]!.args).toMatchObject({ options: { defaultPath: '/home/kim/사건/판결문 2024-비식별화.md' } });
    expect(bridge.callsOf('write_text_file')[0]!.args).toMatchObject({ path: '/home/kim/out.md', contents: expect.stringContaining('«성명_1»') });
  });
});
