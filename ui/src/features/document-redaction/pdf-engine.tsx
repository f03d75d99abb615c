// The PDF renderer, loaded on first need as a chunk of its own (it is large).
import { useEffect, useRef, useState, type ReactNode } from 'react';
import { Document, Page, pdfjs } from 'react-pdf';
import 'react-pdf/dist/Page/TextLayer.css';

// Set after react-pdf's import, which installs a worker path of its own.
pdfjs.GlobalWorkerOptions.workerSrc = new URL('pdfjs-dist/build/pdf.worker.min.mjs', import.meta.url).toString();

/** Character maps and standard fonts come from the program's own assets, so Korean text in non-embedded fonts draws. */
export const PDF_OPTIONS = {
  cMapUrl: '/cmaps/',
  cMapPacked: true,
  standardFontDataUrl: '/standard_fonts/',
  verbosity: 0,
} as const;

let rendererWorker: InstanceType<typeof pdfjs.PDFWorker> | null = null;
let documentOptions: typeof PDF_OPTIONS & { worker?: InstanceType<typeof pdfjs.PDFWorker> } = PDF_OPTIONS;

/**
 * Starts the renderer's worker before the first file is chosen (its script takes a good part of
 * the wait for page 1); every document then shares it.
 */
export function startRendererWorker(): void {
  if (rendererWorker) return;
  try {
    rendererWorker = new pdfjs.PDFWorker();
    documentOptions = { ...PDF_OPTIONS, worker: rendererWorker };
  } catch {
    // Each document then starts a worker of its own.
  }
}

export interface LoadedPdf {
  numPages: number;
  /** Height / width of a page at scale 1. */
  pageRatio(pageNumber: number): Promise<number>;
}

export interface EngineDocumentProps {
  file: string;
  onLoadSuccess(pdf: LoadedPdf): void;
  onLoadError(error: Error): void;
  children?: ReactNode;
}

export function EngineDocument({ file, onLoadSuccess, onLoadError, children }: EngineDocumentProps) {
  startRendererWorker();
  return (
    <Document
      suspense={false}
      file={file}
      options={documentOptions}
      loading={null}
      error={null}
      noData={null}
      onLoadSuccess={(pdf) =>
        onLoadSuccess({
          numPages: pdf.numPages,
          pageRatio: async (pageNumber) => {
            const viewport = (await pdf.getPage(pageNumber)).getViewport({ scale: 1 });
            return viewport.height / viewport.width;
          },
        })
      }
      onLoadError={onLoadError}
      onSourceError={onLoadError}
      className="pdf-document"
    >
      {children}
    </Document>
  );
}

export interface EnginePageProps {
  pageNumber: number;
  width: number;
  loading: ReactNode;
  onRatio(pageNumber: number, ratio: number): void;
  onRendered?(pageNumber: number): void;
}

export function EnginePage({ pageNumber, width, loading, onRatio, onRendered }: EnginePageProps) {
  // A page that leaves the view lets go of what the renderer kept for drawing it.
  const loadedPage = useRef<{ cleanup(): boolean } | null>(null);
  useEffect(() => () => void loadedPage.current?.cleanup(), []);
  // The text layer follows the canvas: extracting the text in the renderer's worker alongside the
  // drawing would hold up the page the reader is waiting for.
  const [canvasDrawn, setCanvasDrawn] = useState(false);
  return (
    <Page
      suspense={false}
      pageNumber={pageNumber}
      width={width}
      renderTextLayer={canvasDrawn}
      renderAnnotationLayer={false}
      className="pdf-page-surface"
      loading={loading}
      onLoadSuccess={(page) => {
        loadedPage.current = page;
        onRatio(pageNumber, page.originalHeight / page.originalWidth);
      }}
      onRenderSuccess={() => {
        setCanvasDrawn(true);
        onRendered?.(pageNumber);
      }}
    />
  );
}
