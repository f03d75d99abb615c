// An input method composes its text in the page and hands it to the editor piece by piece;
// changing the document around that text before the composition ends can break it (the
// browser loses or doubles what it composed). A plugin that rewrites what a change brought
// therefore leaves alone what changed while composing, and looks at it once the composition
// has ended.
import { Plugin, PluginKey, type EditorState, type Transaction } from '@tiptap/pm/state';
import type { EditorView } from '@tiptap/pm/view';

export interface Range {
  from: number;
  to: number;
}

export function widen(range: Range | null, from: number, to: number): Range {
  return range ? { from: Math.min(range.from, from), to: Math.max(range.to, to) } : { from, to };
}

/** `range` mapped through `tr`, widened by what `changed` finds `tr` changed. */
function addChanges(range: Range | null, tr: Transaction, changed: (tr: Transaction) => Range | null): Range | null {
  const mapped = range && { from: tr.mapping.map(range.from, -1), to: tr.mapping.map(range.to, 1) };
  const own = changed(tr);
  return own ? widen(mapped, own.from, own.to) : mapped;
}

export interface CompositionRange {
  /** Holds what changed while the input method composes; one of the editor's plugins. */
  plugin: Plugin<Range | null>;
  /**
   * For `appendTransaction`: the span of the final document that `transactions` changed,
   * together with what changed while composing and waited for the end; null while composing.
   */
  rangeToCheck(transactions: readonly Transaction[], oldState: EditorState): Range | null;
}

/**
 * Holds back a plugin that rewrites what a change brought while an input method composes.
 * `changed` gives the span of a transaction's final document the plugin looks at, or null.
 */
export function compositionRange(name: string, changed: (tr: Transaction) => Range | null): CompositionRange {
  const key = new PluginKey<Range | null>(name);
  // Whether the input method is composing is the view's to tell.
  let view: EditorView | null = null;
  const plugin = new Plugin<Range | null>({
    key,
    state: {
      init: () => null,
      // Every change while composing waits, the input method's own and any other. The first
      // transaction after the end drops it: `appendTransaction` reads it from the state those
      // transactions started from, so another plugin's transaction appended first loses nothing.
      apply: (tr, range) => {
        if (!view?.composing) return null;
        return tr.docChanged ? addChanges(range, tr, changed) : range;
      },
    },
    props: {
      handleDOMEvents: {
        compositionend: (endedView) => {
          // The view reads the composition's last changes after this event, and a
          // composition whose changes were all read brings no further transaction:
          // once the view is done, a transaction hands over what was composed.
          setTimeout(() => {
            if (endedView.isDestroyed || endedView.composing) return;
            if (key.getState(endedView.state)) endedView.dispatch(endedView.state.tr);
          });
          return false;
        },
      },
    },
    view: (created) => {
      view = created;
      return {
        destroy: () => {
          view = null;
        },
      };
    },
  });
  return {
    plugin,
    rangeToCheck(transactions, oldState) {
      if (view?.composing) return null;
      let range = key.getState(oldState) ?? null;
      for (const tr of transactions) range = addChanges(range, tr, changed);
      return range;
    },
  };
}
