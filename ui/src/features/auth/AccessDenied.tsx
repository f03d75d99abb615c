import { Button, Card, Heading, SupportingText, VStack } from '@quorvantix/design-system';

export type AccessDeniedReason = 'disabled' | 'offline';

export const REASON_COPY: Readonly<Record<AccessDeniedReason, { title: string; description: string }>> = {
  disabled: {
    title: '사용 중지된 조직입니다',
    description: '이 조직은 현재 사용 중지되었습니다. 계속 이용하려면 운영자에게 문의하세요.',
  },
  offline: {
    title: '연결을 확인할 수 없습니다',
    description:
      '오프라인이거나 서버에 연결할 수 없어 사용 상태를 확인하지 못했습니다. 인터넷 연결을 확인한 뒤 다시 시도하세요.',
  },
};

export interface AccessDeniedProps {
  reason: AccessDeniedReason;
  pending: boolean;
  onRetry: () => void;
  onSignOut: () => void;
}

export function AccessDenied({ reason, pending, onRetry, onSignOut }: AccessDeniedProps) {
  const copy = REASON_COPY[reason];
  return (
    <Card padding={6} style={{ width: '100%', maxWidth: 384 }}>
      <VStack gap={4} align="stretch">
        <Heading level={3} ariaLevel={1}>
          {copy.title}
        </Heading>
        <SupportingText>{copy.description}</SupportingText>
        <SupportingText>상태가 바뀌었다면 다시 시도를 눌러 확인하세요.</SupportingText>
        <VStack gap={2} align="stretch">
          <Button variant="primary" loading={pending} onClick={onRetry}>
            다시 시도
          </Button>
          <Button variant="ghost" disabled={pending} onClick={onSignOut}>
            로그아웃
          </Button>
        </VStack>
      </VStack>
    </Card>
  );
}
