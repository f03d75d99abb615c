// PDF.js with its worker wired up. Import this module only through
// loadPdfRenderer so that the renderer stays out of the start bundle.
import * as pdfjs from 'pdfjs-dist';

pdfjs.GlobalWorkerOptions.workerSrc = new URL('pdfjs-dist/build/pdf.worker.min.mjs', import.meta.url).toString();

export { pdfjs };
