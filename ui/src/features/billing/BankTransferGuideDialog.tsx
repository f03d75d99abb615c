import { useEffect, useState } from 'react';
import { X } from 'lucide-react';
import { toast } from 'sonner';
import {
  Banner,
  Button,
  Center,
  Dialog,
  Divider,
  Heading,
  HStack,
  IconButton,
  Spinner,
  SupportingText,
  Text,
  VStack,
} from '@quorvantix/design-system';
import { FIRM_MIN_SEATS, type PublicPlan } from '@quorvantix/shared';
import { fetchPublicPlans } from '../../ipc/billing';
import { writeTextToClipboard } from '../../lib/clipboard';
import { errorToMessage } from '../../lib/command-error';
import { useSession } from '../auth/session-context';
import { PlanCard } from './PlanCard';

export const BILLING_EMAIL = 'billing@quorvantix.com';

const STEPS = [
  { title: '요금제 정하기', text: '위에서 요금제와 좌석 수를 정하고 확정 입금액을 확인합니다.' },
  { title: '이메일로 신청하기', text: `${BILLING_EMAIL} 주소로 조직 이름, 요금제, 좌석 수, 입금자명을 보내 주세요.` },
  {
    title: '입금하고 이용 이어가기',
    text: '회신으로 입금 계좌를 안내해 드립니다. 입금이 확인되면 이용 기간이 연장되고 세금계산서를 발행해 드립니다.',
  },
] as const;

/** A whole seat count the seat-applied plan can be sold with, else null. */
function parseSeats(text: string): number | null {
  const seats = Number(text);
  return text.trim() !== '' && Number.isInteger(seats) && seats >= FIRM_MIN_SEATS ? seats : null;
}

export function BankTransferGuideDialog({ onClose }: { onClose: () => void }) {
  const { organization } = useSession();
  const [plans, setPlans] = useState<PublicPlan[] | null>(null);
  const [loadError, setLoadError] = useState<string | null>(null);
  const [attempt, setAttempt] = useState(0);
  const [seats, setSeats] = useState(() => Math.max(FIRM_MIN_SEATS, organization.seatsUsed));
  const [seatText, setSeatText] = useState(() => String(seats));

  useEffect(() => {
    let stale = false;
    fetchPublicPlans().then(
      (reply) => {
        if (stale) return;
        setPlans(reply.plans);
        setLoadError(null);
      },
      (error: unknown) => {
        if (!stale) setLoadError(errorToMessage(error));
      },
    );
    return () => {
      stale = true;
    };
  }, [attempt]);

  const retry = () => {
    setLoadError(null);
    setPlans(null);
    setAttempt((value) => value + 1);
  };

  // The quote keeps the last usable count while the field holds something else (empty, below the minimum).
  const changeSeatText = (text: string) => {
    setSeatText(text);
    const parsed = parseSeats(text);
    if (parsed !== null) setSeats(parsed);
  };

  const copyBillingEmail = () => {
    writeTextToClipboard(BILLING_EMAIL).then(
      () => toast.success('이메일 주소를 복사했습니다.'),
      () => toast.error('복사하지 못했습니다. 주소를 직접 선택해 복사해 주세요.'),
    );
  };

  const header = (
    <VStack gap={0} align="stretch">
      <HStack justify="between" align="start" gap={3} style={{ padding: 'var(--spacing-5) var(--spacing-6) var(--spacing-4)' }}>
        <VStack gap={1} align="start">
          <Heading level={4} ariaLevel={2}>
            요금제·결제 안내
          </Heading>
          <SupportingText>요금제를 고르고 확정 입금액을 확인한 뒤 이메일로 신청해 주세요.</SupportingText>
        </VStack>
        <IconButton label="닫기" size="sm" onClick={onClose}>
          <X size={16} aria-hidden />
        </IconButton>
      </HStack>
      <Divider />
    </VStack>
  );

  return (
    <Dialog
      open
      onRequestClose={onClose}
      title="요금제·결제 안내"
      width={720}
      header={header}
      footer={
        <HStack justify="between" style={{ width: '100%' }}>
          <Button variant="secondary" onClick={copyBillingEmail}>
            이메일 주소 복사
          </Button>
          <Button variant="primary" onClick={onClose}>
            닫기
          </Button>
        </HStack>
      }
    >
      <VStack gap={5} align="stretch">
        {loadError !== null ? (
          <Banner
            tone="error"
            title="요금제 정보를 불러오지 못했습니다"
            description={loadError}
            action={
              <Button size="sm" variant="secondary" onClick={retry}>
                다시 시도
              </Button>
            }
          />
        ) : plans === null ? (
          <Center style={{ padding: 'var(--spacing-6)' }}>
            <Spinner label="요금제를 불러오는 중" />
          </Center>
        ) : (
          <VStack gap={3} align="stretch">
            <div style={{ display: 'grid', gridTemplateColumns: 'repeat(2, minmax(0, 1fr))', gap: 'var(--spacing-3)' }}>
              {plans.map((plan) => (
                <PlanCard
                  key={plan.code}
                  plan={plan}
                  plans={plans}
                  seats={seats}
                  seatText={seatText}
                  onSeatTextChange={changeSeatText}
                />
              ))}
            </div>
            <Text size="xs" tone="secondary">
              표시된 가격은 출시 기준이며 변경될 수 있습니다. 좌석 추가나 요금제 변경은 다음 결제 주기에 반영됩니다.
            </Text>
          </VStack>
        )}
        <Divider />
        <VStack gap={3} align="stretch">
          <Heading level={5} ariaLevel={3}>
            계좌이체 신청 순서
          </Heading>
          <ol style={{ listStyle: 'none', margin: 0, padding: 0, display: 'flex', flexDirection: 'column', gap: 'var(--spacing-3)' }}>
            {STEPS.map((step, index) => (
              <li key={step.title} style={{ display: 'flex', gap: 'var(--spacing-3)', alignItems: 'flex-start' }}>
                <span
                  aria-hidden
                  style={{
                    flexShrink: 0,
                    width: 22,
                    height: 22,
                    display: 'inline-flex',
                    alignItems: 'center',
                    justifyContent: 'center',
                    borderRadius: 'var(--radius-element)',
                    background: 'var(--color-background-muted)',
                    fontSize: 12,
                    fontWeight: 600,
                  }}
                >
                  {index + 1}
                </span>
                <VStack gap={0.5} align="start">
                  <Text weight="medium">{step.title}</Text>
                  <SupportingText>{step.text}</SupportingText>
                </VStack>
              </li>
            ))}
          </ol>
          <Banner
            tone="info"
            title="입금자명은 조직 이름과 같게 맞춰 주세요"
            description={`입금을 빠르게 확인하기 위한 규칙입니다. 현재 조직 이름은 ${organization.name}입니다.`}
          />
        </VStack>
      </VStack>
    </Dialog>
  );
}
