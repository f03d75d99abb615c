import { Node } from '@tiptap/core';
import { NodeSelection, Plugin } from '@tiptap/pm/state';
import { buildPlaceholderPattern } from '@quorvantix/shared';
import { RedactionChip, handleChipEvent } from './RedactionChip';
import type { ChipRegistry } from './redaction-context';
import { isPlaceholderToken } from './token-text';

export interface RedactionNodeOptions {
  /** Where the chips read their candidates; none draws every chip as pending. */
  chips: ChipRegistry | null;
}

const leadingToken = buildPlaceholderPattern();

/**
 * A placeholder token as an uneditable inline atom. As plain text the Markdown
 * writer would escape it ("_" → "\_"); as a node it is written back exactly.
 */
export const RedactionNode = Node.create<RedactionNodeOptions>({
  name: 'redaction',
  group: 'inline',
  inline: true,
  atom: true,
  selectable: true,

  addOptions() {
    return { chips: null };
  },

  addAttributes() {
    return {
      placeholder: {
        default: '',
        parseHTML: (element) => element.getAttribute('data-redaction') ?? '',
        renderHTML: (attributes) =>
          attributes.placeholder ? { 'data-redaction': String(attributes.placeholder) } : {},
      },
    };
  },

  parseHTML() {
    // A pasted span is a chip only when it holds a real token; anything else is its text.
    return [{ tag: 'span[data-redaction]', getAttrs: (element) => (isPlaceholderToken(element.getAttribute('data-redaction')) ? null : false) }];
  },

  renderHTML({ node, HTMLAttributes }) {
    return ['span', HTMLAttributes, String(node.attrs.placeholder ?? '')];
  },

  renderText({ node }) {
    return String(node.attrs.placeholder ?? '');
  },

  markdownTokenName: 'redaction',

  markdownTokenizer: {
    name: 'redaction',
    level: 'inline',
    start: (source: string) => source.indexOf('«'),
    tokenize: (source: string) => {
      const match = leadingToken.exec(source);
      if (!match) return undefined;
      return { type: 'redaction', raw: match[0], placeholder: match[0] };
    },
  },

  parseMarkdown: (token) => ({
    type: 'redaction',
    attrs: { placeholder: String(token.placeholder ?? token.raw ?? '') },
  }),

  renderMarkdown: (node) => String(node.attrs?.placeholder ?? ''),

  addProseMirrorPlugins() {
    return [
      new Plugin({
        props: {
          // A chip inside a link is a chip first: a click selects it as any chip's does (and
          // the chip's own buttons act), where the link's handler would open the address.
          handleClickOn(view, _pos, node, nodePos, _event, direct) {
            if (!direct || node.type.name !== 'redaction' || !node.marks.some((mark) => mark.type.name === 'link')) return false;
            view.dispatch(view.state.tr.setSelection(NodeSelection.create(view.state.doc, nodePos)));
            return true;
          },
        },
        // One listener on the editor for every chip's buttons.
        view(view) {
          const events = ['mousedown', 'click'] as const;
          for (const type of events) view.dom.addEventListener(type, handleChipEvent);
          return {
            destroy: () => {
              for (const type of events) view.dom.removeEventListener(type, handleChipEvent);
            },
          };
        },
      }),
    ];
  },

  addNodeView() {
    const chips = this.options.chips;
    return ({ node }) => new RedactionChip(node, chips);
  },
});
