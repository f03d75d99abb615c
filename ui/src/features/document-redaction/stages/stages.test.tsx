import { act, render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it, vi } from 'vitest';
import { installFakeBridge } from '../../../ipc/testing';
import { onWebviewFileDrop } from '../../../ipc/webview-drag-drop';
import { describeBlock, type ProcessingBlockKind } from '../metering/processing-block';
import { UsageEstimateNote } from '../panels/prepare-status';
import type { DocumentRedactionWorkflow } from '../workflow/use-document-redaction-workflow';
import { firstPdfPath } from '../workflow/use-pdf-file-drop';
import { PrepareStage } from './PrepareStage';
import { UploadStage } from './UploadStage';

vi.mock('../PdfDocumentView', () => ({
  PdfDocumentView: ({ file }: { file: string }) => <div data-testid="viewer">{file}</div>,
}));

describe('file drops', () => {
  it.each([
    [['/home/kim/a.txt', '/home/kim/소장 "최종".PDF', '/home/kim/b.pdf'], '/home/kim/소장 "최종".PDF'],
    [['/home/kim/a.txt', '/home/kim/pdf'], null],
    [[], null],
  ])('%j chooses %s', (paths, chosen) => {
    expect(firstPdfPath(paths)).toBe(chosen);
  });

  it('maps the native events and ends every subscription', async () => {
    const bridge = installFakeBridge();
    const events: unknown[] = [];
    const stop = await onWebviewFileDrop((event) => events.push(event));
    bridge.emit('qv://drag-enter', { paths: ['/a.pdf'], position: { x: 1, y: 2 } });
    bridge.emit('qv://drag-over', null);
    bridge.emit('qv://drag-leave', null);
    bridge.emit('qv://drag-drop', { paths: ['/a.pdf', 7], position: { x: 1, y: 2 } });
    expect(events).toEqual([{ type: 'hover' }, { type: 'hover' }, { type: 'leave' }, { type: 'drop', paths: ['/a.pdf'] }]);
    stop();
    expect(['qv://drag-enter', 'qv://drag-over', 'qv://drag-leave', 'qv://drag-drop'].map((name) => bridge.listenerCount(name))).toEqual([0, 0, 0, 0]);
  });
});

describe('UploadStage', () => {
  it('highlights while a file is dragged over the window and takes the first PDF dropped', async () => {
    const bridge = installFakeBridge();
    const onDropPdf = vi.fn();
    render(<UploadStage onPick={vi.fn()} onDropPdf={onDropPdf} />);
    const zone = screen.getByText('PDF를 올려주세요').closest('.upload-dropzone')!;
    expect(zone).not.toHaveAttribute('data-dragging');
    await waitFor(() => expect(bridge.listenerCount('qv://drag-drop')).toBe(1));

    act(() => bridge.emit('qv://drag-enter', { paths: [] }));
    expect(zone).toHaveAttribute('data-dragging');
    expect(screen.getByText('여기에 PDF를 놓으세요')).toBeInTheDocument();
    expect(screen.getByText('놓으면 바로 비식별화 준비를 시작합니다.')).toBeInTheDocument();
    act(() => bridge.emit('qv://drag-leave', null));
    expect(zone).not.toHaveAttribute('data-dragging');
    expect(screen.queryByText('놓으면 바로 비식별화 준비를 시작합니다.')).toBeNull();

    act(() => bridge.emit('qv://drag-over', null));
    act(() => bridge.emit('qv://drag-drop', { paths: ['/home/kim/memo.txt'] }));
    expect(onDropPdf).not.toHaveBeenCalled();
    expect(zone).not.toHaveAttribute('data-dragging');
    act(() => bridge.emit('qv://drag-drop', { paths: ['/home/kim/a.txt', '/home/kim/판결.PDF', '/home/kim/c.pdf'] }));
    expect(onDropPdf).toHaveBeenCalledWith('/home/kim/판결.PDF');
  });

  it('offers the pick button and the three steps', async () => {
    installFakeBridge();
    const onPick = vi.fn();
    render(<UploadStage onPick={onPick} onDropPdf={vi.fn()} />);
    await userEvent.setup().click(screen.getByRole('button', { name: 'PDF 선택' }));
    expect(onPick).toHaveBeenCalledOnce();
    const steps = screen.getByRole('list', { name: '진행 단계 미리보기: 분석, 검수, 내보내기' });
    expect(within(steps).getAllByRole('listitem').map((item) => item.textContent)).toEqual([
      '1분석개인정보 자동 탐지',
      '2검수직접 확인·수정',
      '3내보내기비식별화 문서로 마무리',
    ]);
  });

  it('ends a subscription that arrives after the stage was left', async () => {
    const bridge = installFakeBridge();
    let release!: () => void;
    const gate = new Promise<void>((resolve) => (release = resolve));
    const listen = window.__QV_IPC__!.listen;
    window.__QV_IPC__ = { ...window.__QV_IPC__!, listen: (event, handler) => gate.then(() => listen(event, handler)) };
    const { unmount } = render(<UploadStage onPick={vi.fn()} onDropPdf={vi.fn()} />);
    unmount();
    release();
    await waitFor(() => expect(bridge.listenerCount('qv://drag-drop')).toBe(0));
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(['qv://drag-enter', 'qv://drag-over', 'qv://drag-leave', 'qv://drag-drop'].map((name) => bridge.listenerCount(name))).toEqual([0, 0, 0, 0]);
  });

  it('still offers the button when drops cannot be subscribed', async () => {
    // No bridge at all: the subscription fails quietly.
    render(<UploadStage onPick={vi.fn()} onDropPdf={vi.fn()} />);
    expect(screen.getByRole('button', { name: 'PDF 선택' })).toBeEnabled();
  });
});

