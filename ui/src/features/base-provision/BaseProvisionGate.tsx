import type { ReactNode } from 'react';
import { RotateCw } from 'lucide-react';
import { Button, Card, Heading, HStack, ProgressBar, Spinner, SupportingText, Text, VStack } from '@quorvantix/design-system';
import type { BaseProvisionStatus } from '../../ipc/base-provision';
import { classifyBaseFailure, FAILURE_COPY } from './failure';
import { IndeterminateBar } from './IndeterminateBar';
import { downloadAmountText, downloadPercent, isProvisioning, phaseLabel } from './progress';
import { useBaseProvision } from './use-base-provision';

function GateShell({ children }: { children: ReactNode }) {
  return (
    <div
      style={{
        flex: 1,
        minHeight: '100svh',
        display: 'flex',
        alignItems: 'center',
        justifyContent: 'center',
        padding: 'var(--spacing-6)',
        background: 'var(--color-background-body)',
        boxSizing: 'border-box',
      }}
    >
      <Card padding={6} style={{ width: '100%', maxWidth: 448 }}>
        {children}
      </Card>
    </div>
  );
}

function BaseProvisionProgress({ status }: { status: BaseProvisionStatus }) {
  const percent = downloadPercent(status);
  const amount = downloadAmountText(status);
  return (
    <VStack gap={4} align="stretch">
      <HStack gap={2}>
        <Spinner size="sm" decorative />
        <Heading level={4} ariaLevel={2}>
          처리 엔진을 준비하는 중…
        </Heading>
      </HStack>
      <VStack gap={1} align="stretch">
        <SupportingText>
          문서를 기기 안에서 안전하게 비식별화하기 위한 처리 엔진을 내려받고 있어요. 처음 한 번만 준비하면 다음부터는 바로 시작할 수 있어요.
        </SupportingText>
        <SupportingText>처음 한 번만 · 약 0.85GB 다운로드 · 저장 공간 약 1.7GB 필요 · Wi-Fi 권장</SupportingText>
      </VStack>
      {percent !== null ? (
        <ProgressBar value={percent} label="처리 엔진 다운로드 진행" />
      ) : (
        <IndeterminateBar label="처리 엔진 준비 진행 중" />
      )}
      <HStack justify="between">
        <SupportingText as="span">{phaseLabel(status)}</SupportingText>
        {amount !== null && <SupportingText as="span">{amount}</SupportingText>}
      </HStack>
    </VStack>
  );
}

function BaseProvisionError({
  status,
  onRetry,
}: {
  status: Extract<BaseProvisionStatus, { phase: 'failed' }>;
  onRetry: () => void;
}) {
  const copy = FAILURE_COPY[classifyBaseFailure(status.code)];
  const Icon = copy.icon;
  return (
    <VStack gap={4} align="stretch">
      <HStack gap={2}>
        <Icon size={20} color="var(--color-icon-red)" aria-hidden />
        <Heading level={4} ariaLevel={2}>
          {copy.title}
        </Heading>
      </HStack>
      <VStack gap={1} align="stretch">
        {status.message !== '' && <Text weight="medium">{status.message}</Text>}
        <SupportingText>{copy.guidance}</SupportingText>
      </VStack>
      {status.retryable ? (
        <Button variant="primary" icon={<RotateCw size={16} aria-hidden />} onClick={onRetry}>
          다시 시도
        </Button>
      ) : (
        <SupportingText>문제가 계속되면 고객지원에 문의해 주세요.</SupportingText>
      )}
    </VStack>
  );
}

/** Replaces its children while the processing engine is being prepared or failed to be. */
export function BaseProvisionGate({ children }: { children?: ReactNode }) {
  const { status, retry } = useBaseProvision();
  if (isProvisioning(status)) {
    return (
      <GateShell>
        <BaseProvisionProgress status={status} />
      </GateShell>
    );
  }
  if (status.phase === 'failed') {
    return (
      <GateShell>
        <BaseProvisionError status={status} onRetry={() => void retry()} />
      </GateShell>
    );
  }
  // Idle never blocks: a status that stays idle (planning failed) must not hide the workspace.
  return <>{children}</>;
}
