import { Banner, Button, Card, Heading, HStack, Spinner, SupportingText, VStack } from '@quorvantix/design-system';
import type { BrowserSignInState } from './browser-signin';

export interface BrowserSignInStepProps {
  signIn: BrowserSignInState;
  onStart: () => void;
  onCancel: () => void;
}

function leadText(status: BrowserSignInState['status']): string {
  if (status === 'completing') return '로그인을 마무리하는 중입니다…';
  if (status === 'waiting') return '브라우저에서 로그인을 완료하세요. 끝나면 자동으로 돌아옵니다.';
  return '시스템 브라우저에서 안전하게 로그인합니다.';
}

export function BrowserSignInStep({ signIn, onStart, onCancel }: BrowserSignInStepProps) {
  const { status, error } = signIn;
  const inFlight = status === 'waiting' || status === 'completing';
  return (
    <Card padding={6} style={{ width: '100%', maxWidth: 384 }}>
      <VStack gap={4} align="stretch">
        <VStack gap={2} align="stretch">
          <Heading level={3} ariaLevel={1} align="center">
            로그인
          </Heading>
          <SupportingText align="center">{leadText(status)}</SupportingText>
        </VStack>
        {error !== null && <Banner tone="error" title={error} />}
        {inFlight ? (
          <>
            <HStack gap={2} justify="center">
              <Spinner size="sm" decorative />
              <SupportingText as="span">{status === 'completing' ? '상태를 확인하는 중…' : '콜백을 기다리는 중…'}</SupportingText>
            </HStack>
            <Button variant="ghost" onClick={onCancel} disabled={status === 'completing'}>
              취소
            </Button>
          </>
        ) : (
          <Button variant="primary" onClick={onStart}>
            {status === 'error' ? '다시 시도' : '브라우저에서 로그인'}
          </Button>
        )}
      </VStack>
    </Card>
  );
}
