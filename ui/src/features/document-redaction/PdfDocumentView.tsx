import { Component, lazy, Suspense, useCallback, useEffect, useLayoutEffect, useRef, useState, type ReactNode } from 'react';
import { Minus, MoveHorizontal, Plus } from 'lucide-react';
import { IconButton, Spinner, Tooltip } from '@quorvantix/design-system';
import type { LoadedPdf } from './pdf-engine';

export const MIN_ZOOM = 0.5;
export const MAX_ZOOM = 3;
export const ZOOM_STEP = 0.2;
export const MIN_PAGE_WIDTH = 200;
export const PANE_INSET = 32;

/** A4 portrait until a page reports its own shape. */
const DEFAULT_PAGE_RATIO = 297 / 210;
/** Pages within this distance of the visible area are drawn; farther ones are placeholders of their size. */
const DRAW_MARGIN = '150% 0px';

const loadEngine = () => import('./pdf-engine');
const EngineDocument = lazy(() => loadEngine().then((module) => ({ default: module.EngineDocument })));
const EnginePage = lazy(() => loadEngine().then((module) => ({ default: module.EnginePage })));

/** Loads the renderer and starts its worker ahead of the first file, so that choosing one does not wait for them. */
export function preloadPdfRenderer(): void {
  loadEngine().then((engine) => engine.startRendererWorker(), () => {
    // The viewer reports its own failure when it renders.
  });
}

export function clampZoom(value: number): number {
  return Math.min(MAX_ZOOM, Math.max(MIN_ZOOM, Math.round(value * 10) / 10));
}

export function pageWidthFor(paneWidth: number, zoom: number): number {
  return Math.round(Math.max(MIN_PAGE_WIDTH, paneWidth - PANE_INSET) * zoom);
}

/**
 * The near pages to draw now, nearest the current page first, stopping after the first one not
 * drawn yet: the renderer draws one page at a time, the one in view before those around it.
 */
export function pagesToDraw(near: ReadonlySet<number>, drawn: ReadonlySet<number>, currentPage: number): number[] {
  const ordered = [...near].sort((a, b) => Math.abs(a - currentPage) - Math.abs(b - currentPage) || a - b);
  const pages: number[] = [];
  for (const page of ordered) {
    pages.push(page);
    if (!drawn.has(page)) break;
  }
  return pages;
}

export interface PdfDocumentViewProps {
  /** A URL the web view can fetch. */
  file: string;
  onNumPagesChange?: (count: number) => void;
}

function StatusBox({ children, failure = false }: { children: ReactNode; failure?: boolean }) {
  return (
    <div className={failure ? 'pdf-status pdf-status--failure' : 'pdf-status'}>
      {!failure && <Spinner size="sm" decorative />}
      <span>{children}</span>
    </div>
  );
}

/** A renderer failure (damaged file, failed chunk load) shows the failure text instead of taking the screen down. */
class RendererBoundary extends Component<{ fallback: ReactNode; children: ReactNode }, { failed: boolean }> {
  state = { failed: false };
  static getDerivedStateFromError() {
    return { failed: true };
  }
  componentDidCatch(error: unknown) {
    console.warn('PDF 미리보기 실패:', error);
  }
  render() {
    return this.state.failed ? this.props.fallback : this.props.children;
  }
}

