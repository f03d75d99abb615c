import { useMemo, type CSSProperties } from 'react';
import { RotateCcw, ShieldCheck } from 'lucide-react';
import { Badge, Button, Divider, type BadgeTone } from '@quorvantix/design-system';
import { toDocumentAssetUrl } from '../../../ipc/document-asset';
import { PdfDocumentView } from '../PdfDocumentView';
import type { WorkflowState } from '../types';
import { stateLabels } from '../workflow/workflow-state';

export interface PdfPreviewCardProps {
  fileName: string;
  pdfPath: string | null;
  pageCount: number | null;
  workflowState: WorkflowState;
  onContinue: () => void;
  onReset: () => void;
  onNumPagesChange: (count: number) => void;
  hideActions?: boolean;
  style?: CSSProperties;
}

const STATUS_BADGES: Partial<Record<WorkflowState, { tone: BadgeTone; text: string }>> = {
  processing: { tone: 'info', text: '처리 중' },
  editor_ready: { tone: 'neutral', text: '검수 준비됨' },
  error_recoverable: { tone: 'error', text: '처리 중단' },
};
const PREVIEW_BADGE = { tone: 'neutral' as const, text: '원문 미리보기' };

function assetUrlOf(path: string | null): string | null {
  if (!path) return null;
  try {
    return toDocumentAssetUrl(path);
  } catch {
    return null;
  }
}

export function PdfPreviewCard({
  fileName,
  pdfPath,
  pageCount,
  workflowState,
  onContinue,
  onReset,
  onNumPagesChange,
  hideActions = false,
  style,
}: PdfPreviewCardProps) {
  const fileUrl = useMemo(() => assetUrlOf(pdfPath), [pdfPath]);
  const badge = STATUS_BADGES[workflowState] ?? PREVIEW_BADGE;
  const processing = workflowState === 'processing';

  return (
    <section className="qv-card pdf-card" style={style} aria-label={fileName || undefined}>
      <header className="pdf-card__header">
        <div className="pdf-card__title">
          <p className="pdf-card__file-name" title={fileName}>
            {fileName}
          </p>
          <p className="pdf-card__meta">
            {pageCount ? `${pageCount}페이지 · ` : ''}
            {stateLabels[workflowState]}
          </p>
        </div>
        <Badge tone={badge.tone}>{badge.text}</Badge>
      </header>
      <Divider />
      {processing && <div className="pdf-card__pulse qv-animate-pulse" aria-hidden />}
      <div className="pdf-card__viewer">
        {fileUrl ? (
          <PdfDocumentView file={fileUrl} onNumPagesChange={onNumPagesChange} />
        ) : (
          <p className="pdf-card__no-path">원문 경로를 확인할 수 없어 미리보기를 표시할 수 없습니다.</p>
        )}
      </div>
      {!hideActions && (
        <>
          <Divider />
          <div className="pdf-card__actions">
            {workflowState === 'upload_selected' ? (
              <>
                <Button variant="secondary" icon={<RotateCcw size={16} aria-hidden />} onClick={onReset}>
                  다른 파일 선택
                </Button>
                <Button variant="primary" icon={<ShieldCheck size={16} aria-hidden />} onClick={onContinue}>
                  비식별화 진행
                </Button>
              </>
            ) : processing ? (
              <Button variant="primary" loading disabled>
                처리 중…
              </Button>
            ) : (
              <Button variant="secondary" icon={<RotateCcw size={16} aria-hidden />} onClick={onReset}>
                다른 파일 선택
              </Button>
            )}
          </div>
        </>
      )}
    </section>
  );
}
