import { useCallback, useEffect, useMemo, useRef, useState, type MouseEvent as ReactMouseEvent } from 'react';
import type { Editor } from '@tiptap/core';
import { Plugin, PluginKey, type Selection } from '@tiptap/pm/state';
import { BubbleMenu, type BubbleMenuProps } from '@tiptap/react/menus';
import { ShieldCheck } from 'lucide-react';
import { Button, Divider } from '@quorvantix/design-system';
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

const BUBBLE_MENU_KEY = 'redactionBubble';
const CORE_OPTIONS = MANUAL_ENTITY_OPTIONS.filter((option) => option.core);
const MORE_GROUPS = manualMoreGroups();

// The editor's selection must survive a click on the bar.
const keepSelection = (event: ReactMouseEvent) => event.preventDefault();

export interface RedactionBubbleMenuProps {
  editor: Editor;
  onChoose: (option: ManualEntityOption) => void;
}

export function RedactionBubbleMenu({ editor, onChoose }: RedactionBubbleMenuProps) {
  const [moreOpen, setMoreOpen] = useState(false);
  const moreButtonRef = useRef<HTMLButtonElement>(null);
  const morePanelRef = useRef<HTMLDivElement>(null);
  const moreOpenRef = useRef(moreOpen);
  moreOpenRef.current = moreOpen;
  // The selection the user closed the bubble over with Escape; a new selection shows it again.
  const dismissedSelection = useRef<Selection | null>(null);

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
  const options = useMemo(() => ({ placement: 'top' as const, onHide: () => setMoreOpen(false) }), []);

  const choose = (option: ManualEntityOption) => {
    setMoreOpen(false);
    onChoose(option);
  };

  return (
    <BubbleMenu
      editor={editor}
      className="redaction-bubble"
      pluginKey={BUBBLE_MENU_KEY}
      shouldShow={shouldShow}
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
