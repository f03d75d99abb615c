// Shared set-up of the promotion and export tests: a toast host, a recorded embed
// navigation and a clean toast list between tests.
import { act, waitFor } from '@testing-library/react';
import type { ReactNode } from 'react';
import { expect, vi } from 'vitest';
import { toast } from 'sonner';
import { Toaster } from '../../../components/ui/toaster';
import { ContentEmbedNavProvider, type ContentEmbedNav } from '../../content-embed/embed-nav';

export function createNavRecorder() {
  const open = vi.fn<ContentEmbedNav['open']>();
  return { nav: { open } satisfies ContentEmbedNav, open };
}

export function withShell(nav: ContentEmbedNav) {
  return function Shell({ children }: { children?: ReactNode }) {
    return (
      <ContentEmbedNavProvider value={nav}>
        {children}
        <Toaster />
      </ContentEmbedNavProvider>
    );
  };
}

/** Dismisses every toast and waits until none is left, so that no timer outlives the test. */
export async function clearToasts() {
  act(() => {
    toast.dismiss();
  });
  await waitFor(() => expect(document.querySelector('[data-sonner-toast]')).toBeNull());
}

/** The title and description of every toast on screen. */
export function toastTexts(): string[] {
  return [...document.querySelectorAll('[data-sonner-toast]')].map((node) =>
    [node.querySelector('[data-title]')?.textContent, node.querySelector('[data-description]')?.textContent]
      .filter(Boolean)
      .join(' | '),
  );
}
