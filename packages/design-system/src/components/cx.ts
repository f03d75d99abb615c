/** Joins class names, dropping empty ones. */
export function cx(...parts: Array<string | false | null | undefined>): string {
  return parts.filter(Boolean).join(' ');
}

/** The kit's 4 px spacing scale as a CSS value: 1.5 -> var(--spacing-1-5). */
export type SpaceStep = 0 | 0.5 | 1 | 1.5 | 2 | 3 | 4 | 5 | 6 | 7 | 8 | 9 | 10 | 11 | 12;

export function space(step: SpaceStep): string {
  return `var(--spacing-${String(step).replace('.', '-')})`;
}
