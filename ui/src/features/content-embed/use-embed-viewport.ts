import { useEffect, type RefObject } from 'react';
import { contentEmbedHide, contentEmbedSetBounds, contentEmbedShow, type EmbedRect } from '../../ipc/web-handoff';

// The last path sent to the shell by any host. It outlives the hosts so that a return
// to the same page shows the web app as it was left; only sign-out clears it.
let lastShownPath: string | null = null;

export function getEmbedLastShownPath(): string | null {
  return lastShownPath;
}

export function resetEmbedLastShownPath(): void {
  lastShownPath = null;
}

/** Null when the web app is already at `next`, so it is shown without moving. */
export function embedNavPath(prev: string | null, next: string): string | null {
  return prev === next ? null : next;
}

// Whole pixels keep the native placement from blurring on sub-pixel positions.
export function rectFromElement(element: Element): EmbedRect {
  const box = element.getBoundingClientRect();
  return {
    x: Math.round(box.left),
    y: Math.round(box.top),
    width: Math.round(box.width),
    height: Math.round(box.height),
  };
}

export function advanceEmbedNavigation(element: Element, path: string): void {
  contentEmbedShow(embedNavPath(lastShownPath, path), rectFromElement(element)).catch((error: unknown) => {
    console.warn('[content-embed] show 실패', error);
  });
  // A failed show still counts as shown: the shell will have the page once it can.
  lastShownPath = path;
}

/** Keeps the child web view laid over the element and at `path` while the host is mounted. */
export function useEmbedViewport(ref: RefObject<HTMLElement | null>, path: string): void {
  useEffect(() => {
    const element = ref.current;
    if (!element) return;

    let frame: number | null = null;
    const pushBounds = () => {
      frame = null;
      contentEmbedSetBounds(rectFromElement(element)).catch((error: unknown) => {
        console.warn('[content-embed] set_bounds 실패', error);
      });
    };
    // One bounds call per animation frame, however many size changes arrive in it.
    const schedule = () => {
      if (frame === null) frame = requestAnimationFrame(pushBounds);
    };

    const observer = typeof ResizeObserver === 'undefined' ? null : new ResizeObserver(schedule);
    observer?.observe(element);
    window.addEventListener('resize', schedule);

    return () => {
      if (frame !== null) cancelAnimationFrame(frame);
      observer?.disconnect();
      window.removeEventListener('resize', schedule);
      // Hiding keeps the web app's page and session in the child web view.
      contentEmbedHide().catch((error: unknown) => {
        console.warn('[content-embed] hide 실패', error);
      });
    };
  }, [ref]);

  useEffect(() => {
    const element = ref.current;
    if (element) advanceEmbedNavigation(element, path);
  }, [ref, path]);
}
