import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import { renderThemeCss } from '../../scripts/build-theme.mjs';
import { quorvantixTheme } from './index';

describe('quorvantixTheme', () => {
  const tokens = quorvantixTheme.tokens;

  it('holds the 173 brand tokens by family', () => {
    const count = (prefix: RegExp) => Object.keys(tokens).filter((name) => prefix.test(name)).length;
    expect(Object.keys(tokens)).toHaveLength(173);
    expect(count(/^--font-size-/)).toBe(12);
    expect(count(/^--text-/)).toBe(42);
    expect(count(/^--duration-/)).toBe(9);
    expect(count(/^--font-family-/)).toBe(3);
    expect(count(/^--color-syntax-/)).toBe(14);
    expect(count(/^--color-(background|border|icon|text)-(red|orange|yellow|green|teal|cyan|blue|purple|pink|gray)$/)).toBe(40);
    expect(count(/^--color-/)).toBe(38 + 40 + 14);
    expect(count(/^--radius-/)).toBe(7);
    expect(count(/^--shadow-/)).toBe(8);
  });

  it.each([
    ['--color-accent', '#00d4a4'],
    ['--color-text-accent', '#00b48a'],
    ['--color-text-secondary', '#5a5a5c'],
    ['--color-success', 'light-dark(#007004, #9fe59b)'],
    ['--color-tint-hover', 'light-dark(black, white)'],
    ['--color-background-gray', 'light-dark(#e5e5e5, var(--color-neutral))'],
    ['--color-text-gray', '#262626'],
    ['--font-size-sm', '0.8125rem'],
    ['--text-heading-3-size', 'var(--font-size-2xl)'],
    ['--text-heading-6-leading', '1.4545'],
    ['--text-label-weight', '500'],
    ['--duration-slow-max', '935ms'],
    ['--radius-element', '8px'],
    ['--shadow-inset-error', 'inset 0px 0px 0px 2px #e33f4a4D'],
  ])('%s is %s', (name, value) => {
    expect(tokens[name]).toBe(value);
  });

  it('names the self-hosted faces first', () => {
    expect(tokens['--font-family-body']).toMatch(/^"Pretendard Variable", Pretendard,/);
    expect(tokens['--font-family-heading']).toBe(tokens['--font-family-body']);
    expect(tokens['--font-family-code']).toMatch(/^"Geist Mono Variable", "SF Mono",/);
  });

  it('ships CSS that is up to date with the token table (run npm run build:theme)', () => {
    const built = readFileSync(join(__dirname, 'built', 'quorvantix.css'), 'utf8');
    expect(built).toBe(renderThemeCss(quorvantixTheme as { name: string; tokens: Record<string, string> }));
    expect(built).toContain('[data-qv-mode="light"] {\n  color-scheme: light;');
  });
});
