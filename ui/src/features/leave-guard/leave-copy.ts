/** What leaving now would throw away: a processed document in review, or a running processing. */
export type LeaveRisk = 'review' | 'processing';
/** Leaving the screen (or the review), or closing the program. */
export type LeaveIntent = 'leave' | 'close';

export const LEAVE_COPY: Readonly<Record<LeaveRisk, { title: string; description: string }>> = {
  review: {
    title: '검수 중인 문서를 닫을까요?',
    description:
      '지금 나가면 비식별화 결과와 검수하며 고친 내용이 모두 사라지고 되돌릴 수 없어요. 필요하면 먼저 내보내기나 보관을 해 주세요.',
  },
  processing: {
    title: '처리 중인 문서를 두고 나갈까요?',
    description: '지금 나가면 처리 결과를 받을 수 없어요. 이 문서를 검수하려면 처음부터 다시 처리해야 해요.',
  },
};

export const CONFIRM_LABELS: Readonly<Record<LeaveIntent, string>> = {
  leave: '나가기',
  close: '종료하기',
};
