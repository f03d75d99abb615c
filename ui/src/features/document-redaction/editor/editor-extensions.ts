import type { Extensions } from '@tiptap/core';
import StarterKit from '@tiptap/starter-kit';
import { Markdown } from '@tiptap/markdown';
import { RedactionNode } from './redaction-node';
import type { ChipRegistry } from './redaction-context';

/** The editor's schema and behaviour: the standard document set, Markdown and the placeholder node. */
export function redactionEditorExtensions(chips: ChipRegistry | null): Extensions {
  return [
    StarterKit.configure({ heading: { levels: [1, 2, 3, 4, 5, 6] } }),
    Markdown,
    RedactionNode.configure({ chips }),
  ];
}
