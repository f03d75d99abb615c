import {
  createContext,
  useCallback,
  useContext,
  useMemo,
  useRef,
  useState,
  type KeyboardEvent,
  type PointerEvent,
  type ReactNode,
} from 'react';
import { PanelLeftClose, PanelLeftOpen } from 'lucide-react';
import { sideNavWidthStorageKey } from '@quorvantix/shared';
import { cx } from './cx';
import { Tooltip } from './overlay';

export interface SideNavContextValue {
  collapsed: boolean;
  setCollapsed(collapsed: boolean): void;
}

const SideNavContext = createContext<SideNavContextValue>({ collapsed: false, setCollapsed: () => {} });

/** Collapsed state of the surrounding side navigation (expanded outside one). */
export function useSideNav(): SideNavContextValue {
  return useContext(SideNavContext);
}

export const SIDE_NAV_RAIL_WIDTH = 56;
const KEYBOARD_RESIZE_STEP = 16;

export interface SideNavResize {
  defaultWidth: number;
  minWidth: number;
  maxWidth: number;
  /** Save name; the width is kept in local storage under the kit's prefix plus this. */
  autoSaveId: string;
}

export interface SideNavProps {
  header?: ReactNode;
  /** Content between the header and the items (e.g. an account switcher). */
  topContent?: ReactNode;
  footer?: ReactNode;
  children?: ReactNode;
  collapsible?: boolean;
  defaultCollapsed?: boolean;
  resizable?: SideNavResize;
  /** Accessible name of the navigation landmark. */
  label?: string;
  storage?: Pick<Storage, 'getItem' | 'setItem'> | null;
}

function pageStorage(): Pick<Storage, 'getItem' | 'setItem'> | null {
  try {
    return typeof window === 'undefined' ? null : window.localStorage;
  } catch {
    return null;
  }
}

function readStoredWidth(storage: Pick<Storage, 'getItem'> | null, key: string): number | null {
  if (!storage) return null;
  try {
    const raw = storage.getItem(key);
    if (raw === null) return null;
    const parsed: unknown = JSON.parse(raw);
    return typeof parsed === 'number' && Number.isFinite(parsed) ? parsed : null;
  } catch {
    return null;
  }
}

function writeStoredWidth(storage: Pick<Storage, 'setItem'> | null, key: string, width: number): void {
  if (!storage) return;
  try {
    storage.setItem(key, JSON.stringify(width));
  } catch {
    // A full or blocked storage only costs the remembered width.
  }
}

const clamp = (value: number, min: number, max: number) => Math.min(max, Math.max(min, value));

export function SideNav({
  header,
  topContent,
  footer,
  children,
  collapsible = true,
  defaultCollapsed,
  resizable,
  label = '주 메뉴',
  storage,
}: SideNavProps) {
  const store = storage === undefined ? pageStorage() : storage;
  const storageKey = resizable ? sideNavWidthStorageKey(resizable.autoSaveId) : null;

  const [initial] = useState(() => {
    if (!resizable || !storageKey) return { width: 260, collapsed: defaultCollapsed ?? false };
    const stored = readStoredWidth(store, storageKey);
    const collapsed = defaultCollapsed ?? stored === 0;
    // A stored 0 means it was collapsed: it reopens at the minimum width.
    const width =
      stored === null ? resizable.defaultWidth : stored === 0 ? resizable.minWidth : clamp(stored, resizable.minWidth, resizable.maxWidth);
    return { width, collapsed };
  });
  const [collapsed, setCollapsedState] = useState(initial.collapsed);
  const [width, setWidth] = useState(initial.width);
  const widthRef = useRef(width);
  widthRef.current = width;
  const dragRef = useRef<{ startX: number; startWidth: number; current: number } | null>(null);

  const persist = useCallback(
    (value: number) => {
      if (storageKey) writeStoredWidth(store, storageKey, value);
    },
    [store, storageKey],
  );

  const setCollapsed = useCallback(
    (next: boolean) => {
      setCollapsedState(next);
      persist(next ? 0 : widthRef.current);
    },
    [persist],
  );

  const context = useMemo(() => ({ collapsed, setCollapsed }), [collapsed, setCollapsed]);

  const onPointerDown = (event: PointerEvent<HTMLDivElement>) => {
    if (!resizable || collapsed) return;
    event.preventDefault();
    event.currentTarget.setPointerCapture?.(event.pointerId);
    dragRef.current = { startX: event.clientX, startWidth: widthRef.current, current: widthRef.current };
  };
  const onPointerMove = (event: PointerEvent<HTMLDivElement>) => {
    const drag = dragRef.current;
    if (!drag || !resizable) return;
    const raw = drag.startWidth + (event.clientX - drag.startX);
    drag.current = raw;
    setWidth(clamp(raw, resizable.minWidth, resizable.maxWidth));
  };
  const onPointerUp = (event: PointerEvent<HTMLDivElement>) => {
    const drag = dragRef.current;
    if (!drag || !resizable) return;
    dragRef.current = null;
    if (event.currentTarget.hasPointerCapture?.(event.pointerId)) {
      event.currentTarget.releasePointerCapture(event.pointerId);
    }
    if (collapsible && drag.current < resizable.minWidth) {
      // Dragged past the minimum: fold to the rail.
      setWidth(resizable.minWidth);
      widthRef.current = resizable.minWidth;
      setCollapsed(true);
      return;
    }
    persist(clamp(drag.current, resizable.minWidth, resizable.maxWidth));
  };
  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    if (!resizable) return;
    const delta = event.key === 'ArrowLeft' ? -KEYBOARD_RESIZE_STEP : event.key === 'ArrowRight' ? KEYBOARD_RESIZE_STEP : 0;
    const target =
      event.key === 'Home' ? resizable.minWidth : event.key === 'End' ? resizable.maxWidth : widthRef.current + delta;
    if (delta === 0 && event.key !== 'Home' && event.key !== 'End') return;
    event.preventDefault();
    const next = clamp(target, resizable.minWidth, resizable.maxWidth);
    setWidth(next);
    widthRef.current = next;
    persist(next);
  };

  const shownWidth = collapsed ? SIDE_NAV_RAIL_WIDTH : width;

  return (
    <SideNavContext.Provider value={context}>
      <nav
        aria-label={label}
        className={cx('qv-sidenav', collapsed && 'qv-sidenav--collapsed')}
        style={{ width: shownWidth }}
        data-collapsed={collapsed || undefined}
      >
        <div className="qv-sidenav__header">
          {header && <div className="qv-sidenav__brand">{header}</div>}
          {collapsible && (
            <button
              type="button"
              className="qv-button qv-button--ghost qv-button--sm qv-button--icon qv-sidenav__toggle"
              aria-label={collapsed ? '사이드바 펼치기' : '사이드바 접기'}
              aria-expanded={!collapsed}
              onClick={() => setCollapsed(!collapsed)}
            >
              {collapsed ? <PanelLeftOpen size={16} aria-hidden /> : <PanelLeftClose size={16} aria-hidden />}
            </button>
          )}
        </div>
        {topContent && <div className="qv-sidenav__top">{topContent}</div>}
        <div className="qv-sidenav__body">{children}</div>
        {footer && <div className="qv-sidenav__footer">{footer}</div>}
        {resizable && !collapsed && (
          <div
            role="separator"
            aria-orientation="vertical"
            aria-label="사이드바 너비 조절"
            aria-valuemin={resizable.minWidth}
            aria-valuemax={resizable.maxWidth}
            aria-valuenow={Math.round(width)}
            tabIndex={0}
            className="qv-sidenav__resizer"
            onPointerDown={onPointerDown}
            onPointerMove={onPointerMove}
            onPointerUp={onPointerUp}
            onPointerCancel={onPointerUp}
            onKeyDown={onKeyDown}
          />
        )}
      </nav>
    </SideNavContext.Provider>
  );
}

