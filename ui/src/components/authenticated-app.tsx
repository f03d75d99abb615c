import { useCallback, useEffect, useMemo, useState, type ReactNode } from 'react';
import { AppShell } from '@quorvantix/design-system';
import { AccountNameDialog } from '../features/auth/AccountNameDialog';
import { ManagementHome } from '../features/auth/ManagementHome';
import { MemberList } from '../features/auth/MemberList';
import { isEmbedNavKey, useSession, type EmbedNavKey, type ShellView } from '../features/auth/session-context';
import { BaseProvisionGate } from '../features/base-provision';
import { ContentEmbedHost, ContentEmbedNavProvider, EMBED_NAV_PATHS } from '../features/content-embed';
import { DocumentRedaction } from '../features/document-redaction/DocumentRedaction';
import { useRecoverPendingReservations } from '../features/document-redaction/metering/use-recover-reservations';
import { useLeaveGuard } from '../features/leave-guard';
import { AppSidebar } from './app-sidebar';

/** The body for a view; only the current view's body is mounted. */
export function renderView(view: ShellView, setView: (view: ShellView) => void, embedPath: string): ReactNode {
  if (isEmbedNavKey(view)) {
    // Kept mounted across web-app items so that only the embed's path changes.
    return <ContentEmbedHost path={embedPath} />;
  }
  switch (view) {
    case 'management':
      return <ManagementHome onOpenMembers={() => setView('members')} />;
    case 'members':
      return <MemberList onBack={() => setView('management')} />;
    default:
      return (
        <BaseProvisionGate>
          <DocumentRedaction />
        </BaseProvisionGate>
      );
  }
}

export function AuthenticatedApp() {
  const session = useSession();
  useRecoverPendingReservations();
  const { leave } = useLeaveGuard();
  const [view, setView] = useState<ShellView>(session.initialView);
  const [embedPath, setEmbedPath] = useState<string>(EMBED_NAV_PATHS['content-write']);
  const [editingName, setEditingName] = useState(false);

  // The management home draws the account state the session holds; usage changes while the
  // user works elsewhere (every processed document), so it is read again each time the
  // home is shown, and the home shows the new figures when the reply arrives.
  const { refreshMeState } = session;
  useEffect(() => {
    if (view === 'management') void refreshMeState();
  }, [view, refreshMeState]);

  // Another view unmounts the document screen with its review: that asks first.
  const navigate = useCallback(
    (next: ShellView) => {
      if (next !== view) leave(() => setView(next));
    },
    [leave, view],
  );
  const openEmbed = useCallback(
    (navKey: EmbedNavKey, path: string, options?: { leaveConfirmed?: boolean }) => {
      const go = () => {
        setEmbedPath(path);
        setView(navKey);
      };
      if (options?.leaveConfirmed) go();
      else leave(go);
    },
    [leave],
  );
  const openEmbedNav = useCallback((navKey: EmbedNavKey) => openEmbed(navKey, EMBED_NAV_PATHS[navKey]), [openEmbed]);
  // Signing out unmounts the review as well, so it asks like any other way out.
  const { signOut } = session;
  const sidebarSession = useMemo(() => ({ ...session, signOut: () => leave(signOut) }), [session, signOut, leave]);
  const embedNav = useMemo(() => ({ open: openEmbed }), [openEmbed]);

  return (
    <ContentEmbedNavProvider value={embedNav}>
      <AppShell
        fillHeight
        contentPadding={false}
        variant="section"
        sideNav={
          <AppSidebar
            session={sidebarSession}
            view={view}
            onNavigate={navigate}
            onOpenEmbed={openEmbedNav}
            onEditName={() => setEditingName(true)}
          />
        }
      >
        {renderView(view, navigate, embedPath)}
      </AppShell>
      {editingName && (
        <AccountNameDialog
          initialName={session.meState.user.displayName ?? ''}
          onConfirm={async (name) => {
            await session.updateDisplayName(name);
            setEditingName(false);
          }}
          onCancel={() => setEditingName(false)}
        />
      )}
    </ContentEmbedNavProvider>
  );
}
