import { createContext, useContext, type ReactNode } from 'react';
import { ARCHIVE_PATH, CONTENT_FLOW_PATH, CONTENTS_PATH, PROFILE_PATH } from '../../ipc/web-handoff';
import type { EmbedNavKey } from '../auth/session-context';

export const EMBED_NAV_PATHS: Readonly<Record<EmbedNavKey, string>> = {
  'content-write': CONTENT_FLOW_PATH,
  archive: ARCHIVE_PATH,
  contents: CONTENTS_PATH,
  profile: PROFILE_PATH,
};

export interface ContentEmbedNav {
  /**
   * Shows the web app at `path` while the side-bar item `navKey` is marked active. Leaving a
   * review asks first, unless the caller has asked already (`leaveConfirmed`).
   */
  open(navKey: EmbedNavKey, path: string, options?: { leaveConfirmed?: boolean }): void;
}

export const ContentEmbedNavContext = createContext<ContentEmbedNav | null>(null);

export function ContentEmbedNavProvider({ value, children }: { value: ContentEmbedNav; children?: ReactNode }) {
  return <ContentEmbedNavContext.Provider value={value}>{children}</ContentEmbedNavContext.Provider>;
}

export function useContentEmbedNav(): ContentEmbedNav {
  const nav = useContext(ContentEmbedNavContext);
  if (nav === null) throw new Error('useContentEmbedNav은 ContentEmbedNavProvider 안에서만 사용할 수 있습니다');
  return nav;
}
