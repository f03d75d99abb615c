import { useState } from 'react';
import {
  Heading,
  NavFooter,
  NavTree,
  SideNav,
  TeamSwitcher,
  WordmarkMark,
  persistedSideNavCollapsed,
  type NavAvailability,
  type NavItemDef,
} from '@quorvantix/design-system';
import { canManageOrg, orgSwitcherSubtitle } from '@quorvantix/shared';
import type { AuthenticatedSession, EmbedNavKey, ShellView } from '../features/auth/session-context';

export const SIDEBAR_SAVE_ID = 'app-sidebar-width';
export const SIDEBAR_DEFAULT_WIDTH = 300;
export const SIDEBAR_MIN_WIDTH = 220;
export const SIDEBAR_MAX_WIDTH = 420;

export interface AppSidebarProps {
  session: AuthenticatedSession;
  view: ShellView;
  onNavigate(view: ShellView): void;
  onOpenEmbed(navKey: EmbedNavKey): void;
  onEditName(): void;
}

/** How each side-bar item behaves for the current view. */
export function resolveNavItem(
  item: Pick<NavItemDef, 'key'>,
  view: ShellView,
  onNavigate: (view: ShellView) => void,
  onOpenEmbed: (navKey: EmbedNavKey) => void,
): NavAvailability {
  if (item.key === 'redaction') {
    return { kind: 'active', isSelected: view === 'redaction', onClick: () => onNavigate('redaction') };
  }
  const navKey: EmbedNavKey = item.key;
  return { kind: 'active', isSelected: view === navKey, onClick: () => onOpenEmbed(navKey) };
}

export function AppSidebar({ session, view, onNavigate, onOpenEmbed, onEditName }: AppSidebarProps) {
  const { organization, meState } = session;
  const [startCollapsed] = useState(() => persistedSideNavCollapsed(SIDEBAR_SAVE_ID));
  return (
    <SideNav
      collapsible
      defaultCollapsed={startCollapsed}
      resizable={{
        defaultWidth: SIDEBAR_DEFAULT_WIDTH,
        minWidth: SIDEBAR_MIN_WIDTH,
        maxWidth: SIDEBAR_MAX_WIDTH,
        autoSaveId: SIDEBAR_SAVE_ID,
      }}
      header={
        <>
          <WordmarkMark size={24} />
          <Heading level={5} ariaLevel={2} className="qv-sidenav__heading">
            Quorvantix
          </Heading>
        </>
      }
      topContent={
        <TeamSwitcher
          orgName={organization.name}
          subtitle={orgSwitcherSubtitle(organization)}
          isOwner={canManageOrg(organization.role)}
          email={meState.user.email}
          displayName={meState.user.displayName}
          onManage={() => onNavigate('management')}
          onEditName={onEditName}
          onSignOut={session.signOut}
        />
      }
      footer={<NavFooter />}
    >
      <NavTree resolve={(item) => resolveNavItem(item, view, onNavigate, onOpenEmbed)} />
    </SideNav>
  );
}
