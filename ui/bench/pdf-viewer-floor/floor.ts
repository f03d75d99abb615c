// The PDF benchmark's floor (testing/e2e/bench-pdf.mjs): PDF.js's own viewer components
// showing a PDF in a bare WebKitGTK window, with the renderer options the program uses. The
// benchmark opens a file through window.__qvPdfFloor and watches the same marks it watches in
// the program: "data-page-drawn" on a page once its canvas is drawn.
import * as pdfjsLib from 'pdfjs-dist';
import 'pdfjs-dist/web/pdf_viewer.css';

pdfjsLib.GlobalWorkerOptions.workerSrc = new URL('pdfjs-dist/build/pdf.worker.min.mjs', import.meta.url).toString();
// The viewer components read the library from the global scope.
(globalThis as unknown as { pdfjsLib: typeof pdfjsLib }).pdfjsLib = pdfjsLib;
const viewerComponents = import('pdfjs-dist/web/pdf_viewer.mjs');

export interface PdfFloor {
  /** Shows `url` in a pane of the given size, its pages `pageWidth` CSS px wide. */
  open(url: string, size: { pageWidth: number; paneWidth: number; paneHeight: number }): Promise<void>;
}

declare global {
  interface Window {
    __qvPdfFloor?: PdfFloor;
  }
}

window.__qvPdfFloor = {
  async open(url, { pageWidth, paneWidth, paneHeight }) {
    const { EventBus, PDFLinkService, PDFViewer } = await viewerComponents;
    const container = document.getElementById('viewerContainer') as HTMLDivElement;
    Object.assign(container.style, {
      position: 'absolute',
      inset: '0 auto auto 0',
      width: `${paneWidth}px`,
      height: `${paneHeight}px`,
      overflow: 'auto',
    });
    const eventBus = new EventBus();
    const linkService = new PDFLinkService({ eventBus });
    const viewer = new PDFViewer({
      container,
      viewer: document.getElementById('viewer') as HTMLDivElement,
      eventBus,
      linkService,
      textLayerMode: 1,
      annotationMode: pdfjsLib.AnnotationMode.DISABLE,
    });
    linkService.setViewer(viewer);
    eventBus.on('pagerendered', ({ source, pageNumber }: { source: { div: HTMLElement }; pageNumber: number }) => {
      source.div.dataset.pageDrawn = '';
      source.div.dataset.pageNumber = String(pageNumber);
    });
    eventBus.on('pagesinit', async () => {
      const page = await pdf.getPage(1);
      const cssWidth = page.getViewport({ scale: 1 }).width * pdfjsLib.PixelsPerInch.PDF_TO_CSS_UNITS;
      viewer.currentScale = pageWidth / cssWidth;
    });
    const pdf = await pdfjsLib.getDocument({
      url,
      cMapUrl: '/cmaps/',
      cMapPacked: true,
      standardFontDataUrl: '/standard_fonts/',
      verbosity: 0,
    }).promise;
    viewer.setDocument(pdf);
    linkService.setDocument(pdf);
  },
};
