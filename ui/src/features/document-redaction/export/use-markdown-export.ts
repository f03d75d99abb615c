import { useMemo } from 'react';
import { toast } from 'sonner';
import { saveDialog, type DialogFilter } from '../../../ipc/dialog';
import { writeTextFile } from '../../../ipc/write-text-file';
import { writeTextToClipboard } from '../../../lib/clipboard';
import { errorToMessage } from '../../../lib/command-error';

export const MARKDOWN_FILTERS: DialogFilter[] = [{ name: 'Markdown', extensions: ['md'] }];

export interface MarkdownExport {
  /** Copies the Markdown as it is at the moment of the click. */
  copy(markdown: string): Promise<void>;
  /** Asks where to save (starting at `defaultPath`, a name or a path) and writes the Markdown there. */
  saveFile(markdown: string, defaultPath: string): Promise<void>;
}

export async function copyMarkdown(markdown: string): Promise<void> {
  try {
    await writeTextToClipboard(markdown);
  } catch (error) {
    toast.error('클립보드 복사에 실패했습니다.', { description: errorToMessage(error) });
    return;
  }
  toast.success('비식별화 문서를 클립보드에 복사했습니다.');
}

export async function saveMarkdownFile(markdown: string, defaultPath: string): Promise<void> {
  let path: string | null;
  try {
    path = await saveDialog({ defaultPath, filters: MARKDOWN_FILTERS });
  } catch (error) {
    toast.error('저장 위치를 여는 데 실패했습니다.', { description: errorToMessage(error) });
    return;
  }
  if (!path) return; // cancelled: nothing to say
  try {
    await writeTextFile(path, markdown);
  } catch (error) {
    toast.error('파일 저장에 실패했습니다.', { description: errorToMessage(error) });
    return;
  }
  toast.success('비식별화 문서를 저장했습니다.');
}

/** Local export of the de-identified Markdown; nothing leaves the machine. */
export function useMarkdownExport(): MarkdownExport {
  return useMemo(() => ({ copy: copyMarkdown, saveFile: saveMarkdownFile }), []);
}
