import { Coins, RotateCcw, ShieldCheck } from 'lucide-react';
import { Badge, Button, Spinner } from '@quorvantix/design-system';
import { estimateTextUnits } from '../metering/estimate-usage';
import { StageBanner } from './StageBanner';

export function ConfirmProcessingBanner() {
  return (
    <StageBanner
      tone="info"
      icon={<ShieldCheck size={16} aria-hidden />}
      title="이 PDF를 기준으로 작업을 처리할까요?"
      description={'"비식별화 진행"을 누르면 문서 분석·비식별화가 시작됩니다. 처리 중에도 원문 PDF 미리보기는 유지됩니다.'}
    />
  );
}

export function UsageEstimateNote({ pageCount }: { pageCount: number | null }) {
  const units = estimateTextUnits(pageCount);
  return (
    <p className="usage-estimate">
      <Coins size={16} aria-hidden />
      <span>
        예상 차감: 텍스트 <strong className="usage-estimate__units">{units}페이지</strong>
        {!pageCount && ' (페이지 수 확인 중)'}
      </span>
    </p>
  );
}

export function ProcessingStatusCard() {
  return (
    <div className="processing-status">
      <div className="processing-status__head">
        <Spinner size="sm" decorative />
        <Badge tone="neutral">처리 중</Badge>
        <span className="processing-status__title">문서를 분석·비식별화하는 중…</span>
      </div>
      <div className="processing-status__track" role="progressbar" aria-label="비식별화 처리 진행 중">
        <div className="processing-status__bar qv-animate-pulse" />
      </div>
      <p className="processing-status__note">
        보통 수 초면 끝나지만, 스캔 문서는 더 오래 걸릴 수 있어요. 처리가 끝나면 검수 화면으로 자동으로 넘어가요.
      </p>
      <p className="processing-status__note">처리 중에는 멈출 수 없어요. 끝날 때까지 잠시 기다려 주세요.</p>
    </div>
  );
}

export interface RecoverableErrorCardProps {
  message: string | null;
  onReset: () => void;
  onRetry: () => void;
}

export function RecoverableErrorCard({ message, onReset, onRetry }: RecoverableErrorCardProps) {
  return (
    <StageBanner
      tone="error"
      title="처리가 중단되었습니다"
      description={
        <>
          {message && <span className="stage-banner__message">{message}</span>}
          <span>같은 PDF로 다시 시도하거나 다른 파일 선택 단계로 돌아갈 수 있습니다.</span>
        </>
      }
      actions={
        <>
          <Button variant="secondary" size="sm" onClick={onReset}>
            다른 파일 선택
          </Button>
          <Button variant="primary" size="sm" icon={<RotateCcw size={14} aria-hidden />} onClick={onRetry}>
            다시 시도
          </Button>
        </>
      }
    />
  );
}
