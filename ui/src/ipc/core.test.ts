import { describe, expect, it, vi } from 'vitest';
import { convertFileSrc, invoke, listen } from './core';
import { installFakeBridge } from './testing';
import { messageDialog, openDialog, saveDialog } from './dialog';
import { checkForUpdate, downloadUpdate, installAndRestart, type Update } from './updater';

describe('ipc core over the bridge', () => {
  it('passes commands and arguments and resolves with the result', async () => {
    const fake = installFakeBridge({ echo: (args) => ({ got: args }) });
    await expect(invoke('echo', { path: '/a.pdf' })).resolves.toEqual({ got: { path: '/a.pdf' } });
    expect(fake.calls).toEqual([{ cmd: 'echo', args: { path: '/a.pdf' } }]);
  });

  it('resolves null for a command without result', async () => {
    installFakeBridge({ nothing: () => undefined });
    await expect(invoke('nothing')).resolves.toBeNull();
  });

  it.each([
    ['an AppError object', { stage: 'auth', code: 'AUTH_FAILED', message: 'x', retryable: false }],
    ['a framework string', 'invalid args `path` for command `write_text_file`'],
  ])('rejects with %s unchanged', async (_case, rejection) => {
    installFakeBridge({
      fail: () => {
        throw rejection;
      },
      failAsync: () => Promise.reject(rejection),
    });
    await expect(invoke('fail')).rejects.toBe(rejection);
    await expect(invoke('failAsync')).rejects.toBe(rejection);
  });

  it('rejects unknown commands like the shell does', async () => {
    installFakeBridge();
    await expect(invoke('missing')).rejects.toBe('Command missing not found');
  });

  it('delivers payloads to listeners until unlistened', async () => {
    const fake = installFakeBridge();
    const handler = vi.fn();
    const unlisten = await listen<{ paths: string[] }>('qv://drag-drop', handler);
    fake.emit('qv://drag-drop', { paths: ['/a.pdf'], position: { x: 1, y: 2 } });
    expect(handler).toHaveBeenCalledWith({ paths: ['/a.pdf'], position: { x: 1, y: 2 } });
    unlisten();
    fake.emit('qv://drag-drop', { paths: [] });
    expect(handler).toHaveBeenCalledTimes(1);
    expect(fake.listenerCount('qv://drag-drop')).toBe(0);
  });

  it('converts file paths through the bridge', () => {
    installFakeBridge({}, { convertFileSrc: (path) => `asset://${path}` });
    expect(convertFileSrc('/home/u/a.pdf')).toBe('asset:///home/u/a.pdf');
  });

  it('fails clearly outside the shell', async () => {
    await expect(invoke('x')).rejects.toThrow('__QV_IPC__');
    await expect(listen('x', () => {})).rejects.toThrow('__QV_IPC__');
  });
});

describe('plugin wrappers', () => {
  const update: Update = { rid: 7, currentVersion: '0.1.1', version: '0.2.0', rawJson: {} };

  it('speak the updater and process plugin commands', async () => {
    const fake = installFakeBridge({
      'plugin:updater|check': () => update,
      'plugin:updater|download': () => null,
      'plugin:updater|install': () => null,
      'plugin:process|restart': () => null,
    });
    await expect(checkForUpdate()).resolves.toEqual(update);
    await downloadUpdate(update);
    await installAndRestart(update);
    expect(fake.calls).toEqual([
      { cmd: 'plugin:updater|check', args: {} },
      { cmd: 'plugin:updater|download', args: { rid: 7 } },
      { cmd: 'plugin:updater|install', args: { rid: 7 } },
      { cmd: 'plugin:process|restart', args: {} },
    ]);
  });

  it('does not restart when the install fails', async () => {
    const fake = installFakeBridge({
      'plugin:updater|install': () => Promise.reject('install failed'),
      'plugin:process|restart': () => null,
    });
    await expect(installAndRestart(update)).rejects.toBe('install failed');
    expect(fake.callsOf('plugin:process|restart')).toHaveLength(0);
  });

  it('wrap the dialog plugin options', async () => {
    const fake = installFakeBridge({
      'plugin:dialog|open': () => '/home/u/a.pdf',
      'plugin:dialog|save': () => null,
      'plugin:dialog|message': () => null,
    });
    const filters = [{ name: 'PDF', extensions: ['pdf'] }];
    await expect(openDialog({ filters })).resolves.toBe('/home/u/a.pdf');
    await expect(saveDialog({ defaultPath: 'a.md' })).resolves.toBeNull();
    await messageDialog('완료', { kind: 'info' });
    expect(fake.calls.map((call) => call.args)).toEqual([
      { options: { filters } },
      { options: { defaultPath: 'a.md' } },
      { message: '완료', kind: 'info' },
    ]);
  });
});
