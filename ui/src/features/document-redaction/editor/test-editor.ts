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

/** Puts in `text` over `from`..`to` as the view does while an input method composes: tagged with the composition's id. */
export function composeText(editor: Editor, text: string, from: number, to = from): void {
  const { compositionID } = (editor.view as unknown as { input: { compositionID: number } }).input;
  editor.view.dispatch(editor.state.tr.insertText(text, from, to).setMeta('composition', compositionID));
}

/** Starts or ends an input method's composition in `editor`. */
export function compositionEvent(editor: Editor, type: 'compositionstart' | 'compositionend'): void {
  editor.view.dom.dispatchEvent(new CompositionEvent(type));
}
