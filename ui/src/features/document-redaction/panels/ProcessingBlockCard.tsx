import { ArrowLeft, Lock, LogIn, RotateCcw, WifiOff } from 'lucide-react';
import { Button } from '@quorvantix/design-system';
import type { ProcessingBlock } from '../metering/processing-block';
import { StageBanner } from './StageBanner';

export interface ProcessingBlockCardProps {
  block: ProcessingBlock;
  onSignIn: () => void;
  onReset: () => void;
  onRetry: () => void;
}

function BlockIcon({ block }: { block: ProcessingBlock }) {
  if (block.kind === 'offline') return <WifiOff size={16} aria-hidden />;
  if (block.requiresSignIn) return <LogIn size={16} aria-hidden />;
  return <Lock size={16} aria-hidden />;
}

export function ProcessingBlockCard({ block, onSignIn, onReset, onRetry }: ProcessingBlockCardProps) {
  return (
    <StageBanner
      tone="warning"
      icon={<BlockIcon block={block} />}
      title={block.title}
      description={block.description}
      actions={
        block.requiresSignIn ? (
          <Button variant="primary" size="sm" icon={<LogIn size={14} aria-hidden />} onClick={onSignIn}>
            로그인하기
          </Button>
        ) : (
          <>
            <Button variant="secondary" size="sm" icon={<ArrowLeft size={14} aria-hidden />} onClick={onReset}>
              다른 파일 선택
            </Button>
            {block.retryable && (
              <Button variant="primary" size="sm" icon={<RotateCcw size={14} aria-hidden />} onClick={onRetry}>
                다시 시도
              </Button>
            )}
          </>
        )
      }
    />
  );
}
