import { useState, type ReactNode } from 'react';
import { PortalContainerContext } from './components/portal-container';
import { quorvantixTheme, type BrandTheme } from './theme';

export interface ThemeProps {
  theme: BrandTheme;
  mode: 'light' | 'dark';
  children?: ReactNode;
}

/** Marks its subtree with a theme; adds no box of its own. Overlays inside it portal back into it. */
export function Theme({ theme, mode, children }: ThemeProps) {
  const [element, setElement] = useState<HTMLElement | null>(null);
  return (
    <div ref={setElement} data-qv-theme={theme.name} data-qv-mode={mode} style={{ display: 'contents' }}>
      <PortalContainerContext.Provider value={element}>{children}</PortalContainerContext.Provider>
    </div>
  );
}

/** The app's theme: always light, since the brand has no dark palette. */
export function AppThemeProvider({ children }: { children?: ReactNode }) {
  return (
    <Theme theme={quorvantixTheme} mode="light">
      {children}
    </Theme>
  );
}
