import { renderHook, waitFor } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { installFakeBridge, type FakeHandler } from '../../../ipc/testing';
import { clearToasts, createNavRecorder, toastTexts, withShell } from '../promotion/test-support';
import { useMarkdownExport } from './use-markdown-export';

const MARKDOWN = '# 판결\n\n원고 «성명_1»은\r\n피고에게 😀 지급하라.\n';

function renderExport() {
  return renderHook(() => useMarkdownExport(), { wrapper: withShell(createNavRecorder().nav) }).result.current;
}

function stubClipboard(writeText: (text: string) => Promise<void>) {
  Object.defineProperty(navigator, 'clipboard', { configurable: true, value: { writeText } });
}

afterEach(async () => {
  Reflect.deleteProperty(navigator, 'clipboard');
  await clearToasts();
});

describe('copy', () => {
  it('copies the Markdown and says so', async () => {
    const writeText = vi.fn(() => Promise.resolve());
    stubClipboard(writeText);
    await renderExport().copy(MARKDOWN);
    expect(writeText).toHaveBeenCalledWith(MARKDOWN);
    await waitFor(() => expect(toastTexts()).toEqual(['비식별화 문서를 클립보드에 복사했습니다.']));
  });

  it('shows the clipboard failure with its message', async () => {
    const writeText = vi.fn(() => Promise.reject(new Error('Document is not focused.')));
    stubClipboard(writeText);
    await renderExport().copy(MARKDOWN);
    await waitFor(() => expect(toastTexts()).toEqual(['클립보드 복사에 실패했습니다. | Document is not focused.']));
  });
});

describe('saveFile', () => {
  it('asks with the default name and the Markdown filter, then writes exactly the Markdown', async () => {
    const fake = installFakeBridge({
      'plugin:dialog|save': () => '/home/u/exports/판결-비식별화.md',
      write_text_file: () => null,
    });
    await renderExport().saveFile(MARKDOWN, '판결-비식별화.md');
    expect(fake.calls).toEqual([
      {
        cmd: 'plugin:dialog|save',
        args: { options: { defaultPath: '판결-비식별화.md', filters: [{ name: 'Markdown', extensions: ['md'] }] } },
      },
      { cmd: 'write_text_file', args: { path: '/home/u/exports/판결-비식별화.md', contents: MARKDOWN } },
    ]);
    await waitFor(() => expect(toastTexts()).toEqual(['비식별화 문서를 저장했습니다.']));
  });

  it('writes nothing and says nothing when the dialog is cancelled', async () => {
    const fake = installFakeBridge({ 'plugin:dialog|save': () => null, write_text_file: () => null });
    await renderExport().saveFile(MARKDOWN, 'a-비식별화.md');
    expect(fake.callsOf('write_text_file')).toEqual([]);
    // Give a late toast the chance to appear before checking that none did.
    await new Promise((resolve) => setTimeout(resolve, 50));
    expect(toastTexts()).toEqual([]);
  });

  it.each<[string, Record<string, FakeHandler>, string]>([
    [
      'a dialog failure',
      {
        'plugin:dialog|save': () => Promise.reject('dialog unavailable'),
        write_text_file: () => null,
      },
      '저장 위치를 여는 데 실패했습니다. | dialog unavailable',
    ],
    [
      'a write failure',
      {
        'plugin:dialog|save': () => '/nope/a.md',
        write_text_file: () =>
          Promise.reject({ stage: 'export', code: 'FILE_WRITE_FAILED', message: 'No such file or directory (os error 2)', retryable: false }),
      },
      '파일 저장에 실패했습니다. | No such file or directory (os error 2)',
    ],
  ])('shows %s with its message', async (_case, handlers, expected) => {
    installFakeBridge(handlers);
    await renderExport().saveFile(MARKDOWN, 'a-비식별화.md');
    await waitFor(() => expect(toastTexts()).toEqual([expected]));
  });
});
