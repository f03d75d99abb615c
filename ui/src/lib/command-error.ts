/**
 * Text for a command rejection: an AppError object gives its message, a framework
 * rejection (a plain string) gives itself, anything else its default text form.
 */
export function errorToMessage(error: unknown): string {
  if (typeof error === 'object' && error !== null && 'message' in error) {
    return String((error as { message: unknown }).message);
  }
  return String(error);
}
