export type PdfJs = typeof import('pdfjs-dist');

let pending: Promise<PdfJs> | null = null;

/** Loads PDF.js (worker configured) on first need, as a chunk of its own. */
export function loadPdfRenderer(): Promise<PdfJs> {
  pending ??= import('./pdf-worker').then((module) => module.pdfjs);
  // A failed load may be retried later (e.g. a transient asset error).
  pending.catch(() => {
    pending = null;
  });
  return pending;
}
