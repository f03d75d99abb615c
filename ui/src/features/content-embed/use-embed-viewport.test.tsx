import { act, render, renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { CONTENT_FLOW_PATH, contentDraftPath } from '../../ipc/web-handoff';
import { installFakeBridge, type FakeBridge } from '../../ipc/testing';
import { ContentEmbedHost } from './ContentEmbedHost';
import { ContentEmbedNavProvider, EMBED_NAV_PATHS, useContentEmbedNav } from './embed-nav';
import { embedNavPath, rectFromElement, resetEmbedLastShownPath } from './use-embed-viewport';

const BOX = { left: 240.4, top: 56, width: 1039.6, height: 776, right: 0, bottom: 0, x: 0, y: 0, toJSON: () => ({}) };
const RECT = { x: 240, y: 56, width: 1040, height: 776 };

// Frames and size observations are driven by the test.
let frames: Map<number, FrameRequestCallback>;
let observers: Array<() => void>;

function runFrames() {
  const pending = [...frames.values()];
  frames.clear();
  act(() => pending.forEach((callback) => callback(0)));
}

function embedBridge(): FakeBridge {
  return installFakeBridge({
    content_embed_show: () => null,
    content_embed_set_bounds: () => null,
    content_embed_hide: () => null,
  });
}

const commands = (fake: FakeBridge) => fake.calls.map((call) => [call.cmd, call.args ?? null]);

beforeEach(() => {
  resetEmbedLastShownPath();
  frames = new Map();
  observers = [];
  let nextFrame = 1;
  vi.stubGlobal('requestAnimationFrame', (callback: FrameRequestCallback) => {
    frames.set(nextFrame, callback);
    return nextFrame++;
  });
  vi.stubGlobal('cancelAnimationFrame', (id: number) => frames.delete(id));
  vi.stubGlobal(
    'ResizeObserver',
    class {
      constructor(callback: () => void) {
        observers.push(callback);
      }
      observe() {}
      disconnect() {}
    },
  );
  vi.spyOn(HTMLElement.prototype, 'getBoundingClientRect').mockReturnValue(BOX as DOMRect);
});

afterEach(() => {
  vi.unstubAllGlobals();
});

describe('pure helpers', () => {
  it('rounds the bounding box to whole pixels, halves upward', () => {
    const element = document.createElement('div');
    vi.mocked(element.getBoundingClientRect).mockReturnValue({ ...BOX, left: 100.5, top: 0.49, width: 10.5, height: 20.4 } as DOMRect);
    expect(rectFromElement(element)).toEqual({ x: 101, y: 0, width: 11, height: 20 });
  });

  it.each([
    [null, '/archive', '/archive'],
    ['/archive', '/archive', null],
    ['/archive', '/content', '/content'],
  ])('embedNavPath(%s, %s) = %s', (prev, next, expected) => {
    expect(embedNavPath(prev, next)).toBe(expected);
  });
});

describe('useEmbedViewport through ContentEmbedHost', () => {
  it('shows with the path, then sends the bounds in the next frame', () => {
    const fake = embedBridge();
    render(<ContentEmbedHost path="/archive" />);
    expect(commands(fake)).toEqual([['content_embed_show', { path: '/archive', rect: RECT }]]);
    act(() => observers.forEach((notify) => notify()));
    runFrames();
    expect(commands(fake)).toEqual([
      ['content_embed_show', { path: '/archive', rect: RECT }],
      ['content_embed_set_bounds', { rect: RECT }],
    ]);
  });

  it('coalesces a burst of size changes into one bounds call per frame', () => {
    const fake = embedBridge();
    render(<ContentEmbedHost path="/archive" />);
    act(() => {
      observers.forEach((notify) => notify());
      for (let i = 0; i < 5; i += 1) window.dispatchEvent(new Event('resize'));
    });
    expect(frames.size).toBe(1);
    runFrames();
    window.dispatchEvent(new Event('resize'));
    runFrames();
    expect(fake.callsOf('content_embed_set_bounds')).toHaveLength(2);
  });

  it('cancels a pending frame on unmount and sends only the hide', () => {
    const fake = embedBridge();
    const { unmount } = render(<ContentEmbedHost path="/archive" />);
    window.dispatchEvent(new Event('resize'));
    unmount();
    expect(frames.size).toBe(0);
    window.dispatchEvent(new Event('resize'));
    expect(commands(fake)).toEqual([
      ['content_embed_show', { path: '/archive', rect: RECT }],
      ['content_embed_hide', null],
    ]);
  });

  it('navigates in place when only the path changes, and sends nothing for the same path', () => {
    const fake = embedBridge();
    const { rerender } = render(<ContentEmbedHost path={contentDraftPath('abc')} />);
    rerender(<ContentEmbedHost path={CONTENT_FLOW_PATH} />);
    rerender(<ContentEmbedHost path={CONTENT_FLOW_PATH} />);
    expect(commands(fake)).toEqual([
      ['content_embed_show', { path: '/content/new?processingResultId=abc', rect: RECT }],
      ['content_embed_show', { path: '/content/new', rect: RECT }],
    ]);
  });

  it('shows the page as it was left on a return to the same path, and moves it for another path', () => {
    const fake = embedBridge();
    render(<ContentEmbedHost path="/archive" />).unmount();
    render(<ContentEmbedHost path="/archive" />).unmount();
    render(<ContentEmbedHost path="/profile" />);
    expect(fake.callsOf('content_embed_show').map((call) => call.args?.path)).toEqual(['/archive', null, '/profile']);
  });

  it('sends the path again after sign-out reset it', () => {
    const fake = embedBridge();
    render(<ContentEmbedHost path="/archive" />).unmount();
    resetEmbedLastShownPath();
    render(<ContentEmbedHost path="/archive" />);
    expect(fake.callsOf('content_embed_show').map((call) => call.args?.path)).toEqual(['/archive', '/archive']);
  });

  it('counts a failed show as shown and logs every failure', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const offline = { stage: 'auth', code: 'NETWORK_FAILED', message: 'offline', retryable: true };
    const fake = installFakeBridge({
      content_embed_show: () => Promise.reject(offline),
      content_embed_set_bounds: () => Promise.reject(offline),
      content_embed_hide: () => Promise.reject(offline),
    });
    const first = render(<ContentEmbedHost path="/archive" />);
    expect(first.getByText('콘텐츠 화면을 이 영역에 표시합니다.')).toBeInTheDocument();
    window.dispatchEvent(new Event('resize'));
    runFrames();
    first.unmount();
    render(<ContentEmbedHost path="/archive" />);
    await act(async () => {});
    expect(fake.callsOf('content_embed_show').map((call) => call.args?.path)).toEqual(['/archive', null]);
    expect(warn).toHaveBeenCalledWith('[content-embed] show 실패', offline);
    expect(warn).toHaveBeenCalledWith('[content-embed] set_bounds 실패', offline);
    expect(warn).toHaveBeenCalledWith('[content-embed] hide 실패', offline);
  });

  it('works without ResizeObserver through the window resize event', () => {
    vi.stubGlobal('ResizeObserver', undefined);
    const fake = embedBridge();
    render(<ContentEmbedHost path="/archive" />);
    window.dispatchEvent(new Event('resize'));
    runFrames();
    expect(fake.callsOf('content_embed_set_bounds')).toHaveLength(1);
  });
});

describe('ContentEmbedNav', () => {
  it('throws outside its provider', () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    expect(() => renderHook(() => useContentEmbedNav())).toThrow(
      'useContentEmbedNav은 ContentEmbedNavProvider 안에서만 사용할 수 있습니다',
    );
  });

  it('hands the provided navigator to deep components', () => {
    const open = vi.fn();
    const { result } = renderHook(() => useContentEmbedNav(), {
      wrapper: ({ children }) => <ContentEmbedNavProvider value={{ open }}>{children}</ContentEmbedNavProvider>,
    });
    result.current.open('archive', EMBED_NAV_PATHS.archive);
    expect(open).toHaveBeenCalledWith('archive', '/archive');
  });

  it('maps every navigation key to its web-app path', () => {
    expect(EMBED_NAV_PATHS).toEqual({
      'content-write': '/content/new',
      archive: '/archive',
      contents: '/content',
      profile: '/profile',
    });
  });
});
