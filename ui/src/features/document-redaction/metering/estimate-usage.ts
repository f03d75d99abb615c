/** Units (pages) reserved for a text PDF; a missing or unusable page count counts as 1. */
export function estimateTextUnits(pageCount: number | null | undefined): number {
  if (typeof pageCount !== 'number' || !Number.isFinite(pageCount)) return 1;
  return Math.max(1, Math.floor(pageCount));
}
