import { describe, expect, it } from 'vitest';
import type { Editor } from '@tiptap/core';
import { TextSelection } from '@tiptap/pm/state';
import { editorFor } from './test-editor';
import { BLOCK_CHUNK, BLOCKS_PER_CHUNK, chunkDocument, joinChunksBetween } from './block-chunk';


/** `count` paragraphs "문단 1" … with a chip in every tenth. */
function paragraphs(count: number): string {
  return Array.from({ length: count }, (_, index) => `문단 ${index + 1}${index % 10 === 0 ? ' «성명_1»' : ''}`).join('\n\n');
}

const chunkSizes = (editor: Editor) => {
  const sizes: number[] = [];
  editor.state.doc.forEach((node) => sizes.push(node.type.name === BLOCK_CHUNK ? node.childCount : -1));
  return sizes;
};

/** Document position just inside the paragraph whose text starts with `text`. */
function startOf(editor: Editor, text: string): number {
  let found = -1;
  editor.state.doc.descendants((node, pos) => {
    if (found !== -1) return false;
    if (node.isTextblock && node.textContent.startsWith(text)) found = pos + 1;
    return !node.isTextblock;
  });
  if (found === -1) throw new Error(`no paragraph ${text}`);
  return found;
}

function press(editor: Editor, key: string, modifiers: KeyboardEventInit = {}) {
  const event = new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true, ...modifiers });
  editor.view.someProp('handleKeyDown', (handle) => handle(editor.view, event));
}

describe('chunkDocument', () => {
  it.each([
    ['an empty document', 0, []],
    ['one block', 1, [1]],
    ['exactly one chunk', BLOCKS_PER_CHUNK, [BLOCKS_PER_CHUNK]],
    ['one block more', BLOCKS_PER_CHUNK + 1, [BLOCKS_PER_CHUNK, 1]],
    ['two and a half chunks', BLOCKS_PER_CHUNK * 2 + 20, [BLOCKS_PER_CHUNK, BLOCKS_PER_CHUNK, 20]],
  ])('groups %s', (_case, count, sizes) => {
    const blocks = Array.from({ length: count }, (_, index) => ({ type: 'paragraph', content: [{ type: 'text', text: `${index}` }] }));
    const chunked = chunkDocument({ type: 'doc', content: blocks });
    expect((chunked.content ?? []).map((chunk) => chunk.content?.length)).toEqual(sizes);
    expect((chunked.content ?? []).flatMap((chunk) => chunk.content)).toEqual(blocks);
  });
});

describe('a chunked document', () => {
  it('is read in chunks and written back exactly', () => {
    const markdown = `# 판결\n\n${paragraphs(90)}\n\n- 하나\n- 둘\n\n> 인용 «주소_2»`;
    const editor = editorFor(markdown);
    expect(chunkSizes(editor)).toEqual([40, 40, 13]);
    expect(editor.getMarkdown()).toBe(markdown);
  });

  it('joins two paragraphs across a chunk boundary with one Backspace, and undoes it', () => {
    const editor = editorFor(paragraphs(50));
    editor.commands.setTextSelection(startOf(editor, '문단 41'));
    press(editor, 'Backspace');
    expect(editor.getMarkdown()).toContain('\n\n문단 40문단 41 «성명_1»\n\n문단 42');
    expect(chunkSizes(editor)).toEqual([49]);
    editor.commands.undo();
    expect(editor.getMarkdown()).toBe(paragraphs(50));
  });

  it('joins them with one Delete at the end of a chunk', () => {
    const editor = editorFor(paragraphs(50));
    const endOf40 = startOf(editor, '문단 40') + '문단 40'.length;
    editor.commands.setTextSelection(endOf40);
    press(editor, 'Delete');
    expect(editor.getMarkdown()).toContain('\n\n문단 40문단 41 «성명_1»\n\n');
  });

  it('leaves chunks alone for keys inside a chunk', () => {
    const editor = editorFor(paragraphs(50));
    editor.commands.setTextSelection(startOf(editor, '문단 30'));
    press(editor, 'Backspace');
    expect(editor.getMarkdown()).toContain('문단 29문단 30');
    expect(chunkSizes(editor)).toEqual([39, 10]);
  });

  it('wraps a selection across a chunk boundary in one quote (shortcut) and one list (joined first)', () => {
    const editor = editorFor(paragraphs(50));
    editor.commands.setTextSelection({ from: startOf(editor, '문단 39'), to: startOf(editor, '문단 42') + 2 });
    press(editor, 'b', { ctrlKey: true, shiftKey: true });
    expect(editor.getMarkdown()).toContain('문단 38\n\n> 문단 39\n>\n> 문단 40\n>\n> 문단 41 «성명_1»\n>\n> 문단 42\n\n문단 43');

    const other = editorFor(paragraphs(50));
    const tr = other.state.tr;
    const from = startOf(other, '문단 40');
    const to = startOf(other, '문단 41') + 1;
    expect(joinChunksBetween(tr, from, to)).toBe(true);
    tr.setSelection(TextSelection.create(tr.doc, from, to));
    other.view.dispatch(tr);
    other.commands.toggleBulletList();
    expect(other.getMarkdown()).toContain('문단 39\n\n- 문단 40\n- 문단 41 «성명_1»\n\n문단 42');
  });

  it('stays a valid document when everything is deleted', () => {
    const editor = editorFor(paragraphs(90));
    editor.commands.selectAll();
    editor.commands.deleteSelection();
    expect(() => editor.state.doc.check()).not.toThrow();
    expect(editor.getMarkdown()).toBe('');
    editor.commands.insertContent('새 글');
    expect(editor.getMarkdown()).toBe('새 글');
  });
});
