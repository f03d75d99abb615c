import type { MouseEvent as ReactMouseEvent, ReactNode } from 'react';
import type { Editor } from '@tiptap/core';
import { useEditorState } from '@tiptap/react';
import { Bold, Heading1, Heading2, Heading3, Italic, List, ListOrdered, Quote, Redo2, Undo2 } from 'lucide-react';
import { IconButton, Tooltip } from '@quorvantix/design-system';

interface MenuEntry {
  label: string;
  icon: ReactNode;
  run: (editor: Editor) => void;
  active?: (editor: Editor) => boolean;
  disabled?: (editor: Editor) => boolean;
}

const ICON = 16;

/** Wrapping needs one block range: the chunks the selection spans are joined first, in the same step. */
const wrapChain = (editor: Editor) => editor.chain().focus().joinSelectedChunks();

const GROUPS: MenuEntry[][] = [
  [
    {
      label: '실행 취소',
      icon: <Undo2 size={ICON} aria-hidden />,
      run: (editor) => editor.chain().focus().undo().run(),
      disabled: (editor) => !editor.can().undo(),
    },
    {
      label: '다시 실행',
      icon: <Redo2 size={ICON} aria-hidden />,
      run: (editor) => editor.chain().focus().redo().run(),
      disabled: (editor) => !editor.can().redo(),
    },
  ],
  ([1, 2, 3] as const).map((level) => ({
    label: `제목 ${level}`,
    icon: level === 1 ? <Heading1 size={ICON} aria-hidden /> : level === 2 ? <Heading2 size={ICON} aria-hidden /> : <Heading3 size={ICON} aria-hidden />,
    run: (editor: Editor) => editor.chain().focus().toggleHeading({ level }).run(),
    active: (editor: Editor) => editor.isActive('heading', { level }),
  })),
  [
    {
      label: '굵게',
      icon: <Bold size={ICON} aria-hidden />,
      run: (editor) => editor.chain().focus().toggleBold().run(),
      active: (editor) => editor.isActive('bold'),
    },
    {
      label: '기울임',
      icon: <Italic size={ICON} aria-hidden />,
      run: (editor) => editor.chain().focus().toggleItalic().run(),
      active: (editor) => editor.isActive('italic'),
    },
  ],
  [
    {
      label: '불릿 리스트',
      icon: <List size={ICON} aria-hidden />,
      run: (editor) => wrapChain(editor).toggleBulletList().run(),
      active: (editor) => editor.isActive('bulletList'),
    },
    {
      label: '번호 리스트',
      icon: <ListOrdered size={ICON} aria-hidden />,
      run: (editor) => wrapChain(editor).toggleOrderedList().run(),
      active: (editor) => editor.isActive('orderedList'),
    },
    {
      label: '인용구',
      icon: <Quote size={ICON} aria-hidden />,
      run: (editor) => wrapChain(editor).toggleBlockquote().run(),
      active: (editor) => editor.isActive('blockquote'),
    },
  ],
];

const ENTRIES = GROUPS.flat();

const keepSelection = (event: ReactMouseEvent) => event.preventDefault();

export function EditorMenuBar({ editor }: { editor: Editor }) {
  // One snapshot per transaction; the bar re-renders only when a state flips.
  const states = useEditorState({
    editor,
    selector: ({ editor: current }) =>
      ENTRIES.map((entry) => `${entry.active?.(current) ? 1 : 0}${entry.disabled?.(current) ? 1 : 0}`).join(''),
  });
  let index = 0;
  return (
    <div role="toolbar" aria-label="문서 서식 도구 모음" className="redaction-menubar">
      {GROUPS.map((group, groupIndex) => (
        <div key={groupIndex} className="redaction-menubar__group">
          {groupIndex > 0 && <span className="redaction-menubar__divider" aria-hidden />}
          {group.map((entry) => {
            const flags = states.slice(index * 2, index * 2 + 2);
            index += 1;
            const active = flags[0] === '1';
            return (
              <Tooltip key={entry.label} content={entry.label} side="bottom">
                <IconButton
                  label={entry.label}
                  size="sm"
                  variant={active ? 'secondary' : 'ghost'}
                  aria-pressed={entry.active ? active : undefined}
                  disabled={flags[1] === '1'}
                  onMouseDown={keepSelection}
                  onClick={() => entry.run(editor)}
                >
                  {entry.icon}
                </IconButton>
              </Tooltip>
            );
          })}
        </div>
      ))}
    </div>
  );
}