export interface SideNavSectionProps {
  title: string;
  children: ReactNode;
}

export function SideNavSection({ title, children }: SideNavSectionProps) {
  const { collapsed } = useSideNav();
  return (
    <section className="qv-sidenav__section" aria-label={title}>
      <h2 className={collapsed ? 'qv-visually-hidden' : 'qv-sidenav__section-title'}>{title}</h2>
      <ul className="qv-sidenav__list">{children}</ul>
    </section>
  );
}

export interface SideNavItemProps {
  label: string;
  icon?: ReactNode;
  selected?: boolean;
  href?: string;
  onClick?: () => void;
  disabled?: boolean;
  /** Trailing content such as a badge; hidden in the rail. */
  end?: ReactNode;
  /** Tooltip text shown at the end side; replaces the rail's label tooltip. */
  hint?: ReactNode;
  /** Renders only the item, without its list element (for use outside a section). */
  bare?: boolean;
}

export function SideNavItem({ label, icon, selected, href, onClick, disabled, end, hint, bare }: SideNavItemProps) {
  const { collapsed } = useSideNav();
  const className = cx(
    'qv-sidenav__item',
    selected && 'qv-sidenav__item--selected',
    disabled && 'qv-sidenav__item--disabled',
  );
  const inner = (
    <>
      {icon && <span className="qv-sidenav__item-icon" aria-hidden>{icon}</span>}
      <span className={collapsed ? 'qv-visually-hidden' : 'qv-sidenav__item-label'}>{label}</span>
      {end && !collapsed && <span className="qv-sidenav__item-end">{end}</span>}
    </>
  );
  let element =
    href && !disabled ? (
      <a
        className={className}
        href={href}
        aria-current={selected ? 'page' : undefined}
        onClick={
          onClick
            ? (event) => {
                event.preventDefault();
                onClick();
              }
            : undefined
        }
      >
        {inner}
      </a>
    ) : (
      <button
        type="button"
        className={className}
        aria-current={selected ? 'page' : undefined}
        aria-disabled={disabled || undefined}
        onClick={disabled ? undefined : onClick}
      >
        {inner}
      </button>
    );
  if (hint !== undefined || collapsed) {
    element = (
      <Tooltip content={hint ?? label} side="right">
        {element}
      </Tooltip>
    );
  }
  return bare ? element : <li>{element}</li>;
}

export interface AppShellProps {
  sideNav: ReactNode;
  children: ReactNode;
  /** Fill the window's height; the body scrolls inside. */
  fillHeight?: boolean;
  contentPadding?: boolean;
  variant?: 'plain' | 'section';
}

export function AppShell({ sideNav, children, fillHeight = true, contentPadding = true, variant = 'plain' }: AppShellProps) {
  return (
    <div className={cx('qv-app-shell', fillHeight && 'qv-app-shell--fill', `qv-app-shell--${variant}`)}>
      {sideNav}
      <div className={cx('qv-app-shell__body', contentPadding && 'qv-app-shell__body--padded')}>{children}</div>
    </div>
  );
}
