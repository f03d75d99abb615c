import { act, render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { useEffect, type ReactNode } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { clampZoom, pagesToDraw, pageWidthFor, PdfDocumentView } from './PdfDocumentView';

// Pages whose drawing the stand-in renderer finishes only when the test calls what it keeps here.
const drawingHeld = new Map<number, () => void>();

// The renderer stands in for react-pdf: "pages=N" in the URL loads N pages, "broken" fails.
vi.mock('./pdf-engine', () => ({
  EngineDocument({ file, onLoadSuccess, onLoadError, children }: { file: string; onLoadSuccess: (pdf: unknown) => void; onLoadError: (error: Error) => void; children?: ReactNode }) {
    if (file.includes('throws')) throw new Error('InvalidPDFException');
    const loaded = !file.includes('broken') && !file.includes('slow');
    useEffect(() => {
      if (file.includes('broken')) onLoadError(new Error('Invalid PDF structure'));
      else if (loaded) onLoadSuccess({ numPages: Number(/pages=(\d+)/.exec(file)?.[1] ?? 1), pageRatio: () => Promise.resolve(1.5) });
      // eslint-disable-next-line react-hooks/exhaustive-deps
    }, [file]);
    return loaded ? <>{children}</> : null;
  },
  EnginePage({ pageNumber, width, onRendered }: { pageNumber: number; width: number; onRendered?: (page: number) => void }) {
    useEffect(() => {
      const finish = () => onRendered?.(pageNumber);
      if (drawingHeld.has(pageNumber)) drawingHeld.set(pageNumber, finish);
      else finish();
    }, [pageNumber, onRendered]);
    return <div className="pdf-page-surface" data-testid={`drawn-${pageNumber}`} data-width={width} />;
  },
}));

class FakeIntersectionObserver {
  static all: FakeIntersectionObserver[] = [];
  readonly targets = new Set<Element>();
  constructor(
    readonly callback: IntersectionObserverCallback,
    readonly options: IntersectionObserverInit,
  ) {
    FakeIntersectionObserver.all.push(this);
  }
  observe(target: Element) {
    this.targets.add(target);
  }
  unobserve(target: Element) {
    this.targets.delete(target);
  }
  disconnect() {
    this.targets.clear();
    FakeIntersectionObserver.all = FakeIntersectionObserver.all.filter((observer) => observer !== this);
  }
  takeRecords() {
    return [];
  }
  /** Reports the pages' wrappers entering (true) or leaving (false) this observer's area. */
  report(pages: Record<number, boolean>) {
    const entries = [...this.targets]
      .filter((target) => Number((target as HTMLElement).dataset.pageNumber) in pages)
      .map((target) => ({ target, isIntersecting: pages[Number((target as HTMLElement).dataset.pageNumber)] }) as unknown as IntersectionObserverEntry);
    act(() => this.callback(entries, this as unknown as IntersectionObserver));
  }
}

const currentPageObserver = () => FakeIntersectionObserver.all.find((observer) => observer.options.rootMargin === '0px 0px -60% 0px')!;
const drawObserver = () => FakeIntersectionObserver.all.find((observer) => observer.options.rootMargin !== '0px 0px -60% 0px')!;
const indicator = () => screen.getByText(/ \/ /);

beforeEach(() => {
  drawingHeld.clear();
  FakeIntersectionObserver.all = [];
  vi.stubGlobal('IntersectionObserver', FakeIntersectionObserver);
  vi.spyOn(HTMLElement.prototype, 'clientWidth', 'get').mockReturnValue(500);
});
afterEach(() => vi.unstubAllGlobals());

describe('viewer geometry', () => {
  it.each([
    [500, 1, 468],
    [500, 1.2, 562],
    [150, 1, 200],
    [232, 0.5, 100],
  ])('a pane %s px wide at zoom %s draws pages %s px wide', (pane, zoom, width) => {
    expect(pageWidthFor(pane, zoom)).toBe(width);
  });

  it.each([
    [[1, 2, 3], [], 1, [1]],
    [[1, 2, 3], [1], 1, [1, 2]],
    [[1, 2, 3], [1, 2, 3], 1, [1, 2, 3]],
    [[4, 5, 6], [], 5, [5]],
    [[4, 5, 6], [5], 5, [5, 4]],
    [[4, 5, 6], [4, 5], 5, [5, 4, 6]],
    [[8, 9], [], 3, [8]],
    [[], [], 1, []],
  ])('near pages %j with %j drawn, current page %s: draws %j', (near, drawn, current, pages) => {
    expect(pagesToDraw(new Set(near), new Set(drawn), current)).toEqual(pages);
  });

  it.each([
    [1.2000000001, 1.2],
    [0.30000000000000004, 0.5],
    [3.2, 3],
    [0.7, 0.7],
  ])('clampZoom(%s) = %s', (value, zoom) => {
    expect(clampZoom(value)).toBe(zoom);
  });
});

describe('PdfDocumentView', () => {
  it('reports the page count, draws pages near the view only and keeps wrappers for the rest', async () => {
    const onNumPagesChange = vi.fn();
    render(<PdfDocumentView file="qv-asset://localhost/a.pdf?pages=300" onNumPagesChange={onNumPagesChange} />);
    await waitFor(() => expect(indicator()).toHaveTextContent('1 / 300'));
    expect(onNumPagesChange).toHaveBeenCalledWith(300);
    expect(document.querySelectorAll('[data-page-number]')).toHaveLength(300);
    expect(await screen.findByTestId('drawn-1')).toHaveAttribute('data-width', '468');
    expect(screen.queryByTestId('drawn-2')).toBeNull();
    const wrapper = document.querySelector('[data-page-number="250"]') as HTMLElement;
    await waitFor(() => expect(wrapper.style.minHeight).toBe('702px'));

    drawObserver().report({ 1: false, 250: true, 251: true });
    expect(screen.queryByTestId('drawn-1')).toBeNull();
    expect(screen.getByTestId('drawn-250')).toBeInTheDocument();
    expect(screen.getByTestId('drawn-251')).toBeInTheDocument();
  });

  it('draws the page in view first and the pages around it one after another', async () => {
    drawingHeld.set(1, () => {});
    render(<PdfDocumentView file="qv-asset://localhost/a.pdf?pages=5" />);
    await waitFor(() => expect(indicator()).toHaveTextContent('1 / 5'));
    drawObserver().report({ 1: true, 2: true, 3: true });
    expect(screen.getByTestId('drawn-1')).toBeInTheDocument();
    expect(screen.queryByTestId('drawn-2')).toBeNull();
    expect(document.querySelector('[data-page-number="1"]')).not.toHaveAttribute('data-page-drawn');

    // Page 1 finishes: pages 2 and 3 follow (the stand-in draws them at once).
    act(() => drawingHeld.get(1)!());
    await waitFor(() => expect(screen.getByTestId('drawn-3')).toBeInTheDocument());
    expect(screen.getByTestId('drawn-2')).toBeInTheDocument();
  });

  it('shows the smallest page number in the upper part of the pane', async () => {
    render(<PdfDocumentView file="qv-asset://localhost/a.pdf?pages=5" />);
    await waitFor(() => expect(indicator()).toHaveTextContent('1 / 5'));
    currentPageObserver().report({ 1: true, 2: true });
    expect(indicator()).toHaveTextContent('1 / 5');
    currentPageObserver().report({ 1: false, 2: false, 3: true });
    expect(indicator()).toHaveTextContent('3 / 5');
    currentPageObserver().report({ 3: false });
    expect(indicator()).toHaveTextContent('3 / 5');
  });

  it('zooms in steps of 0.2 between 50% and 300%', async () => {
    const user = userEvent.setup();
    render(<PdfDocumentView file="qv-asset://localhost/a.pdf?pages=1" />);
    const zoomIn = screen.getByRole('button', { name: '확대' });
    const zoomOut = screen.getByRole('button', { name: '축소' });
    const fit = screen.getByRole('button', { name: '너비 맞춤' });
    expect(screen.getByText('100%')).toBeInTheDocument();
    expect(fit).toBeDisabled();

    const seen: string[] = [];
    while (!(zoomIn as HTMLButtonElement).disabled) {
      await user.click(zoomIn);
      seen.push(screen.getByText(/^\d+%$/).textContent!);
    }
    expect(seen).toEqual(['120%', '140%', '160%', '180%', '200%', '220%', '240%', '260%', '280%', '300%']);
    expect(await screen.findByTestId('drawn-1')).toHaveAttribute('data-width', String(468 * 3));

    await user.click(fit);
    seen.length = 0;
    while (!(zoomOut as HTMLButtonElement).disabled) {
      await user.click(zoomOut);
      seen.push(screen.getByText(/^\d+%$/).textContent!);
    }
    expect(seen).toEqual(['80%', '60%', '50%']);
    await user.click(zoomIn);
    expect(screen.getByText('70%')).toBeInTheDocument();
  });

  it('keeps the screen when the renderer itself throws', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    render(<PdfDocumentView file="qv-asset://localhost/throws.pdf" />);
    expect(await screen.findByText('원문 PDF를 불러오지 못했습니다.')).toBeInTheDocument();
    expect(screen.getByRole('button', { name: '확대' })).toBeInTheDocument();
  });

  it('shows the failure text for a file it cannot load, and starts over for a new file', async () => {
    const onNumPagesChange = vi.fn();
    const { rerender } = render(<PdfDocumentView file="qv-asset://localhost/broken.pdf" onNumPagesChange={onNumPagesChange} />);
    expect(await screen.findByText('원문 PDF를 불러오지 못했습니다.')).toBeInTheDocument();
    expect(indicator()).toHaveTextContent('– / –');
    expect(onNumPagesChange).not.toHaveBeenCalled();

    rerender(<PdfDocumentView file="qv-asset://localhost/slow.pdf" onNumPagesChange={onNumPagesChange} />);
    expect(screen.queryByText('원문 PDF를 불러오지 못했습니다.')).toBeNull();
    expect(await screen.findByText('원문을 불러오는 중…')).toBeInTheDocument();

    rerender(<PdfDocumentView file="qv-asset://localhost/b.pdf?pages=2" onNumPagesChange={onNumPagesChange} />);
    await waitFor(() => expect(indicator()).toHaveTextContent('1 / 2'));
    expect(onNumPagesChange).toHaveBeenCalledWith(2);
  });
});
