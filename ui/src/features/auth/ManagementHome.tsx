import { useState, type ReactNode } from 'react';
import {
  Badge,
  Button,
  Card,
  Divider,
  Heading,
  HStack,
  PageHeader,
  PageScaffold,
  ProgressBar,
  SupportingText,
  Text,
  VStack,
} from '@quorvantix/design-system';
import { formatSeatUsage, periodRow, STATUS_LABEL, USAGE_AXES, usageRowView, type UsageRowView } from '@quorvantix/shared';
import { BankTransferGuideDialog } from '../billing/BankTransferGuideDialog';
import { formatDate } from '../billing/format-date';
import { useSession } from './session-context';

function StatCard({ caption, children }: { caption: string; children: ReactNode }) {
  return (
    <Card padding={4}>
      <VStack gap={1} align="start">
        <Text as="span" size="sm" tone="secondary">
          {caption}
        </Text>
        {children}
      </VStack>
    </Card>
  );
}

function InfoLine({ label, value }: { label: string; value: string }) {
  return (
    <HStack justify="between" gap={3}>
      <SupportingText as="span">{label}</SupportingText>
      <Text as="span">{value}</Text>
    </HStack>
  );
}

function UsageRow({ row }: { row: UsageRowView }) {
  return (
    <VStack gap={1.5} align="stretch">
      <HStack justify="between" gap={3}>
        <HStack gap={2}>
          <Text as="span" weight="medium">
            {row.label}
          </Text>
          {row.unlimited && <Badge tone="neutral">무제한</Badge>}
        </HStack>
        <Text as="span">{row.valueText}</Text>
      </HStack>
      {row.percent !== null && <ProgressBar value={row.percent} tone={row.tone} label={`${row.label} 사용량`} />}
      {row.remainingText !== null && (
        <Text size="sm" tone="secondary" align="end">
          {row.remainingText}
        </Text>
      )}
    </VStack>
  );
}

export function ManagementHome({ onOpenMembers }: { onOpenMembers: () => void }) {
  const { organization } = useSession();
  const [guideOpen, setGuideOpen] = useState(false);
  const { entitlement } = organization;
  const statusLabel = STATUS_LABEL[entitlement.status] ?? entitlement.status;
  const seats = formatSeatUsage(organization.seatsUsed, entitlement.seatLimit);
  const period = periodRow(entitlement, formatDate);
  const usageRows = USAGE_AXES.flatMap((usageType) => {
    const quota = organization.quotas.find((row) => row.usageType === usageType);
    return quota ? [usageRowView(quota)] : [];
  });

  return (
    <PageScaffold header={<PageHeader title="조직 관리" description="조직 정보와 구독 상태입니다." />}>
      <div style={{ display: 'grid', gridTemplateColumns: 'repeat(3, minmax(0, 1fr))', gap: 'var(--spacing-3)' }}>
        <StatCard caption="상태">
          <Badge tone="neutral">{statusLabel}</Badge>
        </StatCard>
        <StatCard caption="좌석 사용">
          <Text size="lg" weight="semibold">
            {seats}
          </Text>
        </StatCard>
        <StatCard caption={period.label}>
          <Text size="lg" weight="semibold">
            {period.value}
          </Text>
        </StatCard>
      </div>

      <Card padding={6}>
        <VStack gap={3} align="stretch">
          <VStack gap={1} align="stretch">
            <Heading level={4} ariaLevel={2} truncate>
              {organization.name}
            </Heading>
            <SupportingText>{`${entitlement.planName} · ${statusLabel}`}</SupportingText>
          </VStack>
          <Divider />
          <InfoLine label="요금제" value={entitlement.planName} />
          <InfoLine label="상태" value={statusLabel} />
          <InfoLine label={period.label} value={period.value} />
          <InfoLine label="좌석 사용" value={`${seats}석`} />
          <Divider />
          <HStack justify="between" gap={3} wrap>
            <Text as="span">요금제 변경이나 좌석 확장이 필요하신가요?</Text>
            <Button variant="secondary" onClick={() => setGuideOpen(true)}>
              요금제·결제 안내
            </Button>
          </HStack>
        </VStack>
      </Card>

      {usageRows.length > 0 && (
        <Card padding={6}>
          <VStack gap={4} align="stretch">
            <VStack gap={1} align="stretch">
              <Heading level={4} ariaLevel={2}>
                사용량
              </Heading>
              <SupportingText>이번 이용 주기의 문서 처리량입니다.</SupportingText>
            </VStack>
            {usageRows.map((row) => (
              <UsageRow key={row.usageType} row={row} />
            ))}
          </VStack>
        </Card>
      )}

      <Card padding={6}>
        <VStack gap={3} align="stretch">
          <VStack gap={1} align="stretch">
            <Heading level={4} ariaLevel={2}>
              멤버
            </Heading>
            <SupportingText>{`현재 ${seats}석을 사용 중입니다(멤버 + 대기 중 초대).`}</SupportingText>
          </VStack>
          <HStack>
            <Button variant="secondary" onClick={onOpenMembers}>
              멤버 목록·초대
            </Button>
          </HStack>
        </VStack>
      </Card>

      {guideOpen && <BankTransferGuideDialog onClose={() => setGuideOpen(false)} />}
    </PageScaffold>
  );
}