describe('UsageEstimateNote', () => {
  it.each([
    [null, '예상 차감: 텍스트 1페이지 (페이지 수 확인 중)'],
    [0, '예상 차감: 텍스트 1페이지 (페이지 수 확인 중)'],
    [12, '예상 차감: 텍스트 12페이지'],
  ])('for %s pages reads "%s"', (pages, text) => {
    render(<UsageEstimateNote pageCount={pages} />);
    expect(screen.getByText(/예상 차감/).textContent).toBe(text);
  });
});

function workflowIn(state: DocumentRedactionWorkflow['workflowState'], extra: Partial<DocumentRedactionWorkflow> = {}): DocumentRedactionWorkflow {
  const noop = vi.fn();
  return {
    workflowState: state,
    pdfPath: '/home/kim/판결문.pdf',
    fileName: '판결문.pdf',
    documentId: null,
    pageCount: 12,
    editorMarkdown: '',
    candidates: [],
    selectedCandidateId: '',
    errorMessage: null,
    processingBlock: null,
    deanonymizeRequest: null,
    scrollToPlaceholder: null,
    scrollToCandidateId: null,
    openCategoryKeys: [],
    selectPdf: noop,
    openFile: vi.fn(() => Promise.resolve()),
    startProcessing: vi.fn(() => Promise.resolve()),
    retryProcessing: vi.fn(() => Promise.resolve()),
    resetToEmpty: vi.fn(),
    setPageCount: noop,
    setEditorMarkdown: noop,
    selectCandidate: noop,
    createAnonymization: noop,
    removeAnonymization: noop,
    restoreAnonymization: noop,
    requestDeanonymize: noop,
    clearDeanonymizeRequest: noop,
    requestScrollToCandidate: noop,
    clearScrollRequest: noop,
    clearScrollToCandidate: noop,
    toggleCategoryOpen: noop,
    requestRevealCandidate: noop,
    ...extra,
  };
}

const buttonNames = () => screen.queryAllByRole('button').map((button) => button.textContent);

