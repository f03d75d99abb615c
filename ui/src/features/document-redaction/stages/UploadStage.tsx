import { Fragment } from 'react';
import { ChevronRight, FileText, ShieldCheck, Upload } from 'lucide-react';
import { Button } from '@quorvantix/design-system';
import { usePdfFileDrop } from '../workflow/use-pdf-file-drop';

export const FLOW_STEPS = [
  { title: '분석', description: '개인정보 자동 탐지' },
  { title: '검수', description: '직접 확인·수정' },
  { title: '내보내기', description: '비식별화 문서로 마무리' },
] as const;

export interface UploadStageProps {
  onPick: () => void;
  onDropPdf: (path: string) => void;
}

export function UploadStage({ onPick, onDropPdf }: UploadStageProps) {
  const { isDraggingFile } = usePdfFileDrop(onDropPdf);
  const Icon = isDraggingFile ? FileText : Upload;
  return (
    <div className="upload-stage">
      <div className="qv-card upload-dropzone" data-dragging={isDraggingFile ? '' : undefined}>
        <span className="upload-dropzone__icon" aria-hidden>
          <Icon size={16} />
        </span>
        <div className="upload-dropzone__titles">
          <h2 className="upload-dropzone__title">{isDraggingFile ? '여기에 PDF를 놓으세요' : 'PDF를 올려주세요'}</h2>
          {isDraggingFile && <p className="upload-dropzone__description">놓으면 바로 비식별화 준비를 시작합니다.</p>}
        </div>
        <p className="upload-dropzone__local">
          <ShieldCheck size={14} aria-hidden />
          개인정보 탐지는 이 PC 안에서 처리됩니다
        </p>
        <Button variant="primary" icon={<Upload size={16} aria-hidden />} onClick={onPick}>
          PDF 선택
        </Button>
        <p className="upload-dropzone__hint">또는 여기로 PDF를 끌어다 놓으세요</p>
      </div>
      <ol className="flow-steps" aria-label="진행 단계 미리보기: 분석, 검수, 내보내기">
        {FLOW_STEPS.map((step, index) => (
          <Fragment key={step.title}>
            {index > 0 && <ChevronRight className="flow-steps__chevron" size={16} aria-hidden />}
            <li className="flow-steps__step">
              <span className="flow-steps__number" aria-hidden>
                {index + 1}
              </span>
              <span className="flow-steps__text">
                <span className="flow-steps__title">{step.title}</span>
                <span className="flow-steps__description">{step.description}</span>
              </span>
            </li>
          </Fragment>
        ))}
      </ol>
    </div>
  );
}
