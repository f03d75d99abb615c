import { createContext, useContext } from 'react';

/**
 * The themed element that overlays portal into, so that popovers, dialogs and
 * tooltips keep the theme's tokens and fixed colour mode outside their parent.
 */
export const PortalContainerContext = createContext<HTMLElement | null>(null);

export function usePortalContainer(): HTMLElement | undefined {
  return useContext(PortalContainerContext) ?? undefined;
}
