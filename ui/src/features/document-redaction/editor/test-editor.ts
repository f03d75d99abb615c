import { afterEach } from 'vitest';
import { Editor } from '@tiptap/core';
import { redactionEditorExtensions } from './editor-extensions';

const editors: Editor[] = [];
afterEach(() => {
  while (editors.length) editors.pop()?.destroy();
});

/** Destroys `editor` after the running test. */
export function disposeAfterTest(editor: Editor): Editor {
  editors.push(editor);
  return editor;
}

/** A headless editor reading `markdown` as the workbench does, without candidates. */
export function editorFor(markdown: string): Editor {
  return disposeAfterTest(new Editor({ extensions: redactionEditorExtensions(null, markdown) }));
}
