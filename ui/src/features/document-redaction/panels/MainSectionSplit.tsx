import { useCallback, useEffect, useRef, useState, type KeyboardEvent, type PointerEvent, type ReactNode } from 'react';

export const SPLIT_SAVE_NAME = 'redaction-workbench-split';
export const SPLIT_DEFAULT_WIDTH = 460;
export const SPLIT_MIN_WIDTH = 320;
export const SPLIT_MAX_WIDTH = 640;
/** The editor's minimum (26rem) plus the handle: the PDF never takes more than the row minus this. */
const EDITOR_RESERVE_REM = 27;
const KEYBOARD_STEP = 16;

function rootFontSize(): number {
  const size = parseFloat(getComputedStyle(document.documentElement).fontSize);
  return Number.isFinite(size) && size > 0 ? size : 16;
}

/** The widest the PDF may be in a row of `rowWidth` pixels (0 when unknown: only the fixed bounds). */
export function maxSplitWidth(rowWidth: number, remPx = 16): number {
  if (rowWidth <= 0) return SPLIT_MAX_WIDTH;
  return Math.max(SPLIT_MIN_WIDTH, Math.min(SPLIT_MAX_WIDTH, rowWidth - EDITOR_RESERVE_REM * remPx));
}

export function clampSplitWidth(width: number, rowWidth = 0, remPx = 16): number {
  if (!Number.isFinite(width)) return SPLIT_DEFAULT_WIDTH;
  return Math.round(Math.min(Math.max(width, SPLIT_MIN_WIDTH), maxSplitWidth(rowWidth, remPx)));
}

function safeStorage(): Storage | null {
  try {
    return window.localStorage;
  } catch {
    return null;
  }
}

/** The remembered width, clamped to the fixed bounds; the default on any doubt. */
export function readSplitWidth(storage: Pick<Storage, 'getItem'> | null = safeStorage()): number {
  try {
    const raw = storage?.getItem(SPLIT_SAVE_NAME);
    if (raw === null || raw === undefined) return SPLIT_DEFAULT_WIDTH;
    const value: unknown = JSON.parse(raw);
    return typeof value === 'number' ? clampSplitWidth(value) : SPLIT_DEFAULT_WIDTH;
  } catch {
    return SPLIT_DEFAULT_WIDTH;
  }
}

export function writeSplitWidth(width: number, storage: Pick<Storage, 'setItem'> | null = safeStorage()): void {
  try {
    storage?.setItem(SPLIT_SAVE_NAME, JSON.stringify(width));
  } catch {
    // A full or missing storage only loses the remembered width.
  }
}

export interface MainSectionSplitProps {
  primary: ReactNode;
  secondary: ReactNode;
}

/** The PDF and the editor side by side, with a draggable divider whose position survives restarts. */
export function MainSectionSplit({ primary, secondary }: MainSectionSplitProps) {
  const rowRef = useRef<HTMLDivElement>(null);
  const [width, setWidth] = useState(readSplitWidth);
  const drag = useRef<{ pointerId: number; startX: number; startWidth: number } | null>(null);

  const clampToRow = useCallback(
    (value: number) => clampSplitWidth(value, rowRef.current?.clientWidth ?? 0, rootFontSize()),
    [],
  );

  // A narrower window may leave the remembered width too wide for the editor's minimum.
  useEffect(() => {
    const row = rowRef.current;
    if (!row) return;
    const observer = new ResizeObserver(() => setWidth((current) => clampToRow(current)));
    observer.observe(row);
    return () => observer.disconnect();
  }, [clampToRow]);

  const commit = (next: number) => {
    setWidth(next);
    writeSplitWidth(next);
  };

  const onPointerDown = (event: PointerEvent<HTMLDivElement>) => {
    if (event.button !== 0) return;
    event.preventDefault();
    event.currentTarget.setPointerCapture(event.pointerId);
    drag.current = { pointerId: event.pointerId, startX: event.clientX, startWidth: width };
  };

  const onPointerMove = (event: PointerEvent<HTMLDivElement>) => {
    const current = drag.current;
    if (!current || current.pointerId !== event.pointerId) return;
    setWidth(clampToRow(current.startWidth + event.clientX - current.startX));
  };

  const onPointerEnd = (event: PointerEvent<HTMLDivElement>) => {
    const current = drag.current;
    if (!current || current.pointerId !== event.pointerId) return;
    drag.current = null;
    commit(clampToRow(current.startWidth + event.clientX - current.startX));
  };

  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    const steps: Record<string, number> = {
      ArrowLeft: -KEYBOARD_STEP,
      ArrowRight: KEYBOARD_STEP,
      Home: -Infinity,
      End: Infinity,
    };
    const step = steps[event.key];
    if (step === undefined) return;
    event.preventDefault();
    const target = Number.isFinite(step) ? width + step : step < 0 ? SPLIT_MIN_WIDTH : SPLIT_MAX_WIDTH;
    commit(clampToRow(target));
  };

  return (
    <div ref={rowRef} className="main-section-split">
      <div className="main-section-split__primary" style={{ width }}>
        {primary}
      </div>
      <div
        role="separator"
        aria-orientation="vertical"
        aria-label="원문과 편집기 영역 너비 조절"
        aria-valuemin={SPLIT_MIN_WIDTH}
        aria-valuemax={SPLIT_MAX_WIDTH}
        aria-valuenow={width}
        tabIndex={0}
        className="main-section-split__handle"
        onPointerDown={onPointerDown}
        onPointerMove={onPointerMove}
        onPointerUp={onPointerEnd}
        onPointerCancel={onPointerEnd}
        onKeyDown={onKeyDown}
      />
      <div className="main-section-split__secondary">{secondary}</div>
    </div>
  );
}
