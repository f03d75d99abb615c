import { createContext, useContext, type ReactNode } from 'react';
import type { MeStateOrganization, MeStateResponse } from '@quorvantix/shared';

/** Side-bar views that show the web app in the embed. */
export type EmbedNavKey = 'content-write' | 'archive' | 'contents' | 'profile';

export type ShellView = 'management' | 'members' | 'redaction' | EmbedNavKey;

const EMBED_NAV_KEYS: ReadonlySet<string> = new Set<EmbedNavKey>(['content-write', 'archive', 'contents', 'profile']);

export function isEmbedNavKey(view: string): view is EmbedNavKey {
  return EMBED_NAV_KEYS.has(view);
}

export interface AuthenticatedSession {
  meState: MeStateResponse;
  organization: MeStateOrganization;
  initialView: ShellView;
  signOut: () => void;
  updateDisplayName: (displayName: string) => Promise<void>;
  /** Reads the account state again; a failure is only logged and keeps the last one. */
  refreshMeState: () => Promise<void>;
}

export const SessionContext = createContext<AuthenticatedSession | null>(null);

export function SessionProvider({ value, children }: { value: AuthenticatedSession; children?: ReactNode }) {
  return <SessionContext.Provider value={value}>{children}</SessionContext.Provider>;
}

export function useSession(): AuthenticatedSession {
  const session = useContext(SessionContext);
  if (session === null) throw new Error('useSession은 SessionProvider 안에서만 사용할 수 있습니다');
  return session;
}
