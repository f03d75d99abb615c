import { act, renderHook } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { installFakeBridge } from '../../../ipc/testing';
import type { PromotionFormValues } from './promote';
import { clearToasts, createNavRecorder, withShell } from './test-support';
import { usePromotionFlow, type UsePromotionFlowOptions } from './use-promotion-flow';

const MARKDOWN = ['# 창원지방법원 마산지원', '', '판 결', '- 사 건 2024가단121183 손해배상(기)', '', '본문'].join('\n');

const VALUES: PromotionFormValues = {
  title: '  창원지방법원 마산지원 2024가단121183 손해배상(기) ',
  documentKind: '판결문',
  caseCourt: '창원지방법원 마산지원',
  caseDocket: '2024가단121183',
  caseName: '   ',
  memo: 'm'.repeat(2500),
};

function renderFlow(initial: UsePromotionFlowOptions) {
  const recorder = createNavRecorder();
  const hook = renderHook((props: UsePromotionFlowOptions) => usePromotionFlow(props), {
    initialProps: initial,
    wrapper: withShell(recorder.nav),
  });
  return { ...recorder, hook };
}

afterEach(clearToasts);

describe('usePromotionFlow', () => {
  it('opens a form with the case details of the current Markdown; the other action replaces it', () => {
    const { hook } = renderFlow({ documentId: 'doc-1', markdown: MARKDOWN });
    expect(hook.result.current.pending).toBeNull();
    act(() => hook.result.current.request('archive'));
    const archive = hook.result.current.pending;
    expect(archive).toMatchObject({
      documentId: 'doc-1',
      action: 'archive',
      initialMeta: {
        caseCourt: '창원지방법원 마산지원',
        caseDocket: '2024가단121183',
        caseName: '손해배상(기)',
        documentKind: '판결문',
      },
    });
    hook.rerender({ documentId: 'doc-1', markdown: '# 서울고등법원\n결정' });
    act(() => hook.result.current.request('content'));
    const content = hook.result.current.pending;
    expect(content).toMatchObject({ action: 'content', initialMeta: { caseCourt: '서울고등법원', documentKind: '결정문' } });
    expect(content?.formKey).not.toBe(archive?.formKey);
    act(() => hook.result.current.cancel());
    expect(hook.result.current.pending).toBeNull();
  });

  it('does nothing without a document id', () => {
    const fake = installFakeBridge({ promote_processing_result: () => ({ id: 'r' }) });
    const { hook } = renderFlow({ documentId: null, markdown: MARKDOWN });
    act(() => hook.result.current.request('archive'));
    expect(hook.result.current).toMatchObject({ pending: null, canPromote: false, isArchived: false });
    expect(fake.calls).toEqual([]);
  });

  it('hides the form for a new document and never brings it back', () => {
    const { hook } = renderFlow({ documentId: 'doc-1', markdown: MARKDOWN });
    act(() => hook.result.current.request('content'));
    hook.rerender({ documentId: null, markdown: '' });
    expect(hook.result.current.pending).toBeNull();
    hook.rerender({ documentId: 'doc-1', markdown: MARKDOWN });
    expect(hook.result.current.pending).toBeNull();
  });

  it('sends trimmed, cut fields with the current Markdown and closes after success', async () => {
    const fake = installFakeBridge({ promote_processing_result: () => ({ id: 'r-1' }) });
    const { hook } = renderFlow({ documentId: 'doc-1', markdown: MARKDOWN });
    act(() => hook.result.current.request('archive'));
    hook.rerender({ documentId: 'doc-1', markdown: `${MARKDOWN}\n편집됨` });
    let ok = false;
    await act(async () => {
      ok = await hook.result.current.confirm(VALUES);
    });
    expect(ok).toBe(true);
    const body = fake.callsOf('promote_processing_result')[0].args?.body as Record<string, string>;
    expect(Object.keys(body)).toEqual(['documentId', 'markdown', 'title', 'caseCourt', 'caseDocket', 'documentKind', 'memo']);
    expect(body).toMatchObject({
      documentId: 'doc-1',
      markdown: `${MARKDOWN}\n편집됨`,
      title: '창원지방법원 마산지원 2024가단121183 손해배상(기)',
      documentKind: '판결문',
    });
    expect(body.memo).toHaveLength(2000);
    expect(hook.result.current).toMatchObject({ pending: null, isArchived: true, canPromote: true });
  });

  it('keeps the form open after a failure and after an offline attempt', async () => {
    const online = vi.spyOn(Navigator.prototype, 'onLine', 'get').mockReturnValue(false);
    const fake = installFakeBridge({
      promote_processing_result: () => Promise.reject({ stage: 'usage', code: 'document_not_found', message: '문서가 없습니다.', retryable: false }),
    });
    const { hook } = renderFlow({ documentId: 'doc-1', markdown: MARKDOWN });
    act(() => hook.result.current.request('content'));
    const form = hook.result.current.pending;
    await act(async () => {
      await hook.result.current.confirm(VALUES);
    });
    expect(fake.calls).toEqual([]);
    online.mockReturnValue(true);
    await act(async () => {
      await hook.result.current.confirm(VALUES);
    });
    expect(fake.calls).toHaveLength(1);
    expect(hook.result.current.pending).toBe(form);
    expect(hook.result.current.isArchived).toBe(false);
  });

  it('can still make a success story after archiving; the server answers with the existing result', async () => {
    let replies = 0;
    installFakeBridge({
      promote_processing_result: () =>
        replies++ === 0 ? { id: 'r-1' } : { code: 'already_promoted', processingResultId: 'r-1' },
    });
    const { hook, open } = renderFlow({ documentId: 'doc-1', markdown: MARKDOWN });
    act(() => hook.result.current.request('archive'));
    await act(async () => {
      await hook.result.current.confirm(VALUES);
    });
    expect(hook.result.current.isArchived).toBe(true);
    act(() => hook.result.current.request('content'));
    expect(hook.result.current.pending?.action).toBe('content');
    await act(async () => {
      await hook.result.current.confirm(VALUES);
    });
    expect(open).toHaveBeenCalledWith('content-write', '/content/new?processingResultId=r-1', { leaveConfirmed: true });
  });
});
