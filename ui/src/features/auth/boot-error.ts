/** True for the shell's "offline" rejection: an object whose `code` is "NETWORK_FAILED". */
export function isOfflineError(error: unknown): boolean {
  return (
    typeof error === 'object' &&
    error !== null &&
    'code' in error &&
    (error as { code: unknown }).code === 'NETWORK_FAILED'
  );
}
