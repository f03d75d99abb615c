import { useEffect, useRef, useState } from 'react';
import { onWebviewFileDrop } from '../../../ipc/webview-drag-drop';

/** The first path that names a PDF, as the open dialog's filter would allow. */
export function firstPdfPath(paths: readonly string[]): string | null {
  return paths.find((path) => path.toLowerCase().endsWith('.pdf')) ?? null;
}

/** Native file drops while the caller is mounted; a drop without a PDF is ignored. */
export function usePdfFileDrop(onDropPdf: (path: string) => void): { isDraggingFile: boolean } {
  const [isDraggingFile, setDragging] = useState(false);
  const onDrop = useRef(onDropPdf);
  onDrop.current = onDropPdf;

  useEffect(() => {
    let active = true;
    let stop: (() => void) | null = null;
    onWebviewFileDrop((event) => {
      if (!active) return;
      if (event.type === 'hover') {
        setDragging(true);
        return;
      }
      setDragging(false);
      if (event.type === 'drop') {
        const path = firstPdfPath(event.paths);
        if (path !== null) onDrop.current(path);
      }
    }).then(
      (unlisten) => {
        // Unmounted before the subscription was set up: end it at once.
        if (active) stop = unlisten;
        else unlisten();
      },
      () => {
        // Drops stay unavailable; the "PDF 선택" button still works.
      },
    );
    return () => {
      active = false;
      stop?.();
    };
  }, []);

  return { isDraggingFile };
}
