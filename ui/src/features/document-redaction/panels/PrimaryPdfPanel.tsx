import { PdfPreviewCard, type PdfPreviewCardProps } from './PdfPreviewCard';

export type PrimaryPdfPanelProps = Omit<PdfPreviewCardProps, 'hideActions' | 'style'>;

/** The review stage's left panel: the PDF card over the full height, every action shown. */
export function PrimaryPdfPanel(props: PrimaryPdfPanelProps) {
  return (
    <section className="primary-pdf-panel">
      <PdfPreviewCard {...props} style={{ flex: 1, minHeight: 0 }} />
    </section>
  );
}
