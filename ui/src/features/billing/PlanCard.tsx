import { Check } from 'lucide-react';
import { Card, Divider, Heading, HStack, Input, Text, VStack } from '@quorvantix/design-system';
import { FIRM_MIN_SEATS, formatKrw, perSeatDiscountPercent, planQuote, type PublicPlan } from '@quorvantix/shared';
import { isSeatApplied, planFeatures } from './plan-features';

export interface PlanCardProps {
  plan: PublicPlan;
  plans: readonly PublicPlan[];
  /** The dialog's seat count, shared by every seat-applied card. */
  seats: number;
  seatText: string;
  onSeatTextChange: (text: string) => void;
}

export function PlanCard({ plan, plans, seats, seatText, onSeatTextChange }: PlanCardProps) {
  const seatApplied = isSeatApplied(plan);
  const price = plan.monthlyPriceKrw;
  const reference = plans.find((candidate) => candidate.seatLimit !== null);
  const discount = seatApplied ? perSeatDiscountPercent(reference?.monthlyPriceKrw ?? null, price) : null;
  const quote = price === null ? null : planQuote(price, plan.seatLimit ?? seats);

  return (
    <Card padding={5} style={seatApplied ? { border: '2px solid var(--color-accent)' } : undefined}>
      <VStack gap={3} align="stretch" style={{ height: '100%' }}>
        <VStack gap={0.5} align="start">
          <Heading level={5} ariaLevel={3}>
            {plan.name}
          </Heading>
          <Text size="sm" tone="secondary">
            {seatApplied ? '2인 이상 법률사무소용' : '개인 변호사용'}
          </Text>
        </VStack>
        <VStack gap={0.5} align="start">
          {price !== null && (
            <Text size="lg" weight="semibold">
              {seatApplied ? `1인당 월 ${formatKrw(price)}` : `월 ${formatKrw(price)}`}
            </Text>
          )}
          <Text size="sm" tone="secondary">
            {seatApplied ? `VAT 별도 · 최소 ${FIRM_MIN_SEATS}석` : 'VAT 별도'}
          </Text>
          {discount !== null && (
            <Text size="sm" tone="accent">
              개인 요금제보다 1인당 {discount}% 저렴합니다.
            </Text>
          )}
        </VStack>
        <VStack gap={1.5} align="stretch" role="list" aria-label={`${plan.name} 제공 내용`} style={{ flex: 1 }}>
          {planFeatures(plan, plans).map((line) => (
            <HStack key={line} gap={2} role="listitem">
              <Check size={14} color="var(--color-icon-accent)" aria-hidden style={{ flexShrink: 0 }} />
              <Text as="span" size="sm">
                {line}
              </Text>
            </HStack>
          ))}
        </VStack>
        <Divider />
        {seatApplied && (
          <Input
            type="number"
            size="sm"
            label="좌석 수"
            min={FIRM_MIN_SEATS}
            step={1}
            inputMode="numeric"
            value={seatText}
            onChange={(event) => onSeatTextChange(event.target.value)}
          />
        )}
        {quote !== null && (
          <VStack gap={0.5} align="stretch">
            <HStack justify="between">
              <Text as="span" size="sm">
                월 확정 입금액
              </Text>
              <Text as="span" size="lg" weight="semibold">
                {formatKrw(quote.totalKrw)}
              </Text>
            </HStack>
            <Text size="sm" tone="secondary" align="end">
              {quote.seats > 1
                ? `${formatKrw(quote.supplyKrw / quote.seats)} × ${quote.seats}석 + VAT ${formatKrw(quote.vatKrw)}`
                : `${formatKrw(quote.supplyKrw)} + VAT ${formatKrw(quote.vatKrw)}`}
            </Text>
          </VStack>
        )}
      </VStack>
    </Card>
  );
}
