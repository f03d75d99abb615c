import { useRef } from 'react';
import { SupportingText } from '@quorvantix/design-system';
import { useEmbedViewport } from './use-embed-viewport';

/** Placeholder the child web view is laid over; its text shows only where no web view covers it. */
export function ContentEmbedHost({ path }: { path: string }) {
  const anchor = useRef<HTMLDivElement>(null);
  useEmbedViewport(anchor, path);
  return (
    <div
      ref={anchor}
      style={{
        width: '100%',
        height: '100svh',
        background: 'var(--color-background-body)',
        display: 'flex',
        alignItems: 'center',
        justifyContent: 'center',
        padding: 'var(--spacing-6)',
        boxSizing: 'border-box',
      }}
    >
      <SupportingText align="center">콘텐츠 화면을 이 영역에 표시합니다.</SupportingText>
    </div>
  );
}
