const PDF_EXTENSION = /\.pdf$/i;

/**
 * Default file name of a Markdown export: the PDF's name without its last ".pdf"
 * (any letter case), followed by "-비식별화.md". Other dots stay.
 */
export function deriveExportName(fileName: string): string {
  const stem = fileName.trim().replace(PDF_EXTENSION, '').trim();
  return stem === '' ? '비식별화.md' : `${stem}-비식별화.md`;
}

/**
 * Default path of a Markdown export: the export name in the folder of the PDF under review,
 * so the save dialog opens beside the source. Without a folder in the PDF's path the bare
 * name goes, and the shell picks the folder (the user's documents folder).
 */
export function deriveExportPath(pdfPath: string | null): string {
  const path = pdfPath ?? '';
  const cut = Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\'));
  return path.slice(0, cut + 1) + deriveExportName(path.slice(cut + 1));
}
