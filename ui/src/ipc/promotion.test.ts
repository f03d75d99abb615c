import { describe, expect, it } from 'vitest';
import { normalizePromoteBody, promoteProcessingResult } from './promotion';
import { installFakeBridge } from './testing';
import { writeTextFile } from './write-text-file';

describe('normalizePromoteBody', () => {
  it.each<[string, unknown, { alreadyPromoted: boolean; processingResultId: string }]>([
    ['a new result (201)', { id: 'r-1', documentId: 'd-1' }, { alreadyPromoted: false, processingResultId: 'r-1' }],
    [
      'an earlier result (409)',
      { code: 'already_promoted', processingResultId: 'r-0', message: 'exists' },
      { alreadyPromoted: true, processingResultId: 'r-0' },
    ],
    ['a 201 without "id"', { documentId: 'd-1' }, { alreadyPromoted: false, processingResultId: '' }],
    ['a 409 without "processingResultId"', { code: 'already_promoted', id: 'x' }, { alreadyPromoted: true, processingResultId: '' }],
    ['a numeric id', { id: 42 }, { alreadyPromoted: false, processingResultId: '42' }],
    ['an empty reply', null, { alreadyPromoted: false, processingResultId: '' }],
    ['another code', { code: 'other', id: 'r-2' }, { alreadyPromoted: false, processingResultId: 'r-2' }],
  ])('%s', (_case, reply, expected) => {
    expect(normalizePromoteBody(reply)).toEqual(expected);
  });
});

describe('promotion and export wrappers', () => {
  it('promoteProcessingResult passes the request as "body" and normalises the reply', async () => {
    const fake = installFakeBridge({
      promote_processing_result: () => ({ code: 'already_promoted', processingResultId: 'r-9' }),
    });
    const request = { documentId: 'd', markdown: 'm', title: 't' };
    await expect(promoteProcessingResult(request)).resolves.toEqual({ alreadyPromoted: true, processingResultId: 'r-9' });
    expect(fake.calls).toEqual([{ cmd: 'promote_processing_result', args: { body: request } }]);
  });

  it('promoteProcessingResult rejects with the AppError unchanged', async () => {
    const error = { stage: 'auth', code: 'NOT_AUTHENTICATED', message: '세션이 없습니다. 다시 로그인하세요.', retryable: false };
    installFakeBridge({
      promote_processing_result: () => {
        throw error;
      },
    });
    await expect(promoteProcessingResult({ documentId: 'd', markdown: 'm' })).rejects.toBe(error);
  });

  it('writeTextFile sends the path and the contents and resolves with nothing', async () => {
    const fake = installFakeBridge({ write_text_file: () => null });
    await expect(writeTextFile('/home/u/a-비식별화.md', '# 본문\n')).resolves.toBeUndefined();
    expect(fake.calls).toEqual([{ cmd: 'write_text_file', args: { path: '/home/u/a-비식별화.md', contents: '# 본문\n' } }]);
  });
});
