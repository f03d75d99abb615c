import { describe, expect, it, vi } from 'vitest';
import type { Editor } from '@tiptap/core';
import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { adaptProcessResponse } from '../../../ipc/process-document';
import { fakeMeteringClient } from '../metering/fake-metering-client';
import { useDocumentRedactionWorkflow, type DocumentRedactionWorkflow } from '../workflow/use-document-redaction-workflow';
import type { PromotionFlow } from '../promotion/use-promotion-flow';
import { ReviewWorkbench } from './ReviewWorkbench';

vi.mock('../panels/PrimaryPdfPanel', () => ({
  PrimaryPdfPanel: ({ fileName }: { fileName: string }) => <section data-testid="pdf-panel">{fileName}</section>,
}));

// ProseMirror measures the text around the selection when it focuses or scrolls.
for (const proto of [Range.prototype, Element.prototype] as Array<{ getClientRects?: unknown; getBoundingClientRect?: unknown }>) {
  proto.getClientRects ??= () => [] as unknown as DOMRectList;
  proto.getBoundingClientRect ??= () => new DOMRect();
}

const REPLY = {
  ok: true,
  markdown: '원고 «성명_1»은 «전화번호_1»로 연락했다. «성명_1», «이메일주소_1», «성명_2».',
  map: {
    version: 1,
    entities: [
      { placeholder: '«전화번호_1»', entity_type: 'PHONE_NUMBER', original: '010-1234-5678', index: 0, category: 'contact', category_label_ko: '연락처', label_ko: '전화번호' },
      { placeholder: '«성명_1»', entity_type: 'PERSON', original: '홍길동', index: 1, category: 'name', category_label_ko: '인명', label_ko: '성명' },
      { placeholder: '«이메일주소_1»', entity_type: 'EMAIL_ADDRESS', original: 'a@b.kr', index: 2, category: 'contact', category_label_ko: '연락처', label_ko: '이메일주소' },
      { placeholder: '«성명_2»', entity_type: 'PERSON', original: '김철수', index: 3, category: 'name', category_label_ko: '인명' },
    ],
  },
};

const closedPromotion: PromotionFlow = {
  pending: null,
  request: () => {},
  cancel: () => {},
  confirm: async () => true,
  canPromote: true,
  isArchived: false,
};

function LiveWorkbench({
  client,
  promotion,
  expose,
}: {
  client: ReturnType<typeof fakeMeteringClient>;
  promotion: PromotionFlow;
  expose: (workflow: DocumentRedactionWorkflow) => void;
}) {
  const workflow = useDocumentRedactionWorkflow({ client, userId: 'user-1' });
  expose(workflow);
  return workflow.workflowState === 'editor_ready' ? <ReviewWorkbench workflow={workflow} promotion={promotion} /> : null;
}

/** The workbench over a live workflow that has just processed `reply`. */
async function renderWorkbench(reply: unknown = REPLY, promotion: PromotionFlow = closedPromotion) {
  const client = fakeMeteringClient();
  client.processReply = () => Promise.resolve(adaptProcessResponse(reply));
  let current: DocumentRedactionWorkflow | null = null;
  const view = render(<LiveWorkbench client={client} promotion={promotion} expose={(workflow) => (current = workflow)} />);
  const workflow = () => current as unknown as DocumentRedactionWorkflow;
  act(() => workflow().selectPdf('/docs/판결문.pdf'));
  await act(async () => {
    await workflow().startProcessing();
  });
  expect(workflow().workflowState).toBe('editor_ready');
  return { view, workflow };
}

function chip(container: HTMLElement, placeholder: string, nth = 0): HTMLElement {
  const chips = Array.from(container.querySelectorAll<HTMLElement>('.redaction-chip')).filter(
    (element) => element.querySelector('.redaction-chip__label')?.textContent === placeholder,
  );
  return chips[nth];
}

function cardOf(placeholder: string): HTMLElement {
  return screen.getByText(placeholder, { selector: '.candidate-card *' }).closest('.candidate-card') as HTMLElement;
}

