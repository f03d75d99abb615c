import { useEffect, useRef } from 'react';
import { Button, SupportingText } from '@quorvantix/design-system';
import { useEmbedViewport } from '../content-embed/use-embed-viewport';

export const ONBOARDING_PATH = '/onboarding';
export const POLL_INTERVAL_MS = 3000;

export interface OnboardingEmbedHostProps {
  onPoll: () => Promise<void>;
  onSignOut: () => void;
}

export function OnboardingEmbedHost({ onPoll, onSignOut }: OnboardingEmbedHostProps) {
  const anchor = useRef<HTMLDivElement>(null);
  useEmbedViewport(anchor, ONBOARDING_PATH);

  // The web app has no IPC access and cannot say when onboarding is done, hence the poll.
  useEffect(() => {
    const timer = setInterval(() => {
      void onPoll();
    }, POLL_INTERVAL_MS);
    return () => clearInterval(timer);
  }, [onPoll]);

  return (
    <div style={{ display: 'flex', flexDirection: 'column', height: '100svh', background: 'var(--color-background-body)' }}>
      <div
        ref={anchor}
        style={{
          flex: 1,
          minHeight: 0,
          display: 'flex',
          alignItems: 'center',
          justifyContent: 'center',
          padding: 'var(--spacing-6)',
        }}
      >
        <SupportingText align="center">작업공간 설정 화면을 이 영역에 표시합니다.</SupportingText>
      </div>
      <div
        style={{
          display: 'flex',
          alignItems: 'center',
          justifyContent: 'center',
          padding: 'var(--spacing-2)',
          borderTop: '1px solid var(--color-border)',
        }}
      >
        <Button type="button" variant="ghost" size="sm" onClick={onSignOut}>
          다른 계정으로 로그인
        </Button>
      </div>
    </div>
  );
}
