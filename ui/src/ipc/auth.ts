import type { MeStateResponse, MeStateUser, MembersListResponse } from '@quorvantix/shared';
import { invoke, listen } from './core';

export const BROWSER_SIGNIN_COMPLETE_EVENT = 'auth:browser-signin-complete';
export const BROWSER_SIGNIN_ERROR_EVENT = 'auth:browser-signin-error';

export async function startBrowserSignIn(): Promise<void> {
  await invoke<null>('auth_start_browser_signin');
}

export async function clearPendingSignIn(): Promise<void> {
  await invoke<null>('auth_cancel_browser_signin');
}

export function restoreSession(): Promise<boolean> {
  return invoke<boolean>('auth_restore_session');
}

export async function signOut(): Promise<void> {
  await invoke<null>('auth_sign_out');
}

export function fetchMeState(): Promise<MeStateResponse> {
  return invoke<MeStateResponse>('auth_me_state');
}

export function updateDisplayName(displayName: string): Promise<MeStateUser> {
  return invoke<MeStateUser>('auth_update_display_name', { displayName });
}

export function listMembers(): Promise<MembersListResponse> {
  return invoke<MembersListResponse>('auth_list_members');
}

export function createInvitation(email: string): Promise<MembersListResponse> {
  return invoke<MembersListResponse>('auth_create_invitation', { email });
}

export function cancelInvitation(invitationId: string): Promise<MembersListResponse> {
  return invoke<MembersListResponse>('auth_cancel_invitation', { invitationId });
}

export function onBrowserSignInComplete(handler: () => void): Promise<() => void> {
  return listen<null>(BROWSER_SIGNIN_COMPLETE_EVENT, () => handler());
}

export function onBrowserSignInError(handler: (payload: unknown) => void): Promise<() => void> {
  return listen<unknown>(BROWSER_SIGNIN_ERROR_EVENT, handler);
}
