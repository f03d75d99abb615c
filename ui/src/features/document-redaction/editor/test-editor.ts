import { afterEach } from 'vitest';
import { Editor } from '@tiptap/core';
import type { RedactionCandidate } from '../types';
import { MARKDOWN_CHUNK_LENGTH, redactionEditorExtensions } from './editor-extensions';

const editors: Editor[] = [];
afterEach(() => {
  while (editors.length) editors.pop()?.destroy();
});

/** Destroys `editor` after the running test. */
export function disposeAfterTest(editor: Editor): Editor {
  editors.push(editor);
  return editor;
}

/** A headless editor reading `markdown` as the workbench does, with `candidates` (none by default). */
export function editorFor(markdown: string, candidates: readonly RedactionCandidate[] = []): Editor {
  return disposeAfterTest(
    new Editor({ extensions: redactionEditorExtensions(null, markdown, MARKDOWN_CHUNK_LENGTH, candidates) }),
  );
}
