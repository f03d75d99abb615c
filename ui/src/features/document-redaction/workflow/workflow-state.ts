import type { WorkflowState } from '../types';

export const stateLabels: Record<WorkflowState, string> = {
  upload_empty: '문서 대기',
  upload_selected: '처리 전',
  processing: '비식별화 처리 중',
  editor_ready: '검수 중',
  error_recoverable: '처리 중단',
  blocked: '처리 불가',
};

export function isProcessingState(state: WorkflowState): boolean {
  return state === 'processing';
}