describe('ReviewWorkbench', () => {
  it('shows the PDF, the editor and the closed groups in their order of appearance', async () => {
    const { view } = await renderWorkbench();
    expect(view.container.querySelector('.review-workbench-grid')).not.toBeNull();
    expect(screen.getByTestId('pdf-panel')).toHaveTextContent('판결문.pdf');
    expect(screen.getByLabelText('비식별화 문서 편집기')).toBeInTheDocument();
    expect(screen.getByText('개인식별정보 후보 목록')).toBeInTheDocument();
    const triggers = view.container.querySelectorAll('.candidate-group__trigger');
    expect(Array.from(triggers).map((trigger) => trigger.textContent)).toEqual(['연락처2', '인명2']);
    expect(view.container.querySelector('.candidate-card')).toBeNull();
    // The first candidate starts selected: its chip is highlighted.
    expect(chip(view.container, '«전화번호_1»')).toHaveClass('redaction-chip--selected');
  });

  it('chip click opens only that group, scrolls to the card and leaves the others open', async () => {
    const scrolled = vi.spyOn(Element.prototype, 'scrollIntoView');
    const { view, workflow } = await renderWorkbench();
    fireEvent.click(screen.getByRole('button', { name: /연락처/ }));
    expect(workflow().openCategoryKeys).toEqual(['contact']);
    const focused = document.activeElement;
    fireEvent.click(chip(view.container, '«성명_2»').querySelector('.redaction-chip__label')!);
    expect(workflow().openCategoryKeys).toEqual(['contact', 'name']);
    expect(workflow().selectedCandidateId).toBe('«성명_2»');
    expect(scrolled.mock.contexts.at(-1)).toBe(cardOf('«성명_2»'));
    expect(workflow().scrollToCandidateId).toBeNull();
    expect(cardOf('«성명_2»')).toHaveAttribute('data-selected');
    expect(document.activeElement).toBe(focused);
  });

  it('card click selects it and scrolls the editor to the first chip without moving focus', async () => {
    const scrolled = vi.spyOn(Element.prototype, 'scrollIntoView');
    const { view, workflow } = await renderWorkbench();
    fireEvent.click(screen.getByRole('button', { name: /인명/ }));
    const focused = document.activeElement;
    fireEvent.click(within(cardOf('«성명_1»')).getByText('홍길동'));
    expect(workflow().selectedCandidateId).toBe('«성명_1»');
    expect(scrolled.mock.contexts.at(-1)).toBe(chip(view.container, '«성명_1»', 0).parentElement);
    expect(workflow().scrollToPlaceholder).toBeNull();
    expect(document.activeElement).toBe(focused);
    expect(chip(view.container, '«성명_1»', 1)).toHaveClass('redaction-chip--selected');
  });

  it('shows the card details, badges and occurrence counts', async () => {
    await renderWorkbench();
    fireEvent.click(screen.getByRole('button', { name: /인명/ }));
    const card = cardOf('«성명_1»');
    expect(within(card).getByText('홍길동')).toBeInTheDocument();
    expect(within(card).getByText('성명')).toBeInTheDocument();
    expect(within(card).getByText('2회')).toBeInTheDocument();
    // No label: the entity type stands in.
    expect(within(cardOf('«성명_2»')).getByText('PERSON')).toBeInTheDocument();
  });

  it('card deanonymisation restores the text, drops the card and its emptied group', async () => {
    const { view, workflow } = await renderWorkbench();
    fireEvent.click(screen.getByRole('button', { name: /연락처/ }));
    fireEvent.click(within(cardOf('«이메일주소_1»')).getByRole('button', { name: '비식별화 해제' }));
    await waitFor(() => expect(workflow().editorMarkdown).toContain('a@b.kr'));
    expect(workflow().candidates.map((entry) => entry.placeholder)).not.toContain('«이메일주소_1»');
    expect(screen.queryByText('«이메일주소_1»', { selector: '.candidate-card *' })).toBeNull();
    fireEvent.click(within(cardOf('«전화번호_1»')).getByRole('button', { name: '비식별화 해제' }));
    expect(Array.from(view.container.querySelectorAll('.candidate-group__trigger')).map((t) => t.textContent)).toEqual(['인명2']);
  });

  it('undo and redo keep the chips and their candidates in step', async () => {
    const { view, workflow } = await renderWorkbench();
    const placeholders = () => workflow().candidates.map((entry) => entry.placeholder);
    const pendingChips = () => view.container.querySelectorAll('.redaction-chip--pending').length;
    const press = (label: string) => act(() => void fireEvent.click(screen.getByRole('button', { name: label })));
    const original = placeholders();

    fireEvent.click(within(chip(view.container, '«성명_1»')).getByRole('button', { name: '«성명_1» 비식별화 해제' }));
    expect(placeholders()).not.toContain('«성명_1»');
    press('실행 취소');
    expect(placeholders()).toEqual(original);
    expect(chip(view.container, '«성명_1»', 1)).toHaveClass('redaction-chip--active');
    expect(pendingChips()).toBe(0);
    press('다시 실행');
    expect(placeholders()).not.toContain('«성명_1»');
    press('실행 취소');

    // A manual redaction taken back takes its candidate with it, and redo brings both.
    const { editor } = screen.getByLabelText('비식별화 문서 편집기') as HTMLElement & { editor: Editor };
    let from = -1;
    editor.state.doc.descendants((node, pos) => {
      if (node.isText && node.text!.includes('연락했다')) from = pos + node.text!.indexOf('연락했다');
    });
    act(() => {
      editor.commands.focus();
      editor.commands.setTextSelection({ from, to: from + '연락했다'.length });
    });
    // The bubble follows the selection after a short debounce, later on a busy machine.
    await screen.findByRole('button', { name: '성명' }, { timeout: 5000 });
    fireEvent.click(screen.getByRole('button', { name: '성명' }));
    expect(placeholders()).toEqual([...original, '«성명_3»']);
    press('실행 취소');
    expect(placeholders()).toEqual(original);
    expect(chip(view.container, '«성명_3»')).toBeUndefined();
    press('다시 실행');
    expect(placeholders()).toEqual([...original, '«성명_3»']);
    expect(chip(view.container, '«성명_3»')).toHaveClass('redaction-chip--active');
    expect(pendingChips()).toBe(0);
  });

  it('shows the empty state without candidates', async () => {
    await renderWorkbench({ ok: true, markdown: '본문뿐', map: { version: 1, entities: [] } });
    expect(screen.getByText('탐지된 항목이 없습니다')).toBeInTheDocument();
    expect(
      screen.getByText(
        '자동으로 찾은 개인식별정보 후보가 없습니다. 본문에서 가릴 텍스트를 드래그해 선택하면 나타나는 메뉴에서 직접 비식별화할 수 있습니다.',
      ),
    ).toBeInTheDocument();
  });

  it('puts the promotion form in place of the candidate list', async () => {
    const open: PromotionFlow = {
      ...closedPromotion,
      pending: { documentId: 'doc-1', action: 'archive', initialMeta: {}, formKey: 1 },
    };
    await renderWorkbench(REPLY, open);
    expect(screen.queryByText('개인식별정보 후보 목록')).toBeNull();
    expect(screen.getByText('보관함에 저장')).toBeInTheDocument();
  });
});
