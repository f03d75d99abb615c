import type { ComponentProps } from 'react';
import { Toaster as SonnerToaster } from 'sonner';

export type ToasterProps = ComponentProps<typeof SonnerToaster>;

/** The app's toast host; the surfaces take the theme's colours from the app stylesheet. */
export function Toaster(props: ToasterProps) {
  return <SonnerToaster theme="light" {...props} />;
}
