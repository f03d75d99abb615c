/** Writes text to the system clipboard; rejects when the clipboard refuses. */
export async function writeTextToClipboard(text: string): Promise<void> {
  if (typeof navigator === 'undefined' || !navigator.clipboard) {
    throw new Error('clipboard is not available');
  }
  await navigator.clipboard.writeText(text);
}
