import { useCallback, useMemo, type ReactNode } from 'react';
import { AuthShell as AuthFrame, HStack, Spinner, SupportingText } from '@quorvantix/design-system';
import { BaseProvisionBanner } from '../base-provision/BaseProvisionBanner';
import { AccessDenied } from './AccessDenied';
import { resolveAuthRoute } from './auth-route';
import { BrowserSignInStep } from './BrowserSignInStep';
import { OnboardingEmbedHost } from './OnboardingEmbedHost';
import { SessionProvider, type AuthenticatedSession } from './session-context';
import { useAuthSession } from './use-auth-session';

/** The sign-in frame: every sign-in screen shows the provisioning progress in its banner slot. */
export function AuthShell({ children }: { children?: ReactNode }) {
  return <AuthFrame banner={<BaseProvisionBanner />}>{children}</AuthFrame>;
}

export function AuthGate({ children }: { children?: ReactNode }) {
  const auth = useAuthSession();
  const { signOut: signOutSession, updateDisplayName, refreshMeState, meState, phase } = auth;

  // Screens do not wait for sign-out; the gate has already returned to the sign-in card.
  const signOut = useCallback(() => {
    signOutSession().catch(() => {});
  }, [signOutSession]);

  const route = phase === 'signed-in' && meState !== null ? resolveAuthRoute(meState) : null;
  const organization = meState?.organization ?? null;
  const initialView = route?.kind === 'management' ? 'management' : 'redaction';
  const session = useMemo<AuthenticatedSession | null>(
    () =>
      meState !== null && organization !== null
        ? { meState, organization, initialView, signOut, updateDisplayName, refreshMeState }
        : null,
    [meState, organization, initialView, signOut, updateDisplayName, refreshMeState],
  );

  if (route?.kind === 'onboarding') {
    return <OnboardingEmbedHost onPoll={refreshMeState} onSignOut={signOut} />;
  }
  if ((route?.kind === 'management' || route?.kind === 'app') && session !== null) {
    return <SessionProvider value={session}>{children}</SessionProvider>;
  }

  let content: ReactNode;
  if (phase === 'restoring') {
    content = (
      <HStack gap={3} align="center" justify="center">
        <Spinner decorative />
        <SupportingText as="span">세션을 확인하는 중…</SupportingText>
      </HStack>
    );
  } else if (phase === 'offline' || route?.kind === 'access-denied') {
    content = (
      <AccessDenied
        reason={phase === 'offline' ? 'offline' : 'disabled'}
        pending={auth.pending}
        onRetry={() => void auth.retry()}
        onSignOut={signOut}
      />
    );
  } else {
    content = (
      <BrowserSignInStep
        signIn={auth.browserSignIn}
        onStart={() => void auth.startBrowserSignIn()}
        onCancel={() => void auth.cancelBrowserSignIn()}
      />
    );
  }
  return <AuthShell>{content}</AuthShell>;
}
