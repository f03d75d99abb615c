// The PDF renderer, loaded on first need as a chunk of its own (it is large).
import type { ReactNode } from 'react';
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
  return (
    <Document
      suspense={false}
      file={file}
      options={PDF_OPTIONS}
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
  return (
    <Page
      suspense={false}
      pageNumber={pageNumber}
      width={width}
      renderTextLayer
      renderAnnotationLayer={false}
      className="pdf-page-surface"
      loading={loading}
      onLoadSuccess={(page) => onRatio(pageNumber, page.originalHeight / page.originalWidth)}
      onRenderSuccess={() => onRendered?.(pageNumber)}
    />
  );
}
