import {
  useCallback,
  useEffect,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  type MouseEvent as ReactMouseEvent,
} from 'react';
import type { Editor } from '@tiptap/core';
import { Plugin, PluginKey, type Selection } from '@tiptap/pm/state';
import { BubbleMenu, type BubbleMenuProps } from '@tiptap/react/menus';
import { ShieldCheck } from 'lucide-react';
import { Button, Divider, usePortalContainer } from '@quorvantix/design-system';
import { MANUAL_ENTITY_OPTIONS, type ManualEntityOption } from '@quorvantix/shared';

export interface ManualOptionGroup {
  category: string;
  categoryLabelKo: string;
  options: ManualEntityOption[];
}

/** The options behind "더보기": non-core ones, grouped by category in list order. */
export function manualMoreGroups(options: readonly ManualEntityOption[] = MANUAL_ENTITY_OPTIONS): ManualOptionGroup[] {
  const groups: ManualOptionGroup[] = [];
  for (const option of options) {
    if (option.core) continue;
    let group = groups.find((entry) => entry.category === option.category);
    if (!group) {
      group = { category: option.category, categoryLabelKo: option.categoryLabelKo, options: [] };
      groups.push(group);
    }
    group.options.push(option);
  }
  return groups;
}

export interface PanelBox {
  left: number;
  top: number;
  right: number;
  bottom: number;
}

export interface PanelPlacement {
  left: number;
  top: number;
  /** A height limit below the panel's own, when the room left is smaller; null otherwise. */
  maxHeight: number | null;
}

/** Room kept between the "더보기" panel and the window's edges. */
export const PANEL_MARGIN = 8;
/** The gap between the "더보기" button and its panel. */
export const PANEL_GAP = 4;
/** Below the button, the panel keeps its place while it has this much room (a handful of options). */
export const PANEL_MIN_ROOM = 192;

/**
 * Where the "더보기" panel goes, in window coordinates: left-aligned just below the button while
 * there is room for it or at least for a handful of its options, else on the side with more
 * room, its height limited to that room; moved left only as far as the window's right edge
 * requires.
 */
export function placeMorePanel(
  button: PanelBox,
  panel: { width: number; height: number },
  viewport: { width: number; height: number },
): PanelPlacement {
  const below = viewport.height - PANEL_MARGIN - (button.bottom + PANEL_GAP);
  const above = button.top - PANEL_GAP - PANEL_MARGIN;
  const downward = below >= Math.min(panel.height, PANEL_MIN_ROOM) || below >= above;
  const height = Math.min(panel.height, Math.max(0, downward ? below : above));
  const left = Math.max(PANEL_MARGIN, Math.min(button.left, viewport.width - PANEL_MARGIN - panel.width));
  return {
    left,
    top: downward ? button.bottom + PANEL_GAP : button.top - PANEL_GAP - height,
    maxHeight: height < panel.height ? height : null,
  };
}

const BUBBLE_MENU_KEY = 'redactionBubble';
const CORE_OPTIONS = MANUAL_ENTITY_OPTIONS.filter((option) => option.core);
const MORE_GROUPS = manualMoreGroups();

// The editor's selection must survive a click on the bar.
const keepSelection = (event: ReactMouseEvent) => event.preventDefault();

/** Whether the placed bar lies, at least in part, over the visible part of the editor. */
function overVisibleEditor(bar: HTMLElement, scrollArea: HTMLElement): boolean {
  const placed = bar.getBoundingClientRect();
  const area = scrollArea.getBoundingClientRect();
  return placed.bottom >= area.top && placed.top <= area.bottom;
}

/** The bar's distance from the selection. */
const BAR_OFFSET = 8;

export interface RedactionBubbleMenuProps {
  editor: Editor;
  /** The editor's scrolling area: the bar stays within its height and follows its scrolling. */
  scrollArea: HTMLElement;
  onChoose: (option: ManualEntityOption) => void;
}

