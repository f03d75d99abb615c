const PDF_EXTENSION = /\.pdf$/i;

/**
 * Default file name of a Markdown export: the PDF's name without its last ".pdf"
 * (any letter case), followed by "-비식별화.md". Other dots stay.
 */
export function deriveExportName(fileName: string): string {
  const stem = fileName.trim().replace(PDF_EXTENSION, '').trim();
  return stem === '' ? '비식별화.md' : `${stem}-비식별화.md`;
}
