import { fireEvent, render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it, vi } from 'vitest';
import { persistedSideNavCollapsed, sideNavWidthStorageKey } from '@quorvantix/shared';
import { NavFooter, NavTree, type NavAvailability } from '../nav';
import { SideNav } from './side-nav';

const SAVE_ID = 'test-sidebar';
const KEY = sideNavWidthStorageKey(SAVE_ID);
const resize = { defaultWidth: 300, minWidth: 220, maxWidth: 420, autoSaveId: SAVE_ID };

function renderNav(defaultCollapsed?: boolean) {
  render(
    <SideNav resizable={resize} defaultCollapsed={defaultCollapsed} header={<span>브랜드</span>}>
      <NavTree resolve={() => ({ kind: 'active', isSelected: false })} />
    </SideNav>,
  );
  return screen.getByRole('navigation');
}

describe('SideNav', () => {
  it.each([
    [null, false, '300px'],
    ['260', false, '260px'],
    ['999', false, '420px'],
    ['not json', false, '300px'],
    ['0', true, '56px'],
  ])('starts from stored width %j (collapsed %s)', (stored, collapsed, width) => {
    if (stored !== null) localStorage.setItem(KEY, stored);
    const nav = renderNav(persistedSideNavCollapsed(SAVE_ID));
    expect(nav.style.width).toBe(width);
    expect(screen.getByRole('button', { name: collapsed ? '사이드바 펼치기' : '사이드바 접기' })).toBeInTheDocument();
  });

  it('stores 0 when collapsed and reopens at the minimum width after a restart', async () => {
    const user = userEvent.setup();
    const nav = renderNav();
    await user.click(screen.getByRole('button', { name: '사이드바 접기' }));
    expect(localStorage.getItem(KEY)).toBe('0');
    expect(nav).toHaveAttribute('data-collapsed');

    // Expanding in the same session brings back the width it had.
    await user.click(screen.getByRole('button', { name: '사이드바 펼치기' }));
    expect(nav.style.width).toBe('300px');
    expect(localStorage.getItem(KEY)).toBe('300');
  });

  it('expands a side bar that started collapsed at its minimum width', async () => {
    localStorage.setItem(KEY, '0');
    const user = userEvent.setup();
    const nav = renderNav(true);
    await user.click(screen.getByRole('button', { name: '사이드바 펼치기' }));
    expect(nav.style.width).toBe('220px');
    expect(localStorage.getItem(KEY)).toBe('220');
  });

  it('resizes from the keyboard within bounds and stores the width as JSON', async () => {
    const user = userEvent.setup();
    const nav = renderNav();
    const handle = screen.getByRole('separator', { name: '사이드바 너비 조절' });
    handle.focus();
    await user.keyboard('{ArrowRight}');
    expect(nav.style.width).toBe('316px');
    expect(localStorage.getItem(KEY)).toBe('316');
    await user.keyboard('{End}');
    expect(handle).toHaveAttribute('aria-valuenow', '420');
    await user.keyboard('{Home}');
    expect(localStorage.getItem(KEY)).toBe('220');
  });

  it('persists a drag and folds to the rail when dragged below the minimum', () => {
    const nav = renderNav();
    const handle = screen.getByRole('separator');
    fireEvent.pointerDown(handle, { clientX: 300, pointerId: 1 });
    fireEvent.pointerMove(handle, { clientX: 350, pointerId: 1 });
    fireEvent.pointerUp(handle, { clientX: 350, pointerId: 1 });
    expect(nav.style.width).toBe('350px');
    expect(localStorage.getItem(KEY)).toBe('350');

    fireEvent.pointerDown(handle, { clientX: 350, pointerId: 1 });
    fireEvent.pointerMove(handle, { clientX: 200, pointerId: 1 });
    expect(nav.style.width).toBe('220px'); // held at the minimum while dragging
    fireEvent.pointerUp(handle, { clientX: 200, pointerId: 1 });
    expect(nav).toHaveAttribute('data-collapsed');
    expect(localStorage.getItem(KEY)).toBe('0');
    expect(screen.queryByRole('separator')).not.toBeInTheDocument();
  });

  it('keeps working when storage throws', async () => {
    vi.spyOn(Storage.prototype, 'getItem').mockImplementation(() => {
      throw new Error('denied');
    });
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new Error('denied');
    });
    const user = userEvent.setup();
    const nav = renderNav(persistedSideNavCollapsed(SAVE_ID));
    expect(nav.style.width).toBe('300px');
    await user.click(screen.getByRole('button', { name: '사이드바 접기' }));
    expect(nav).toHaveAttribute('data-collapsed');
  });
});

describe('NavTree', () => {
  it('draws the sections and items in order with the resolved selection', async () => {
    const user = userEvent.setup();
    const onClick = vi.fn();
    const resolve = (item: { key: string }): NavAvailability => ({
      kind: 'active',
      isSelected: item.key === 'contents',
      onClick: () => onClick(item.key),
    });
    render(
      <SideNav storage={null}>
        <NavTree resolve={resolve} />
      </SideNav>,
    );
    expect(screen.getAllByRole('heading').map((h) => h.textContent)).toEqual(['문서 처리', '콘텐츠 제작']);
    expect(screen.getAllByRole('button').slice(1).map((b) => b.textContent)).toEqual([
      '문서 비식별화',
      '비식별 문서',
      '콘텐츠 작성',
      '콘텐츠 목록',
      '변호사 프로필',
    ]);
    expect(screen.getByRole('button', { name: '콘텐츠 목록' })).toHaveAttribute('aria-current', 'page');
    expect(screen.getByRole('button', { name: '문서 비식별화' })).not.toHaveAttribute('aria-current');
    await user.click(screen.getByRole('button', { name: '비식별 문서' }));
    expect(onClick).toHaveBeenCalledWith('archive');
  });

  it('keeps section titles and labels for screen readers in the rail', () => {
    render(
      <SideNav storage={null} defaultCollapsed>
        <NavTree resolve={() => ({ kind: 'active', isSelected: false })} />
      </SideNav>,
    );
    expect(screen.getByRole('heading', { name: '문서 처리' })).toHaveClass('qv-visually-hidden');
    expect(screen.getByRole('button', { name: '문서 비식별화' })).toBeInTheDocument();
  });
});

describe('NavFooter', () => {
  it('is a disabled settings item with its badge and hint', async () => {
    const user = userEvent.setup();
    render(
      <SideNav storage={null}>
        <NavFooter />
      </SideNav>,
    );
    const item = screen.getByRole('button', { name: /설정/ });
    expect(item).toHaveAttribute('aria-disabled', 'true');
    expect(item).toHaveTextContent('준비 중');
    await user.hover(item);
    expect(await screen.findByRole('tooltip')).toHaveTextContent('환경설정 화면을 준비 중입니다.');
  });
});
