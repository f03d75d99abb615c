import type { Plugin } from 'vite';

/**
 * Libraries that only the review stage (the editor and its Markdown) and the PDF viewer use. They
 * are most of the UI's weight, so they must come with those screens' lazy chunks, never with the
 * scripts the page loads before anything is shown.
 */
export const LATE_LIBRARIES = /[\\/]node_modules[\\/](?:@tiptap[\\/]|prosemirror-[^\\/]+[\\/]|marked[\\/]|pdfjs-dist[\\/]|react-pdf[\\/])/;

/** What the guard reads of a bundle's output: the shape rolldown gives `generateBundle`. */
export interface BundleChunk {
  type: 'chunk';
  fileName: string;
  isEntry: boolean;
  /** Chunks this one imports statically, by file name. */
  imports: string[];
  modules: Record<string, { renderedLength: number }>;
}
export type BundleOutput = Record<string, BundleChunk | { type: 'asset' }>;

/**
 * The modules with code in the scripts loaded before the first screen: the entry chunks and every
 * chunk they reach through static imports. Dynamic imports are the lazy part and are not followed.
 */
export function firstScreenModules(bundle: BundleOutput): string[] {
  const chunks = new Map<string, BundleChunk>();
  for (const output of Object.values(bundle)) if (output.type === 'chunk') chunks.set(output.fileName, output);
  const seen = new Set<string>();
  const pending = [...chunks.values()].filter((chunk) => chunk.isEntry).map((chunk) => chunk.fileName);
  const modules: string[] = [];
  while (pending.length > 0) {
    const name = pending.pop()!;
    const chunk = chunks.get(name);
    if (seen.has(name) || !chunk) continue;
    seen.add(name);
    // A module whose code was shaken away entirely costs nothing.
    for (const [id, { renderedLength }] of Object.entries(chunk.modules)) if (renderedLength > 0) modules.push(id);
    pending.push(...chunk.imports);
  }
  return modules;
}

/** Fails the build when the first screen's scripts hold any of the late libraries. */
export function firstScreenGuard(): Plugin {
  return {
    name: 'qv-first-screen-guard',
    apply: 'build',
    generateBundle(_options, bundle) {
      const modules = firstScreenModules(bundle as unknown as BundleOutput);
      if (modules.length === 0) this.error('no module found in the first screen\'s scripts: the guard cannot tell what they hold');
      const late = modules.filter((id) => LATE_LIBRARIES.test(id));
      if (late.length > 0) {
        const shown = late.slice(0, 10).map((id) => `  ${id}`).join('\n');
        this.error(`the first screen's scripts hold ${late.length} module(s) of the editor or PDF libraries, which must load lazily:\n${shown}`);
      }
    },
  };
}
