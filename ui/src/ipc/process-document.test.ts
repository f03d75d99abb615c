import { afterEach, describe, expect, it } from 'vitest';
import { adaptProcessResponse, countOccurrences, processDocument } from './process-document';
import { installFakeBridge } from './testing';

const MARKDOWN = '«성명_1»은 «성명_10»에게 «성명_1»의 집 «주소_1»을 넘겼다. «성명_10», «성명_1».';

describe('adaptProcessResponse', () => {
  it('builds one candidate per entity, in order, counting whole tokens', () => {
    const outcome = adaptProcessResponse({
      ok: true,
      markdown: MARKDOWN,
      map: {
        version: 2,
        entities: [
          { placeholder: '«성명_1»', entity_type: 'PERSON', original: '김철수', index: 0, category: 'name', category_label_ko: '인명', label_ko: '성명', confidence: 0.9 },
          { placeholder: '«성명_10»', entity_type: 'PERSON', original: '이영희', index: 1 },
          { placeholder: '«CASE_REF_1»', entity_type: 'CASE_REF', original: '2024가합1', index: 2, category: 'other' },
        ],
      },
      summary: { raw_candidates: 4, merged_candidates: 3, anonymized_placeholders: 3 },
    });
    expect(outcome).toEqual({
      status: 'editor_ready',
      usedOcr: false,
      document: {
        editor: { markdown: MARKDOWN },
        candidates: [
          { id: '«성명_1»', placeholder: '«성명_1»', originalText: '김철수', entityType: 'PERSON', occurrences: 3, category: 'name', categoryLabelKo: '인명', labelKo: '성명' },
          { id: '«성명_10»', placeholder: '«성명_10»', originalText: '이영희', entityType: 'PERSON', occurrences: 2 },
          { id: '«CASE_REF_1»', placeholder: '«CASE_REF_1»', originalText: '2024가합1', entityType: 'CASE_REF', occurrences: 0, category: 'other' },
        ],
      },
    });
    const candidate = outcome.status === 'editor_ready' ? outcome.document.candidates[1]! : null;
    expect(candidate && 'labelKo' in candidate).toBe(false);
  });

  it.each([
    [{ needs_ocr: true, is_estimate: true }, true],
    [{ needs_ocr: false }, false],
    [{ needs_ocr: 'true' }, false],
    [undefined, false],
  ])('reads ocr %j as usedOcr %s', (ocr, usedOcr) => {
    const outcome = adaptProcessResponse({ ok: true, markdown: '', map: { version: 1, entities: [] }, ...(ocr ? { ocr } : {}) });
    expect(outcome).toMatchObject({ status: 'editor_ready', usedOcr });
  });

  it('reads a domain failure', () => {
    expect(adaptProcessResponse({ ok: false, error: { code: 'ocr_not_configured', message: 'OCR 설정이 없습니다.', details: {} } })).toEqual({
      status: 'error_recoverable',
      code: 'ocr_not_configured',
      message: 'OCR 설정이 없습니다.',
    });
  });

  it.each([null, [], 'text', { markdown: 'x' }, { ok: 'yes' }])('turns a reply of another shape (%j) into a recoverable failure', (reply) => {
    expect(adaptProcessResponse(reply)).toMatchObject({ status: 'error_recoverable', code: 'INVALID_REPLY' });
  });

  it('gives no candidates for a success without a usable map', () => {
    expect(adaptProcessResponse({ ok: true, markdown: 'a', map: null })).toMatchObject({ document: { candidates: [] } });
  });

  it.each([
    ['', 0],
    ['«성명_1»', 3],
    ['«성명_10»', 2],
    ['«성명_', 5],
  ])('counts %s %s times', (token, count) => {
    expect(countOccurrences(MARKDOWN, token)).toBe(count);
  });
});

describe('processDocument', () => {
  let uninstall = () => {};
  afterEach(() => uninstall());

  it('sends the path as pdfPath and adapts the reply', async () => {
    const bridge = installFakeBridge({ process_document: () => ({ ok: true, markdown: '«성명_1»', map: { version: 1, entities: [] } }) });
    uninstall = bridge.uninstall;
    await expect(processDocument('/home/kim/a b.pdf')).resolves.toMatchObject({ status: 'editor_ready' });
    expect(bridge.calls).toEqual([{ cmd: 'process_document', args: { pdfPath: '/home/kim/a b.pdf' } }]);
  });
});
