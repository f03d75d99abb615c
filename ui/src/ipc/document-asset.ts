import { convertFileSrc } from './core';

/** The URL under which the web view may fetch a local PDF (only PDFs under the home folder are served). */
export function toDocumentAssetUrl(path: string): string {
  return convertFileSrc(path);
}