/** Page numbers whose wrappers intersect the pane (with a margin), kept current by an observer. */
function useIntersectingPages(
  pane: HTMLElement | null,
  rootMargin: string,
  deps: readonly unknown[],
  onChange: (pages: ReadonlySet<number>) => void,
) {
  const changed = useRef(onChange);
  changed.current = onChange;
  useEffect(() => {
    if (!pane || typeof IntersectionObserver === 'undefined') return;
    const intersecting = new Set<number>();
    const observer = new IntersectionObserver(
      (entries) => {
        for (const entry of entries) {
          const page = Number((entry.target as HTMLElement).dataset.pageNumber);
          if (entry.isIntersecting) intersecting.add(page);
          else intersecting.delete(page);
        }
        changed.current(new Set(intersecting));
      },
      { root: pane, rootMargin, threshold: 0 },
    );
    for (const wrapper of pane.querySelectorAll('.pdf-page-wrapper')) observer.observe(wrapper);
    return () => observer.disconnect();
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [pane, rootMargin, ...deps]);
}

export function PdfDocumentView({ file, onNumPagesChange }: PdfDocumentViewProps) {
  const [pane, setPane] = useState<HTMLDivElement | null>(null);
  const [paneWidth, setPaneWidth] = useState<number | null>(null);
  const [numPages, setNumPages] = useState<number | null>(null);
  const [currentPage, setCurrentPage] = useState(1);
  const [zoom, setZoom] = useState(1);
  const [loadFailed, setLoadFailed] = useState(false);
  const [shownFile, setShownFile] = useState(file);
  const [nearPages, setNearPages] = useState<ReadonlySet<number>>(() => new Set([1]));
  const [ratios, setRatios] = useState<ReadonlyMap<number, number>>(() => new Map());
  const [defaultRatio, setDefaultRatio] = useState(DEFAULT_PAGE_RATIO);
  const [drawnPages, setDrawnPages] = useState<ReadonlySet<number>>(() => new Set());

  if (file !== shownFile) {
    // A new document: back to its first page; the zoom stays.
    setShownFile(file);
    setNumPages(null);
    setCurrentPage(1);
    setLoadFailed(false);
    setNearPages(new Set([1]));
    setRatios(new Map());
    setDefaultRatio(DEFAULT_PAGE_RATIO);
    setDrawnPages(new Set());
  }

  useLayoutEffect(() => {
    if (!pane) return;
    setPaneWidth(pane.clientWidth);
    const observer = new ResizeObserver(() => setPaneWidth(pane.clientWidth));
    observer.observe(pane);
    return () => observer.disconnect();
  }, [pane]);

  const numPagesChanged = useRef(onNumPagesChange);
  numPagesChanged.current = onNumPagesChange;
  const fileRef = useRef(file);
  fileRef.current = file;

  const handleLoadSuccess = useCallback(
    (pdf: LoadedPdf) => {
      if (fileRef.current !== file) return;
      setNumPages(pdf.numPages);
      setLoadFailed(false);
      numPagesChanged.current?.(pdf.numPages);
      pdf.pageRatio(1).then(
        (ratio) => {
          if (fileRef.current === file && Number.isFinite(ratio) && ratio > 0) setDefaultRatio(ratio);
        },
        () => {},
      );
    },
    [file],
  );
  const handleLoadError = useCallback(() => {
    if (fileRef.current === file) setLoadFailed(true);
  }, [file]);
  const handleRatio = useCallback((page: number, ratio: number) => {
    if (!Number.isFinite(ratio) || ratio <= 0) return;
    setRatios((current) => (current.get(page) === ratio ? current : new Map(current).set(page, ratio)));
  }, []);
  const handleRendered = useCallback((page: number) => {
    setDrawnPages((current) => (current.has(page) ? current : new Set(current).add(page)));
  }, []);

  const pageWidth = paneWidth === null ? null : pageWidthFor(paneWidth, zoom);

  useIntersectingPages(pane, '0px 0px -60% 0px', [numPages, pageWidth], (pages) => {
    if (pages.size > 0) setCurrentPage(Math.min(...pages));
  });
  useIntersectingPages(pane, DRAW_MARGIN, [numPages, pageWidth], (pages) => {
    setNearPages(pages);
    setDrawnPages((current) => {
      const kept = [...current].filter((page) => pages.has(page));
      return kept.length === current.size ? current : new Set(kept);
    });
  });

  const pageStatus = <StatusBox>페이지를 그리는 중…</StatusBox>;
  let pages: ReactNode = null;
  if (numPages !== null && pageWidth !== null) {
    const drawing = new Set(pagesToDraw(nearPages, drawnPages, currentPage));
    pages = (
      <div className="pdf-page-column">
        {Array.from({ length: numPages }, (_, index) => {
          const pageNumber = index + 1;
          const height = Math.round(pageWidth * (ratios.get(pageNumber) ?? defaultRatio));
          return (
            <div
              key={pageNumber}
              className="pdf-page-wrapper"
              data-page-number={pageNumber}
              data-page-drawn={drawnPages.has(pageNumber) ? '' : undefined}
              style={{ width: pageWidth, minHeight: height }}
            >
              {drawing.has(pageNumber) && (
                <Suspense fallback={pageStatus}>
                  <EnginePage
                    pageNumber={pageNumber}
                    width={pageWidth}
                    loading={pageStatus}
                    onRatio={handleRatio}
                    onRendered={handleRendered}
                  />
                </Suspense>
              )}
            </div>
          );
        })}
      </div>
    );
  }

  return (
    <div className="pdf-view">
      <div className="pdf-view__toolbar">
        <span className="pdf-view__indicator" aria-live="polite">
          {numPages === null ? '– / –' : `${currentPage} / ${numPages}`}
        </span>
        <div className="pdf-view__zoom">
          <Tooltip content="축소">
            <IconButton label="축소" variant="secondary" size="sm" disabled={zoom <= MIN_ZOOM} onClick={() => setZoom(clampZoom(zoom - ZOOM_STEP))}>
              <Minus size={14} aria-hidden />
            </IconButton>
          </Tooltip>
          <span className="pdf-view__zoom-value">{`${Math.round(zoom * 100)}%`}</span>
          <Tooltip content="확대">
            <IconButton label="확대" variant="secondary" size="sm" disabled={zoom >= MAX_ZOOM} onClick={() => setZoom(clampZoom(zoom + ZOOM_STEP))}>
              <Plus size={14} aria-hidden />
            </IconButton>
          </Tooltip>
          <Tooltip content="너비 맞춤">
            <IconButton label="너비 맞춤" variant="secondary" size="sm" disabled={zoom === 1} onClick={() => setZoom(1)}>
              <MoveHorizontal size={14} aria-hidden />
            </IconButton>
          </Tooltip>
        </div>
      </div>
      <div className="pdf-view__pane" ref={setPane}>
        <RendererBoundary key={file} fallback={<StatusBox failure>원문 PDF를 불러오지 못했습니다.</StatusBox>}>
          <Suspense fallback={<StatusBox>원문을 불러오는 중…</StatusBox>}>
            {loadFailed ? (
              <StatusBox failure>원문 PDF를 불러오지 못했습니다.</StatusBox>
            ) : (
              <>
                {numPages === null && <StatusBox>원문을 불러오는 중…</StatusBox>}
                <EngineDocument key={file} file={file} onLoadSuccess={handleLoadSuccess} onLoadError={handleLoadError}>
                  {paneWidth === null ? <StatusBox>원문을 준비하는 중…</StatusBox> : pages}
                </EngineDocument>
              </>
            )}
          </Suspense>
        </RendererBoundary>
      </div>
    </div>
  );
}