describe('PrepareStage', () => {
  it('asks for confirmation with the estimate before processing', async () => {
    installFakeBridge();
    const workflow = workflowIn('upload_selected');
    render(<PrepareStage workflow={workflow} onSignIn={vi.fn()} />);
    expect(screen.getByText('판결문.pdf')).toBeInTheDocument();
    expect(screen.getByText('12페이지 · 처리 전')).toBeInTheDocument();
    expect(screen.getByText('원문 미리보기')).toBeInTheDocument();
    expect(screen.getByText('이 PDF를 기준으로 작업을 처리할까요?')).toBeInTheDocument();
    expect(
      screen.getByText('"비식별화 진행"을 누르면 문서 분석·비식별화가 시작됩니다. 처리 중에도 원문 PDF 미리보기는 유지됩니다.'),
    ).toBeInTheDocument();
    expect(screen.getByTestId('viewer')).toHaveTextContent('http://asset.localhost/%2Fhome%2Fkim%2F%ED%8C%90');
    const user = userEvent.setup();
    await user.click(screen.getByRole('button', { name: '비식별화 진행' }));
    expect(workflow.startProcessing).toHaveBeenCalledOnce();
    await user.click(screen.getByRole('button', { name: '다른 파일 선택' }));
    expect(workflow.resetToEmpty).toHaveBeenCalledOnce();
  });

  it('shows the running state with one disabled action and an unlabelled-percentage bar', () => {
    installFakeBridge();
    render(<PrepareStage workflow={workflowIn('processing')} onSignIn={vi.fn()} />);
    expect(screen.getByRole('button', { name: '처리 중…' })).toBeDisabled();
    expect(buttonNames().filter((name) => !['축소', '확대', '너비 맞춤'].includes(name ?? ''))).toEqual(['처리 중…']);
    expect(screen.getByRole('progressbar', { name: '비식별화 처리 진행 중' })).not.toHaveAttribute('aria-valuenow');
    expect(screen.getByText('문서를 분석·비식별화하는 중…')).toBeInTheDocument();
    expect(screen.getByText('처리 중에는 멈출 수 없어요. 끝날 때까지 잠시 기다려 주세요.')).toBeInTheDocument();
    expect(screen.getAllByText('처리 중')).toHaveLength(2);
  });

  it.each<[ProcessingBlockKind, string[]]>([
    ['signed_out', ['로그인하기']],
    ['org_disabled', ['다른 파일 선택', '다른 파일 선택']],
    ['offline', ['다른 파일 선택', '다른 파일 선택', '다시 시도']],
    ['unknown', ['다른 파일 선택', '다른 파일 선택', '다시 시도']],
  ])('a %s block leaves the buttons %j (the card row first, hidden when a sign-in is needed)', (kind, buttons) => {
    installFakeBridge();
    const onSignIn = vi.fn();
    const workflow = workflowIn('blocked', { processingBlock: describeBlock(kind) });
    render(<PrepareStage workflow={workflow} onSignIn={onSignIn} />);
    expect(screen.getByText(describeBlock(kind).title)).toBeInTheDocument();
    expect(screen.getByText('처리 불가', { exact: false })).toBeInTheDocument();
    expect(buttonNames()).toEqual(buttons);
  });

  it('signs in again from a signed-out block and retries from an offline one', async () => {
    installFakeBridge();
    const user = userEvent.setup();
    const onSignIn = vi.fn();
    const { unmount } = render(<PrepareStage workflow={workflowIn('blocked', { processingBlock: describeBlock('signed_out') })} onSignIn={onSignIn} />);
    await user.click(screen.getByRole('button', { name: '로그인하기' }));
    expect(onSignIn).toHaveBeenCalledOnce();
    unmount();
    const workflow = workflowIn('blocked', { processingBlock: describeBlock('offline') });
    render(<PrepareStage workflow={workflow} onSignIn={onSignIn} />);
    await user.click(screen.getByRole('button', { name: '다시 시도' }));
    expect(workflow.retryProcessing).toHaveBeenCalledOnce();
  });

  it.each([
    ['sidecar returned HTTP 500 Internal Server Error', true],
    [null, false],
  ])('the error card shows the message %s above the way out', (message, shown) => {
    installFakeBridge();
    render(<PrepareStage workflow={workflowIn('error_recoverable', { errorMessage: message })} onSignIn={vi.fn()} />);
    const card = screen.getByRole('alert');
    expect(within(card).getByText('처리가 중단되었습니다')).toBeInTheDocument();
    expect(within(card).getByText('같은 PDF로 다시 시도하거나 다른 파일 선택 단계로 돌아갈 수 있습니다.')).toBeInTheDocument();
    expect(within(card).queryByText('sidecar returned HTTP 500 Internal Server Error') !== null).toBe(shown);
    expect(within(card).getAllByRole('button').map((button) => button.textContent)).toEqual(['다른 파일 선택', '다시 시도']);
    expect(screen.getAllByText('처리 중단')).toHaveLength(1);
  });

  it('explains a path it cannot turn into a preview URL', () => {
    render(<PrepareStage workflow={workflowIn('upload_selected', { pdfPath: null, fileName: '' })} onSignIn={vi.fn()} />);
    expect(screen.getByText('원문 경로를 확인할 수 없어 미리보기를 표시할 수 없습니다.')).toBeInTheDocument();
  });
});
