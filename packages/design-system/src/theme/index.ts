import built from './quorvantix.tokens.json';

export interface BrandTheme {
  name: string;
  /** CSS custom property name -> value (pairs use light-dark()). */
  tokens: Readonly<Record<string, string>>;
}

/** The brand theme; its CSS is pre-built into theme/built/quorvantix.css. */
export const quorvantixTheme: BrandTheme = built;