export function RedactionBubbleMenu({ editor, scrollArea, onChoose }: RedactionBubbleMenuProps) {
  const [moreOpen, setMoreOpen] = useState(false);
  const barRef = useRef<HTMLDivElement>(null);
  const moreButtonRef = useRef<HTMLButtonElement>(null);
  const morePanelRef = useRef<HTMLDivElement>(null);
  const moreOpenRef = useRef(moreOpen);
  moreOpenRef.current = moreOpen;
  // The selection the user closed the bubble over with Escape; a new selection shows it again.
  const dismissedSelection = useRef<Selection | null>(null);

  // The bar is placed against the window in a layer of its own at the top of the page, so that
  // no scrolling area clips it where the column is narrower than the bar. The layer holds the
  // bar alone: the focus moving anywhere else still counts as leaving the editor.
  const portalContainer = usePortalContainer();
  const [layer] = useState(() => {
    const element = document.createElement('div');
    element.className = 'redaction-bubble-layer';
    return element;
  });
  useLayoutEffect(() => {
    (portalContainer ?? document.body).append(layer);
    return () => layer.remove();
  }, [layer, portalContainer]);
  const appendTo = useCallback(() => layer, [layer]);

  const placePanel = useCallback(() => {
    const button = moreButtonRef.current;
    const panel = morePanelRef.current;
    if (!button || !panel) return;
    // Measured at its own height (at most its stylesheet's limit), not at a limit set before.
    panel.style.maxHeight = '';
    const { width, height } = panel.getBoundingClientRect();
    const place = placeMorePanel(button.getBoundingClientRect(), { width, height }, {
      width: window.innerWidth,
      height: window.innerHeight,
    });
    panel.style.left = `${place.left}px`;
    panel.style.top = `${place.top}px`;
    if (place.maxHeight !== null) {
      // The limit is on the whole box; the stylesheet's height is its content's.
      const style = getComputedStyle(panel);
      const frame = ['paddingTop', 'paddingBottom', 'borderTopWidth', 'borderBottomWidth'] as const;
      const extra = frame.reduce((sum, side) => sum + (Number.parseFloat(style[side]) || 0), 0);
      panel.style.maxHeight = `${Math.max(0, place.maxHeight - extra)}px`;
    }
  }, []);

  useLayoutEffect(() => {
    if (moreOpen) placePanel();
  }, [moreOpen, placePanel]);

  useEffect(() => {
    // A plugin rather than a listener on the editor's element, which may not be mounted yet.
    const key = new PluginKey('redactionBubbleEscape');
    editor.registerPlugin(
      new Plugin({
        key,
        props: {
          handleKeyDown: (view, event) => {
            if (event.key !== 'Escape' || view.state.selection.empty) return false;
            // An open "더보기" panel closes first, by its own listener.
            if (moreOpenRef.current) return false;
            dismissedSelection.current = view.state.selection;
            view.dispatch(view.state.tr.setMeta(BUBBLE_MENU_KEY, 'hide'));
            return true;
          },
        },
      }),
    );
    return () => {
      if (!editor.isDestroyed) editor.unregisterPlugin(key);
    };
  }, [editor]);

  useEffect(() => {
    if (!moreOpen) return;
    const onPointerDown = (event: PointerEvent) => {
      const target = event.target as Node | null;
      if (target && (moreButtonRef.current?.contains(target) || morePanelRef.current?.contains(target))) return;
      setMoreOpen(false);
    };
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key === 'Escape') setMoreOpen(false);
    };
    document.addEventListener('pointerdown', onPointerDown, true);
    document.addEventListener('keydown', onKeyDown, true);
    return () => {
      document.removeEventListener('pointerdown', onPointerDown, true);
      document.removeEventListener('keydown', onKeyDown, true);
    };
  }, [moreOpen]);

  // Stable, so that a re-render of the editor does not send the bubble new options: each
  // such update is a transaction of its own and places the bubble again.
  const shouldShow = useCallback<NonNullable<BubbleMenuProps['shouldShow']>>(
    ({ view, state, element }) =>
      !state.selection.empty &&
      !(dismissedSelection.current && state.selection.eq(dismissedSelection.current)) &&
      (view.hasFocus() || element.contains(document.activeElement)),
    [],
  );
  const options = useMemo<NonNullable<BubbleMenuProps['options']>>(
    () => ({
      strategy: 'fixed',
      placement: 'top',
      offset: BAR_OFFSET,
      // Above the selection while the visible editor has room there, else below it. Only the
      // height counts: the bar may be wider than the column, and then leaves it sideways.
      flip: { boundary: scrollArea, padding: BAR_OFFSET, crossAxis: false, fallbackPlacements: ['bottom'] },
      // Sideways it stays inside the window.
      shift: { padding: PANEL_MARGIN },
      scrollTarget: scrollArea,
      onHide: () => setMoreOpen(false),
      onUpdate: () => {
        // A selection scrolled out of the editor's view takes the bar with it, as the editor's
        // scrolling area would clip it: the bar never floats over the rest of the screen alone.
        const bar = barRef.current;
        if (bar) bar.style.visibility = overVisibleEditor(bar, scrollArea) ? 'visible' : 'hidden';
        // The panel goes where the bar went.
        placePanel();
      },
    }),
    [scrollArea, placePanel],
  );

  const choose = (option: ManualEntityOption) => {
    setMoreOpen(false);
    onChoose(option);
  };

  return (
    <BubbleMenu
      ref={barRef}
      editor={editor}
      className="redaction-bubble"
      pluginKey={BUBBLE_MENU_KEY}
      shouldShow={shouldShow}
      appendTo={appendTo}
      options={options}
    >
      <span className="redaction-bubble__title">
        <ShieldCheck size={14} aria-hidden />
        비식별화
      </span>
      {CORE_OPTIONS.map((option) => (
        <Button key={option.type} size="sm" variant="ghost" onMouseDown={keepSelection} onClick={() => choose(option)}>
          {option.labelKo}
        </Button>
      ))}
      <div className="redaction-bubble__more">
        <Button
          ref={moreButtonRef}
          size="sm"
          variant="ghost"
          aria-expanded={moreOpen}
          onMouseDown={keepSelection}
          onClick={() => setMoreOpen((open) => !open)}
        >
          더보기
        </Button>
        {moreOpen && (
          <div ref={morePanelRef} className="redaction-bubble__panel" onMouseDown={keepSelection}>
            {MORE_GROUPS.map((group, index) => (
              <div key={group.category} className="redaction-bubble__group">
                {index > 0 && <Divider />}
                <p className="redaction-bubble__group-label">{group.categoryLabelKo}</p>
                {group.options.map((option) => (
                  <Button
                    key={option.type}
                    size="sm"
                    variant="ghost"
                    tabIndex={-1}
                    className="redaction-bubble__option"
                    onMouseDown={keepSelection}
                    onClick={() => choose(option)}
                  >
                    {option.labelKo}
                  </Button>
                ))}
              </div>
            ))}
          </div>
        )}
      </div>
    </BubbleMenu>
  );
}
