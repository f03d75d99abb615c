import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { act, render, screen, waitFor } from '@testing-library/react';
import { toast } from 'sonner';
import { afterEach, describe, expect, it } from 'vitest';
import { Toaster } from './toaster';

// The app's own rules, without the imports of fonts and theme (jsdom cannot load them).
const appRules = readFileSync(join(__dirname, '..', '..', 'styles', 'app.css'), 'utf8').replace(/^@import .*$/gm, '');

let appSheet: HTMLStyleElement | null = null;

afterEach(async () => {
  act(() => {
    toast.dismiss();
  });
  // Let the dismissed toast leave while the page still exists.
  await waitFor(() => expect(document.querySelector('[data-sonner-toast]')).toBeNull());
  appSheet?.remove();
  appSheet = null;
});

describe('Toaster', () => {
  it('paints toast surfaces with the theme tokens, over the toast library style that the page adds later', async () => {
    // In the page the bundle's stylesheet comes first and the toast library appends its own
    // style element at run time, so the app's rule must win on specificity, not order.
    const libraryStyles = [...document.head.querySelectorAll('style')];
    appSheet = document.createElement('style');
    appSheet.textContent = appRules;
    document.head.append(appSheet, ...libraryStyles);

    render(<Toaster richColors position="bottom-right" />);
    act(() => {
      toast('알림');
    });
    await screen.findByText('알림');
    const host = document.querySelector('[data-sonner-toaster]') as HTMLElement;
    const style = getComputedStyle(host);
    expect(style.getPropertyValue('--normal-bg').trim()).toBe('var(--color-background-popover)');
    expect(style.getPropertyValue('--normal-text').trim()).toBe('var(--color-text-primary)');
    expect(style.getPropertyValue('--normal-border').trim()).toBe('var(--color-border)');
    expect(host).toHaveAttribute('data-sonner-theme', 'light');
  });
});
