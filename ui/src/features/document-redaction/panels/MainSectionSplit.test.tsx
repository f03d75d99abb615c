import { describe, expect, it } from 'vitest';
import { fireEvent, render, screen } from '@testing-library/react';
import {
  MainSectionSplit,
  SPLIT_SAVE_NAME,
  clampSplitWidth,
  readSplitWidth,
} from './MainSectionSplit';

function storageWith(value: string | null): Pick<Storage, 'getItem'> {
  return { getItem: (key) => (key === SPLIT_SAVE_NAME ? value : null) };
}

describe('split width', () => {
  it.each([
    [null, 460],
    ['500', 500],
    ['100', 320],
    ['900', 640],
    ['"500"', 460],
    ['not json', 460],
    ['null', 460],
  ])('stored %j reads as %d', (stored, width) => {
    expect(readSplitWidth(storageWith(stored))).toBe(width);
  });

  it.each([
    // width, row width, expected
    [460, 0, 460],
    [700, 2000, 640],
    [200, 2000, 320],
    [640, 1000, 568], // 1000 - 27rem leaves the editor its 26rem and the handle
    [500, 700, 320], // never under the fixed minimum, even in a narrow row
  ])('%d in a row of %d clamps to %d', (width, row, expected) => {
    expect(clampSplitWidth(width, row)).toBe(expected);
  });
});

describe('MainSectionSplit', () => {
  function handleOf() {
    return screen.getByRole('separator', { name: '원문과 편집기 영역 너비 조절' });
  }

  it('starts at 460 px and restores the remembered width', () => {
    const first = render(<MainSectionSplit primary={<p>pdf</p>} secondary={<p>editor</p>} />);
    expect(handleOf()).toHaveAttribute('aria-valuenow', '460');
    first.unmount();
    localStorage.setItem(SPLIT_SAVE_NAME, '512');
    render(<MainSectionSplit primary={<p>pdf</p>} secondary={<p>editor</p>} />);
    expect(handleOf()).toHaveAttribute('aria-valuenow', '512');
    expect(screen.getByText('pdf').parentElement).toHaveStyle({ width: '512px' });
    localStorage.clear();
  });

  it('drags within 320 to 640 px and remembers the result', () => {
    render(<MainSectionSplit primary={<p>pdf</p>} secondary={<p>editor</p>} />);
    const handle = handleOf();
    fireEvent.pointerDown(handle, { pointerId: 1, button: 0, clientX: 460 });
    fireEvent.pointerMove(handle, { pointerId: 1, clientX: 2000 });
    expect(handle).toHaveAttribute('aria-valuenow', '640');
    fireEvent.pointerMove(handle, { pointerId: 1, clientX: 0 });
    expect(handle).toHaveAttribute('aria-valuenow', '320');
    fireEvent.pointerUp(handle, { pointerId: 1, clientX: 500 });
    expect(handle).toHaveAttribute('aria-valuenow', '500');
    expect(localStorage.getItem(SPLIT_SAVE_NAME)).toBe('500');
    fireEvent.keyDown(handle, { key: 'ArrowRight' });
    expect(localStorage.getItem(SPLIT_SAVE_NAME)).toBe('516');
    localStorage.clear();
  });
});
