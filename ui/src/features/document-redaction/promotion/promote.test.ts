import { describe, expect, it, vi } from 'vitest';
import type { PromotionResponse } from '../../../ipc/promotion';
import {
  MISSING_RESULT_ID_MESSAGE,
  buildPromotionRequest,
  resolvePromotionField,
  runPromotion,
  type PromotionClient,
  type PromotionInput,
} from './promote';

describe('resolvePromotionField', () => {
  it.each<[string, string, number | undefined, string | undefined]>([
    ['plain text', '제목', undefined, '제목'],
    ['trimmed', '  제목  ', undefined, '제목'],
    ['empty is omitted', '', undefined, undefined],
    ['spaces only are omitted', ' \t ', undefined, undefined],
    ['cut to 200 by default', 'a'.repeat(250), undefined, 'a'.repeat(200)],
    ['a memo of 2500 cut to 2000', 'm'.repeat(2500), 2000, 'm'.repeat(2000)],
    ['trimmed before cutting', `   ${'b'.repeat(200)}x`, undefined, 'b'.repeat(200)],
    ['never half a surrogate pair', `${'c'.repeat(199)}😀`, undefined, 'c'.repeat(199)],
  ])('%s', (_case, raw, limit, expected) => {
    expect(resolvePromotionField(raw, limit)).toBe(expected);
  });
});

describe('buildPromotionRequest', () => {
  it('keeps the key order and only non-empty optional fields', () => {
    const request = buildPromotionRequest({
      memo: '메모',
      caseName: '',
      title: '제목',
      documentId: 'doc-1',
      markdown: '# 본문',
      documentKind: '판결문',
      caseDocket: undefined,
      caseCourt: '서울중앙지방법원',
    });
    expect(Object.keys(request)).toEqual(['documentId', 'markdown', 'title', 'caseCourt', 'documentKind', 'memo']);
    expect(request).toEqual({
      documentId: 'doc-1',
      markdown: '# 본문',
      title: '제목',
      caseCourt: '서울중앙지방법원',
      documentKind: '판결문',
      memo: '메모',
    });
  });
});

describe('runPromotion', () => {
  const input: PromotionInput = { documentId: 'doc-1', markdown: 'text', title: '제목' };

  function client(online: boolean, promote: () => Promise<PromotionResponse>) {
    const fake = { isOnline: () => online, promote: vi.fn(promote) } satisfies PromotionClient;
    return fake;
  }

  it.each([
    ['a new result', { alreadyPromoted: false, processingResultId: 'r-1' }],
    ['a result that already existed', { alreadyPromoted: true, processingResultId: 'r-0' }],
  ])('reports %s as a success', async (_case, response) => {
    const fake = client(true, () => Promise.resolve(response));
    await expect(runPromotion(fake, input)).resolves.toEqual({ status: 'success', ...response });
    expect(fake.promote).toHaveBeenCalledWith({ documentId: 'doc-1', markdown: 'text', title: '제목' });
  });

  it('sends nothing while the web view is offline', async () => {
    const fake = client(false, () => Promise.resolve({ alreadyPromoted: false, processingResultId: 'r' }));
    await expect(runPromotion(fake, input)).resolves.toEqual({ status: 'offline' });
    expect(fake.promote).not.toHaveBeenCalled();
  });

  it.each<[string, unknown, unknown]>([
    ['NETWORK_FAILED reads as offline', { stage: 'auth', code: 'NETWORK_FAILED', message: 'timeout', retryable: true }, { status: 'offline' }],
    [
      'a backend refusal carries its message',
      { stage: 'usage', code: 'invalid_placeholder_token', message: '알 수 없는 토큰이 있습니다.', retryable: false },
      { status: 'error', message: '알 수 없는 토큰이 있습니다.' },
    ],
    ['a framework rejection text', 'invalid args `body`', { status: 'error', message: 'invalid args `body`' }],
  ])('%s', async (_case, rejection, expected) => {
    const fake = client(true, () => Promise.reject(rejection));
    await expect(runPromotion(fake, input)).resolves.toEqual(expected);
  });

  it('reports a reply without the result id as an error', async () => {
    const fake = client(true, () => Promise.resolve({ alreadyPromoted: true, processingResultId: '' }));
    await expect(runPromotion(fake, input)).resolves.toEqual({ status: 'error', message: MISSING_RESULT_ID_MESSAGE });
  });
});
