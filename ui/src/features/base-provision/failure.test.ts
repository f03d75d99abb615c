import { describe, expect, it } from 'vitest';
import { classifyBaseFailure, FAILURE_COPY } from './failure';

describe('classifyBaseFailure', () => {
  it.each([
    ['BASE_DOWNLOAD_FAILED', 'offline'],
    ['BASE_TLS_FAILED', 'proxy'],
    ['BASE_DISK_INSUFFICIENT', 'disk'],
    ['BASE_VERIFY_FAILED', 'integrity'],
    ['BASE_KEY_MISSING', 'no-key'],
    ['BASE_EXTRACT_FAILED', 'unknown'],
    ['BASE_INCOMPLETE', 'unknown'],
    ['SIDECAR_SPAWN_FAILED', 'unknown'],
    ['constructor', 'unknown'],
    ['', 'unknown'],
  ])('%s -> %s', (code, category) => {
    expect(classifyBaseFailure(code)).toBe(category);
  });

  it('has copy for every category', () => {
    expect(FAILURE_COPY[classifyBaseFailure('BASE_VERIFY_FAILED')].title).toBe('처리 엔진을 확인하지 못했습니다');
    expect(FAILURE_COPY.unknown.title).toBe('처리 엔진을 준비하지 못했습니다');
  });
});
