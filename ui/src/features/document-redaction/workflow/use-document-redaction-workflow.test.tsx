import { act, renderHook, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { installFakeBridge } from '../../../ipc/testing';
import { appError, fakeMeteringClient, TEXT_OUTCOME } from '../metering/fake-metering-client';
import type { ProcessOutcome } from '../../../ipc/process-document';
import type { RedactionCandidate } from '../types';
import { PENDING_FILE_KEY, stashPendingFile } from './pending-file';
import { useDocumentRedactionWorkflow } from './use-document-redaction-workflow';

const PATH = '/home/kim/사건 기록/판결문 "최종".pdf';

function candidate(id: string, category?: string): RedactionCandidate {
  return { id, placeholder: id, originalText: 'x', entityType: 'PERSON', occurrences: 1, ...(category ? { category } : {}) };
}

const REVIEWED: ProcessOutcome = {
  status: 'editor_ready',
  usedOcr: false,
  document: { editor: { markdown: '«성명_1» «전화번호_1»' }, candidates: [candidate('«성명_1»', 'name'), candidate('«전화번호_1»', 'contact'), candidate('«CASE_1»')] },
};

function setup(userId = 'user-1') {
  const client = fakeMeteringClient();
  const hook = renderHook(() => useDocumentRedactionWorkflow({ client, userId }));
  return { client, hook, workflow: () => hook.result.current };
}

beforeEach(() => window.sessionStorage.clear());

describe('useDocumentRedactionWorkflow', () => {
  it('starts empty, selects a PDF by path and derives its file name', () => {
    const { workflow } = setup();
    expect(workflow()).toMatchObject({ workflowState: 'upload_empty', pdfPath: null, fileName: '', pageCount: null });
    act(() => workflow().selectPdf(PATH));
    expect(workflow()).toMatchObject({ workflowState: 'upload_selected', pdfPath: PATH, fileName: '판결문 "최종".pdf' });
    act(() => workflow().selectPdf('C:\\Users\\kim\\소장.PDF'));
    expect(workflow().fileName).toBe('소장.PDF');
  });

  it('runs the metered road once for a double click and opens the review with the first candidate selected', async () => {
    const { client, workflow } = setup();
    client.processReply = () => Promise.resolve(REVIEWED);
    act(() => workflow().selectPdf(PATH));
    act(() => workflow().setPageCount(12));
    await act(async () => {
      const first = workflow().startProcessing();
      const second = workflow().startProcessing();
      await Promise.all([first, second]);
    });
    expect(client.callsOf('reserve')).toEqual([expect.objectContaining({ pageCount: 12 })]);
    expect(client.callsOf('process')).toHaveLength(1);
    expect(workflow()).toMatchObject({
      workflowState: 'editor_ready',
      documentId: 'doc-1',
      editorMarkdown: '«성명_1» «전화번호_1»',
      selectedCandidateId: '«성명_1»',
      openCategoryKeys: [],
    });
  });

  it('shows "processing" while the run is going and a block or error after it', async () => {
    const { client, workflow } = setup();
    let answer!: (outcome: ProcessOutcome) => void;
    client.processReply = () => new Promise((resolve) => (answer = resolve));
    act(() => workflow().selectPdf(PATH));
    let run!: Promise<void>;
    act(() => {
      run = workflow().startProcessing();
    });
    expect(workflow().workflowState).toBe('processing');
    await waitFor(() => expect(client.callsOf('process')).toHaveLength(1));
    expect(workflow().workflowState).toBe('processing');
    await act(async () => {
      answer({ status: 'error_recoverable', code: 'PDF_PARSE_FAILED', message: 'PDF를 읽지 못했습니다.' });
      await run;
    });
    expect(workflow()).toMatchObject({ workflowState: 'error_recoverable', errorMessage: 'PDF를 읽지 못했습니다.' });

    client.online = false;
    await act(() => workflow().retryProcessing());
    expect(workflow()).toMatchObject({ workflowState: 'blocked', errorMessage: null, processingBlock: expect.objectContaining({ kind: 'offline' }) });
  });

  it('opens the review once a confirm to a backend that stopped answering ends as NETWORK_FAILED', async () => {
    const { client, workflow } = setup();
    client.processReply = () => Promise.resolve(REVIEWED);
    // The shell ends such a call at its stall limit; until then the confirm is pending.
    let fail!: () => void;
    client.confirmReply = () => new Promise((_, reject) => (fail = () => reject(appError('NETWORK_FAILED'))));
    act(() => workflow().selectPdf(PATH));
    let run!: Promise<void>;
    act(() => {
      run = workflow().startProcessing();
    });
    await waitFor(() => expect(client.callsOf('confirm')).toHaveLength(1));
    expect(workflow().workflowState).toBe('processing');
    await act(async () => {
      fail();
      await run;
    });
    expect(workflow()).toMatchObject({ workflowState: 'editor_ready', documentId: 'doc-1', errorMessage: null });
    // Kept with its confirm for the next recovery, which sends the same requestId.
    const [confirm] = client.callsOf('confirm') as { requestId: string }[];
    expect(client.queued()).toEqual([
      expect.objectContaining({ reservationId: 'res-1', settle: { kind: 'confirm', requestId: confirm!.requestId } }),
    ]);
  });

  it('still settles a run that ends after the screen was left, and drops its result', async () => {
    const { client, hook, workflow } = setup();
    let answer!: () => void;
    client.processReply = () => new Promise((resolve) => (answer = () => resolve(TEXT_OUTCOME)));
    act(() => workflow().selectPdf(PATH));
    let run!: Promise<void>;
    act(() => {
      run = workflow().startProcessing();
    });
    await waitFor(() => expect(client.callsOf('process')).toHaveLength(1));
    hook.unmount();
    answer();
    await run;
    expect(client.callsOf('confirm')).toHaveLength(1);
    expect(client.queued()).toEqual([]);
  });

  it('ends "processing" with an error when the road itself throws', async () => {
    const { client, workflow } = setup();
    client.isOnline = () => {
      throw new Error('navigator gone');
    };
    act(() => workflow().selectPdf(PATH));
    await act(() => workflow().startProcessing());
    expect(workflow()).toMatchObject({ workflowState: 'error_recoverable', errorMessage: 'navigator gone' });
  });

  it('does nothing without a chosen PDF', async () => {
    const { client, workflow } = setup();
    await act(() => workflow().startProcessing());
    expect(client.calls).toEqual([]);
    expect(workflow().workflowState).toBe('upload_empty');
  });

  it('restores a stashed PDF of the same user once, and clears the stash for anyone', () => {
    stashPendingFile(PATH, 'user-1');
    const first = setup('user-1');
    expect(first.workflow()).toMatchObject({ workflowState: 'upload_selected', pdfPath: PATH });
    expect(window.sessionStorage.getItem(PENDING_FILE_KEY)).toBeNull();
    first.hook.unmount();
    expect(setup('user-1').workflow().workflowState).toBe('upload_empty');

    stashPendingFile(PATH, 'user-1');
    expect(setup('user-2').workflow().workflowState).toBe('upload_empty');
    expect(window.sessionStorage.getItem(PENDING_FILE_KEY)).toBeNull();
  });

  it('drives the review channels', async () => {
    const { client, workflow } = setup();
    client.processReply = () => Promise.resolve(REVIEWED);
    act(() => workflow().selectPdf(PATH));
    await act(() => workflow().startProcessing());

    act(() => workflow().toggleCategoryOpen('name', true));
    act(() => workflow().toggleCategoryOpen('name', true));
    act(() => workflow().requestRevealCandidate('«CASE_1»'));
    expect(workflow()).toMatchObject({ openCategoryKeys: ['name', 'other'], scrollToCandidateId: '«CASE_1»' });
    act(() => workflow().requestRevealCandidate('«없음_1»'));
    expect(workflow().scrollToCandidateId).toBe('«CASE_1»');
    act(() => workflow().clearScrollToCandidate());
    act(() => workflow().toggleCategoryOpen('name', false));
    expect(workflow()).toMatchObject({ openCategoryKeys: ['other'], scrollToCandidateId: null });

    act(() => workflow().createAnonymization(candidate('manual-주소_1', 'geo')));
    expect(workflow().selectedCandidateId).toBe('manual-주소_1');
    // A value redacted again keeps its token and its place; only its count grows.
    act(() => workflow().createAnonymization({ ...candidate('«전화번호_1»', 'contact'), occurrences: 3 }));
    expect(workflow().candidates.map((item) => [item.id, item.occurrences])).toEqual([
      ['«성명_1»', 1],
      ['«전화번호_1»', 3],
      ['«CASE_1»', 1],
      ['manual-주소_1', 1],
    ]);
    expect(workflow().selectedCandidateId).toBe('«전화번호_1»');
    act(() => workflow().removeAnonymization('«성명_1»'));
    expect(workflow().candidates.map((item) => item.id)).toEqual(['«전화번호_1»', '«CASE_1»', 'manual-주소_1']);
    // Undo brings a removed candidate back at its place, and leaves the selection alone.
    act(() => workflow().restoreAnonymization(candidate('«성명_1»', 'name'), 0));
    act(() => workflow().restoreAnonymization(candidate('«없음_1»'), 99));
    expect(workflow().candidates.map((item) => item.id)).toEqual(['«성명_1»', '«전화번호_1»', '«CASE_1»', 'manual-주소_1', '«없음_1»']);
    expect(workflow().selectedCandidateId).toBe('«전화번호_1»');
    act(() => workflow().removeAnonymization('«없음_1»'));

    act(() => workflow().requestDeanonymize('«전화번호_1»'));
    act(() => workflow().requestScrollToCandidate('«CASE_1»'));
    act(() => workflow().setEditorMarkdown('편집됨'));
    expect(workflow()).toMatchObject({ deanonymizeRequest: '«전화번호_1»', scrollToPlaceholder: '«CASE_1»', editorMarkdown: '편집됨' });

    act(() => workflow().selectPdf('/home/kim/other.pdf'));
    expect(workflow()).toMatchObject({
      workflowState: 'upload_selected',
      candidates: [],
      editorMarkdown: '',
      documentId: null,
      openCategoryKeys: [],
      deanonymizeRequest: '«전화번호_1»',
    });
    act(() => workflow().resetToEmpty());
    expect(workflow()).toMatchObject({ workflowState: 'upload_empty', pdfPath: null, deanonymizeRequest: null, scrollToPlaceholder: null });
  });
});

describe('openFile', () => {
  let uninstall = () => {};
  afterEach(() => uninstall());

  it.each([
    ['/home/kim/판결문.pdf', 'upload_selected'],
    [null, 'upload_empty'],
    [['/a.pdf', '/b.pdf'], 'upload_empty'],
  ])('asks for one PDF; the answer %j leaves %s', async (answer, state) => {
    const bridge = installFakeBridge({ 'plugin:dialog|open': () => answer });
    uninstall = bridge.uninstall;
    const { workflow } = setup();
    await act(() => workflow().openFile());
    expect(bridge.callsOf('plugin:dialog|open')).toEqual([
      { cmd: 'plugin:dialog|open', args: { options: { multiple: false, directory: false, filters: [{ name: 'PDF', extensions: ['pdf'] }] } } },
    ]);
    expect(workflow().workflowState).toBe(state);
  });
});
