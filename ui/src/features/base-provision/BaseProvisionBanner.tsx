import { HStack, ProgressBar, Spinner, SupportingText, Text, VStack } from '@quorvantix/design-system';
import { IndeterminateBar } from './IndeterminateBar';
import { bannerLabel, downloadPercent, isProvisioning } from './progress';
import { useBaseProvision } from './use-base-provision';

const STRIP_STYLE = {
  border: '1px solid var(--color-border)',
  background: 'var(--color-background-surface)',
  borderRadius: 'var(--radius-element)',
  width: '100%',
  maxWidth: '24rem',
  paddingInline: 'var(--spacing-3)',
  paddingBlock: 'var(--spacing-2)',
  boxSizing: 'border-box',
} as const;

/** The slim status strip of the sign-in screens; the retry lives in the gate. */
export function BaseProvisionBanner() {
  const { status } = useBaseProvision();
  if (status.phase === 'failed') {
    return (
      <div role="status" style={STRIP_STYLE}>
        <SupportingText>처리 엔진 준비에 실패했어요. 로그인 후 문서 화면에서 다시 시도할 수 있어요.</SupportingText>
      </div>
    );
  }
  if (!isProvisioning(status)) return null;
  const percent = downloadPercent(status);
  return (
    <div role="status" style={STRIP_STYLE}>
      <VStack gap={1.5} align="stretch">
        <HStack gap={2}>
          <Spinner size="sm" decorative />
          <Text as="span" size="sm">
            {bannerLabel(status)}
          </Text>
        </HStack>
        {percent !== null ? (
          <ProgressBar value={percent} label="처리 엔진 준비 진행" />
        ) : (
          <IndeterminateBar label="처리 엔진 준비 진행 중" />
        )}
        <SupportingText>로그인하는 동안 백그라운드로 준비하고 있어요.</SupportingText>
      </VStack>
    </div>
  );
}
