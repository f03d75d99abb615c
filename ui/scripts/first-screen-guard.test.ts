import { describe, expect, it } from 'vitest';
import { firstScreenGuard, firstScreenModules, LATE_LIBRARIES, type BundleChunk, type BundleOutput } from './first-screen-guard';

const nm = '/repo/node_modules';
const chunk = (fileName: string, modules: Record<string, number>, extra: Partial<BundleChunk> = {}): BundleChunk => ({
  type: 'chunk',
  fileName,
  isEntry: false,
  imports: [],
  modules: Object.fromEntries(Object.entries(modules).map(([id, renderedLength]) => [id, { renderedLength }])),
  ...extra,
});
const bundleOf = (...chunks: BundleChunk[]): BundleOutput =>
  Object.fromEntries([...chunks.map((c) => [c.fileName, c] as const), ['assets/index.css', { type: 'asset' } as const]]);

// The usual shape: an entry, a chunk it shares statically, the review stage and the PDF viewer lazily.
const entry = chunk('assets/index.js', { '/repo/ui/src/main.tsx': 120, [`${nm}/react-dom/index.js`]: 9000 }, { isEntry: true, imports: ['assets/shared.js'] });
const shared = chunk('assets/shared.js', { '/repo/ui/src/ipc/client.ts': 300, [`${nm}/prosemirror-model/dist/index.js`]: 0 });
const review = chunk('assets/ReviewWorkbench.js', { [`${nm}/@tiptap/core/dist/index.js`]: 5000, [`${nm}/marked/lib/marked.esm.js`]: 3000 });
const viewer = chunk('assets/pdf-engine.js', { [`${nm}/pdfjs-dist/build/pdf.mjs`]: 7000 }, { imports: ['assets/shared.js'] });

describe('firstScreenModules', () => {
  it('follows static imports from the entries, not the lazy chunks, and skips shaken-away modules', () => {
    expect(firstScreenModules(bundleOf(entry, shared, review, viewer)).sort()).toEqual(
      ['/repo/ui/src/ipc/client.ts', '/repo/ui/src/main.tsx', `${nm}/react-dom/index.js`].sort(),
    );
  });

  it('finds an editor library pulled in through a shared chunk', () => {
    const leaky = chunk('assets/shared.js', { [`${nm}/prosemirror-model/dist/index.js`]: 4000 });
    expect(firstScreenModules(bundleOf(entry, leaky, review)).filter((id) => LATE_LIBRARIES.test(id))).toEqual([
      `${nm}/prosemirror-model/dist/index.js`,
    ]);
  });
});

describe('LATE_LIBRARIES', () => {
  it.each([
    [`${nm}/@tiptap/pm/dist/state/index.js`, true],
    [`${nm}/prosemirror-view/dist/index.js`, true],
    [`${nm}/marked/lib/marked.esm.js`, true],
    [`${nm}/pdfjs-dist/build/pdf.mjs`, true],
    [`${nm}/react-pdf/dist/Page.js`, true],
    ['C:\\repo\\node_modules\\@tiptap\\core\\dist\\index.js', true],
    // Names that only look alike, and the UI's own sources about Markdown or PDFs.
    [`${nm}/marked-terminal/index.js`, false],
    [`${nm}/react-dom/index.js`, false],
    ['/repo/ui/src/features/document-redaction/export/use-markdown-export.ts', false],
    ['/repo/ui/src/features/document-redaction/PdfDocumentView.tsx', false],
  ])('%s → %s', (id, late) => {
    expect(LATE_LIBRARIES.test(id)).toBe(late);
  });
});

describe('firstScreenGuard', () => {
  const run = (bundle: BundleOutput) => {
    const errors: string[] = [];
    const hook = firstScreenGuard().generateBundle as (this: unknown, options: unknown, bundle: unknown) => void;
    hook.call({ error: (message: string) => errors.push(message) }, {}, bundle);
    return errors;
  };

  it('passes a bundle whose late libraries are all in lazy chunks', () => {
    expect(run(bundleOf(entry, shared, review, viewer))).toEqual([]);
  });

  it('fails the build, naming the modules, when the entry holds one', () => {
    const heavy = chunk('assets/index.js', { '/repo/ui/src/main.tsx': 120, [`${nm}/@tiptap/react/dist/index.js`]: 800 }, { isEntry: true });
    const [message] = run(bundleOf(heavy, review));
    expect(message).toContain('1 module(s)');
    expect(message).toContain('@tiptap/react');
  });

  it('fails rather than pass when it finds no entry to look into', () => {
    expect(run(bundleOf(review, viewer))).toHaveLength(1);
  });
});
