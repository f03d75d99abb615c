import { DropdownMenu } from 'radix-ui';
import { Archive, Check, Clipboard, Download, FileText, Sparkles } from 'lucide-react';
import { Button, usePortalContainer } from '@quorvantix/design-system';
import { useMarkdownExport } from '../export/use-markdown-export';
import type { PromotionAction } from './promote';
import './promotion.css';

export interface ReviewActionsProps {
  /** The workflow's current Markdown. */
  markdown: string;
  /** Where the save dialog starts: the export name, in the PDF's folder when it has one. */
  defaultExportPath: string;
  canPromote: boolean;
  isArchived: boolean;
  onRequestPromotion: (action: PromotionAction) => void;
}

/** The page header's actions in review: local export, archive, success story. Nothing uploads here. */
export function ReviewActions({ markdown, defaultExportPath, canPromote, isArchived, onRequestPromotion }: ReviewActionsProps) {
  const { copy, saveFile } = useMarkdownExport();
  const container = usePortalContainer();
  return (
    <div className="qv-review-actions">
      <DropdownMenu.Root>
        <DropdownMenu.Trigger asChild>
          <Button size="sm" variant="secondary" icon={<Download size={14} aria-hidden />}>
            내보내기
          </Button>
        </DropdownMenu.Trigger>
        <DropdownMenu.Portal container={container}>
          <DropdownMenu.Content className="qv-popover qv-export-menu" align="end" sideOffset={6}>
            <DropdownMenu.Item className="qv-menu-item" onSelect={() => void copy(markdown)}>
              <Clipboard size={14} aria-hidden />
              클립보드에 복사
            </DropdownMenu.Item>
            <DropdownMenu.Item className="qv-menu-item" onSelect={() => void saveFile(markdown, defaultExportPath)}>
              <FileText size={14} aria-hidden />
              .md 파일로 저장
            </DropdownMenu.Item>
          </DropdownMenu.Content>
        </DropdownMenu.Portal>
      </DropdownMenu.Root>
      <Button
        size="sm"
        variant="secondary"
        icon={isArchived ? <Check size={14} aria-hidden /> : <Archive size={14} aria-hidden />}
        disabled={!canPromote || isArchived}
        onClick={() => onRequestPromotion('archive')}
      >
        {isArchived ? '보관됨' : '보관'}
      </Button>
      <Button
        size="sm"
        variant="primary"
        icon={<Sparkles size={14} aria-hidden />}
        disabled={!canPromote}
        onClick={() => onRequestPromotion('content')}
      >
        성공사례 만들기
      </Button>
    </div>
  );
}
