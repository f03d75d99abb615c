import { useEffect } from 'react';
import { loadPdfRenderer } from '../lib/pdf-renderer';

/** The document screen's area. Warms up the PDF renderer it will need. */
export function DocumentArea() {
  useEffect(() => {
    loadPdfRenderer().catch(() => {
      // The viewer reports its own load failure when it renders.
    });
  }, []);
  return <div className="qv-document-area" data-testid="document-area" />;
}
