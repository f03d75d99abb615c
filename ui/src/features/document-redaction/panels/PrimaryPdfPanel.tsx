import { memo } from 'react';
import { PdfPreviewCard, type PdfPreviewCardProps } from './PdfPreviewCard';

const CARD_STYLE = { flex: 1, minHeight: 0 };

export type PrimaryPdfPanelProps = Omit<PdfPreviewCardProps, 'hideActions' | 'style'>;

/**
 * The review stage's left panel: the PDF card over the full height, every action shown.
 * Drawn again only when its own props change, not on every edit or candidate change.
 */
export const PrimaryPdfPanel = memo(function PrimaryPdfPanel(props: PrimaryPdfPanelProps) {
  return (
    <section className="primary-pdf-panel">
      <PdfPreviewCard {...props} style={CARD_STYLE} />
    </section>
  );
});
