// The resizable side navigation stores its width as JSON under this prefix plus
// its save name; 0 is written while it is collapsed.
export const SIDE_NAV_WIDTH_KEY_PREFIX = 'qv-sidenav-width:';

export function sideNavWidthStorageKey(autoSaveId: string): string {
  return `${SIDE_NAV_WIDTH_KEY_PREFIX}${autoSaveId}`;
}

function defaultStorage(): Storage | null {
  try {
    return typeof window === 'undefined' ? null : window.localStorage;
  } catch {
    return null;
  }
}

/** Whether the side bar was collapsed when the page was last left; expanded on any doubt. */
export function persistedSideNavCollapsed(
  autoSaveId: string,
  storage: Pick<Storage, 'getItem'> | null | undefined = defaultStorage(),
): boolean {
  if (!storage) return false;
  try {
    const raw = storage.getItem(sideNavWidthStorageKey(autoSaveId));
    if (raw === null) return false;
    return JSON.parse(raw) === 0;
  } catch {
    return false;
  }
}
