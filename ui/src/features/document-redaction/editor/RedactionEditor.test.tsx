import { describe, expect, it, vi } from 'vitest';
import type { Editor } from '@tiptap/core';
import { act, fireEvent, render, renderHook, screen, waitFor, within } from '@testing-library/react';
import type { RedactionCandidate } from '../types';
import { RedactionEditor, type RedactionEditorProps } from './RedactionEditor';
import { useRedactionEditorContext } from './redaction-context';
import { PANEL_GAP, PANEL_MARGIN, manualMoreGroups, placeMorePanel } from './RedactionBubbleMenu';

// ProseMirror measures the text around the selection when it focuses or scrolls.
for (const proto of [Range.prototype, Element.prototype] as Array<{ getClientRects?: unknown; getBoundingClientRect?: unknown }>) {
  proto.getClientRects ??= () => [] as unknown as DOMRectList;
  proto.getBoundingClientRect ??= () => new DOMRect();
}

const person: RedactionCandidate = {
  id: '«성명_1»',
  placeholder: '«성명_1»',
  entityType: 'PERSON',
  originalText: '홍길동',
  occurrences: 2,
  category: 'name',
  categoryLabelKo: '인명',
  labelKo: '성명',
};

function renderEditor(overrides: Partial<RedactionEditorProps> = {}) {
  const props: RedactionEditorProps = {
    markdown: '원고 «성명_1»과 «주소_9», 다시 «성명_1».',
    onMarkdownChange: vi.fn(),
    candidates: [person],
    selectedCandidateId: '',
    onSelectCandidate: vi.fn(),
    onRevealCandidate: vi.fn(),
    onCreateAnonymization: vi.fn(),
    onRemoveAnonymization: vi.fn(),
    onRestoreAnonymization: vi.fn(),
    deanonymizeRequest: null,
    onDeanonymizeHandled: vi.fn(),
    scrollToPlaceholder: null,
    onScrollHandled: vi.fn(),
    ...overrides,
  };
  const view = render(<RedactionEditor {...props} />);
  const rerender = (next: Partial<RedactionEditorProps>) => {
    Object.assign(props, next);
    view.rerender(<RedactionEditor {...props} />);
  };
  return { ...view, props, rerender };
}

function chipsOf(container: HTMLElement, placeholder: string): HTMLElement[] {
  return Array.from(container.querySelectorAll<HTMLElement>('.redaction-chip')).filter(
    (chip) => chip.querySelector('.redaction-chip__label')?.textContent === placeholder,
  );
}

describe('RedactionEditor', () => {
  it('labels the editable document and keeps spell checking off', () => {
    renderEditor();
    const editable = screen.getByLabelText('비식별화 문서 편집기');
    expect(editable).toHaveClass('redaction-prose');
    expect(editable).toHaveAttribute('spellcheck', 'false');
  });

  it('draws chips with and without candidates', () => {
    const { container } = renderEditor({ selectedCandidateId: '«성명_1»' });
    const active = chipsOf(container, '«성명_1»');
    expect(active).toHaveLength(2);
    for (const chip of active) {
      expect(chip).toHaveClass('redaction-chip', 'redaction-chip--active', 'redaction-chip--selected');
      expect(chip.querySelector('.redaction-chip__label')).toHaveAttribute('title', 'PERSON');
      expect(within(chip).getByRole('button', { name: '«성명_1» 비식별화 해제' })).toHaveAttribute('title', '비식별화 해제');
    }
    const [pending] = chipsOf(container, '«주소_9»');
    expect(pending).toHaveClass('redaction-chip--pending');
    expect(pending).not.toHaveClass('redaction-chip--selected');
    expect(pending.querySelector('.redaction-chip__label')).toHaveAttribute('title', '연결된 검수 후보가 없는 항목');
    expect(pending.querySelector('.redaction-chip__remove')).toBeNull();
  });

  it('follows candidate and selection changes', () => {
    const { container, rerender } = renderEditor();
    expect(chipsOf(container, '«성명_1»')[0]).not.toHaveClass('redaction-chip--selected');
    rerender({ selectedCandidateId: '«성명_1»' });
    expect(chipsOf(container, '«성명_1»')[0]).toHaveClass('redaction-chip--selected');
    rerender({ candidates: [] });
    const [chip] = chipsOf(container, '«성명_1»');
    expect(chip).toHaveClass('redaction-chip--pending');
    expect(chip.querySelector('.redaction-chip__remove')).toBeNull();
  });

  it('selects and reveals the candidate on a chip click; a chip without one does nothing', () => {
    const { container, props } = renderEditor();
    fireEvent.click(chipsOf(container, '«성명_1»')[1].querySelector('.redaction-chip__label')!);
    expect(props.onSelectCandidate).toHaveBeenCalledWith('«성명_1»');
    expect(props.onRevealCandidate).toHaveBeenCalledWith('«성명_1»');
    fireEvent.click(chipsOf(container, '«주소_9»')[0].querySelector('.redaction-chip__label')!);
    expect(props.onSelectCandidate).toHaveBeenCalledTimes(1);
  });

  it('deanonymises from a chip, keeping the mouse-down from moving the selection', () => {
    const { container, props } = renderEditor();
    const remove = within(chipsOf(container, '«성명_1»')[0]).getByRole('button', { name: '«성명_1» 비식별화 해제' });
    expect(fireEvent.mouseDown(remove)).toBe(false);
    expect(props.onMarkdownChange).not.toHaveBeenCalled();
    fireEvent.click(remove);
    expect(props.onRemoveAnonymization).toHaveBeenCalledWith('«성명_1»');
    expect(props.onMarkdownChange).toHaveBeenLastCalledWith('원고 홍길동과 «주소_9», 다시 홍길동.');
    expect(chipsOf(container, '«성명_1»')).toHaveLength(0);
  });

  it('carries out a deanonymise request once and clears it', () => {
    const { props, rerender } = renderEditor();
    rerender({ deanonymizeRequest: '«성명_1»' });
    expect(props.onRemoveAnonymization).toHaveBeenCalledTimes(1);
    expect(props.onDeanonymizeHandled).toHaveBeenCalledTimes(1);
    expect(props.onMarkdownChange).toHaveBeenLastCalledWith('원고 홍길동과 «주소_9», 다시 홍길동.');
  });

  it('scrolls the first chip of a token into view and clears the request, found or not', () => {
    const scrolled = vi.spyOn(Element.prototype, 'scrollIntoView');
    const { container, props, rerender } = renderEditor();
    const focused = document.activeElement;
    rerender({ scrollToPlaceholder: '«성명_1»' });
    expect(scrolled).toHaveBeenCalledTimes(1);
    expect(scrolled).toHaveBeenCalledWith({ behavior: 'smooth', block: 'center' });
    expect(scrolled.mock.contexts[0]).toBe(chipsOf(container, '«성명_1»')[0].parentElement);
    expect(document.activeElement).toBe(focused);
    expect(props.onScrollHandled).toHaveBeenCalledTimes(1);
    rerender({ scrollToPlaceholder: '«성명_404»' });
    expect(scrolled).toHaveBeenCalledTimes(1);
    expect(props.onScrollHandled).toHaveBeenCalledTimes(2);
  });

  it('scrolls to a token standing in a code block, where no chip can stand', () => {
    const scrolled = vi.spyOn(Element.prototype, 'scrollIntoView');
    const { container, props, rerender } = renderEditor({ markdown: '첫 문단\n\n```\n원고 «성명_1»\n```' });
    rerender({ scrollToPlaceholder: '«성명_1»' });
    expect(scrolled).toHaveBeenCalledTimes(1);
    expect(scrolled.mock.contexts[0]).toBe(container.querySelector('pre code'));
    expect(props.onScrollHandled).toHaveBeenCalledTimes(1);
  });

  it('offers the ten formatting commands in a labelled toolbar', () => {
    renderEditor();
    const toolbar = screen.getByRole('toolbar', { name: '문서 서식 도구 모음' });
    expect(within(toolbar).getAllByRole('button').map((button) => button.getAttribute('aria-label'))).toEqual([
      '실행 취소',
      '다시 실행',
      '제목 1',
      '제목 2',
      '제목 3',
      '굵게',
      '기울임',
      '불릿 리스트',
      '번호 리스트',
      '인용구',
    ]);
    expect(within(toolbar).getByRole('button', { name: '실행 취소' })).toBeDisabled();
  });

  it('undoes from the toolbar after an edit', async () => {
    const { container, props } = renderEditor();
    fireEvent.click(within(chipsOf(container, '«성명_1»')[0]).getByRole('button', { name: '«성명_1» 비식별화 해제' }));
    const undo = screen.getByRole('button', { name: '실행 취소' });
    expect(undo).toBeEnabled();
    act(() => {
      fireEvent.click(undo);
    });
    // A write that took long on a busy machine makes the next one wait for a pause.
    await waitFor(() =>
      expect(props.onMarkdownChange).toHaveBeenLastCalledWith('원고 «성명_1»과 «주소_9», 다시 «성명_1».'),
    );
  });
});

describe('the toolbar on a long document', () => {
  it('quotes a selection that crosses a chunk of blocks', async () => {
    const markdown = Array.from({ length: 50 }, (_, index) => `문단 ${index + 1}`).join('\n\n');
    const { props } = renderEditor({ markdown });
    const prose = screen.getByLabelText('비식별화 문서 편집기') as HTMLElement & { editor: Editor };
    const { editor } = prose;
    let from = 0;
    let to = 0;
    editor.state.doc.descendants((node, pos) => {
      if (node.isTextblock && node.textContent === '문단 39') from = pos + 1;
      if (node.isTextblock && node.textContent === '문단 42') to = pos + 3;
      return !node.isTextblock;
    });
    act(() => {
      editor.commands.setTextSelection({ from, to });
    });
    fireEvent.click(screen.getByRole('button', { name: '인용구' }));
    fireEvent.blur(prose);
    await waitFor(() =>
      expect(props.onMarkdownChange).toHaveBeenLastCalledWith(
        expect.stringContaining('문단 38\n\n> 문단 39\n>\n> 문단 40\n>\n> 문단 41\n>\n> 문단 42\n\n문단 43'),
      ),
    );
  });
});

describe('writing a long document back', () => {
  it('waits for a pause or a blur instead of writing on every change', async () => {
    const paragraph = '가나다라마바사 아자차카타파하 '.repeat(20);
    const markdown = `원고 «성명_1»\n\n${Array.from({ length: 240 }, () => paragraph).join('\n\n')}`;
    expect(markdown.length).toBeGreaterThan(64 * 1024);
    const { container, props } = renderEditor({ markdown });
    fireEvent.click(within(chipsOf(container, '«성명_1»')[0]).getByRole('button', { name: '«성명_1» 비식별화 해제' }));
    expect(props.onRemoveAnonymization).toHaveBeenCalledWith('«성명_1»');
    expect(props.onMarkdownChange).not.toHaveBeenCalled();
    fireEvent.blur(screen.getByLabelText('비식별화 문서 편집기'));
    await waitFor(() => expect(props.onMarkdownChange).toHaveBeenCalledTimes(1));
    expect((props.onMarkdownChange as ReturnType<typeof vi.fn>).mock.calls[0][0]).toMatch(/^원고 홍길동\n\n가나다라/);
  });
});

describe('redaction editor context', () => {
  it('refuses to be read outside its provider', () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    expect(() => renderHook(() => useRedactionEditorContext())).toThrow(
      'useRedactionEditorContext must be used within a RedactionEditorProvider',
    );
  });
});

describe('manualMoreGroups', () => {
  it('groups the non-core options by category, leaving out a category whose only option is core', () => {
    expect(manualMoreGroups().map((group) => [group.categoryLabelKo, group.options.map((option) => option.labelKo)])).toEqual([
      ['주민·외국인등록번호', ['주민등록번호', '외국인등록번호']],
      ['연락처', ['전화번호', '이메일주소']],
      ['정부발급 식별번호', ['여권번호', '면허번호']],
      ['조직·기관', ['사업자등록번호']],
      ['금융·자산', ['계좌번호', '카드번호', '보험증권번호']],
      ['차량', ['차량번호']],
      ['의료·건강', ['건강보험증번호']],
      ['지리·주소·장소', ['지역·장소']],
      ['통신·디지털 흔적', ['URL', 'IP주소']],
    ]);
  });
});

describe('the selection bubble', () => {
  function selectText(editor: Editor, text: string) {
    let from = -1;
    editor.state.doc.descendants((node, pos) => {
      if (from === -1 && node.isText && node.text!.includes(text)) from = pos + node.text!.indexOf(text);
    });
    act(() => {
      editor.commands.focus();
      editor.commands.setTextSelection({ from, to: from + text.length });
    });
  }
  // The bubble follows the selection after a short debounce, later on a busy machine.
  const BUBBLE_WAIT = { timeout: 5000 };
  const bubbleButton = () => screen.queryByRole('button', { name: '성명', hidden: false });

  it('closes once its redaction is done', async () => {
    const { props } = renderEditor({ markdown: '원고 홍길동, 다시 홍길동', candidates: [] });
    const { editor } = screen.getByLabelText('비식별화 문서 편집기') as HTMLElement & { editor: Editor };
    selectText(editor, '홍길동');
    await waitFor(() => expect(bubbleButton()).not.toBeNull(), BUBBLE_WAIT);
    fireEvent.click(bubbleButton()!);
    expect(props.onCreateAnonymization).toHaveBeenCalledWith(expect.objectContaining({ placeholder: '«성명_1»' }));
    expect(editor.state.selection.empty).toBe(true);
    await waitFor(() => expect(bubbleButton()).toBeNull(), BUBBLE_WAIT);
  });

  it('hands on Markdown that keeps a redacted address in no link', async () => {
    const { props } = renderEditor({ markdown: '연락처 lee.younghee@lawfirm.example 로 연락', candidates: [] });
    const { editor } = screen.getByLabelText('비식별화 문서 편집기') as HTMLElement & { editor: Editor };
    selectText(editor, 'lee.younghee@lawfirm.example');
    await waitFor(() => expect(bubbleButton()).not.toBeNull(), BUBBLE_WAIT);
    fireEvent.click(screen.getByRole('button', { name: '더보기' }));
    fireEvent.click(screen.getByRole('button', { name: '이메일주소' }));
    expect(props.onMarkdownChange).toHaveBeenLastCalledWith('연락처 «이메일주소_1» 로 연락');
  });

  it('hands on no pasted link holding a value the document was opened redacted for', () => {
    const { props } = renderEditor({ markdown: '원고 «성명_1»' });
    const { editor } = screen.getByLabelText('비식별화 문서 편집기') as HTMLElement & { editor: Editor };
    editor.commands.setTextSelection(editor.state.doc.content.size - 2);
    act(() => {
      // 홍길동, percent-encoded.
      editor.view.pasteHTML('<p>, <a href="https://x.example/%ED%99%8D%EA%B8%B8%EB%8F%99">블로그</a></p>', new Event('paste') as ClipboardEvent);
    });
    expect(props.onMarkdownChange).toHaveBeenLastCalledWith('원고 «성명_1», 블로그');
  });

  it('closes on Escape until the selection changes', async () => {
    renderEditor({ markdown: '원고 홍길동과 피고 이을녀', candidates: [] });
    const prose = screen.getByLabelText('비식별화 문서 편집기') as HTMLElement & { editor: Editor };
    selectText(prose.editor, '홍길동');
    await waitFor(() => expect(bubbleButton()).not.toBeNull(), BUBBLE_WAIT);
    fireEvent.keyDown(prose, { key: 'Escape' });
    await waitFor(() => expect(bubbleButton()).toBeNull(), BUBBLE_WAIT);
    expect(prose.editor.state.selection.empty).toBe(false);
    selectText(prose.editor, '이을녀');
    await waitFor(() => expect(bubbleButton()).not.toBeNull(), BUBBLE_WAIT);
  });

  it('closes its "더보기" panel on the first Escape and itself on the second', async () => {
    renderEditor({ markdown: '원고 홍길동', candidates: [] });
    const prose = screen.getByLabelText('비식별화 문서 편집기') as HTMLElement & { editor: Editor };
    selectText(prose.editor, '홍길동');
    await waitFor(() => expect(bubbleButton()).not.toBeNull(), BUBBLE_WAIT);
    fireEvent.click(screen.getByRole('button', { name: '더보기' }));
    expect(screen.getByRole('button', { name: 'IP주소' })).toBeInTheDocument();
    fireEvent.keyDown(prose, { key: 'Escape' });
    await waitFor(() => expect(screen.queryByRole('button', { name: 'IP주소' })).toBeNull(), BUBBLE_WAIT);
    expect(bubbleButton()).not.toBeNull();
    fireEvent.keyDown(prose, { key: 'Escape' });
    await waitFor(() => expect(bubbleButton()).toBeNull(), BUBBLE_WAIT);
  });

  it('is drawn in a layer of its own against the window, not inside the scrolling editor', async () => {
    const { container } = renderEditor({ markdown: '원고 홍길동', candidates: [] });
    const { editor } = screen.getByLabelText('비식별화 문서 편집기') as HTMLElement & { editor: Editor };
    selectText(editor, '홍길동');
    await waitFor(() => expect(bubbleButton()).not.toBeNull(), BUBBLE_WAIT);
    const bar = bubbleButton()!.closest<HTMLElement>('.redaction-bubble')!;
    expect(container.contains(bar)).toBe(false);
    expect(bar.parentElement).toHaveClass('redaction-bubble-layer');
    expect(bar.parentElement!.children).toHaveLength(1);
    await waitFor(() => expect(bar.style.position).toBe('fixed'), BUBBLE_WAIT);
  });

  it('hides when the focus leaves the editor for a button elsewhere on the page', async () => {
    renderEditor({ markdown: '원고 홍길동', candidates: [] });
    const { editor } = screen.getByLabelText('비식별화 문서 편집기') as HTMLElement & { editor: Editor };
    const elsewhere = document.body.appendChild(document.createElement('button'));
    try {
      selectText(editor, '홍길동');
      await waitFor(() => expect(bubbleButton()).not.toBeNull(), BUBBLE_WAIT);
      act(() => elsewhere.focus());
      await waitFor(() => expect(bubbleButton()).toBeNull(), BUBBLE_WAIT);
    } finally {
      elsewhere.remove();
    }
  });

  it('keeps the editor\'s selection through a press on any of its buttons and leaves the focus in the editor', async () => {
    renderEditor({ markdown: '원고 홍길동', candidates: [] });
    const prose = screen.getByLabelText('비식별화 문서 편집기') as HTMLElement & { editor: Editor };
    selectText(prose.editor, '홍길동');
    await waitFor(() => expect(bubbleButton()).not.toBeNull(), BUBBLE_WAIT);
    fireEvent.click(screen.getByRole('button', { name: '더보기' }));
    const bar = bubbleButton()!.closest<HTMLElement>('.redaction-bubble')!;
    const buttons = within(bar).getAllByRole('button');
    expect(buttons.length).toBe(4 + 15);
    for (const button of buttons) {
      expect(fireEvent.mouseDown(button), button.textContent!).toBe(false);
    }
    for (const option of within(bar.querySelector<HTMLElement>('.redaction-bubble__panel')!).getAllByRole('button')) {
      expect(option).toHaveAttribute('tabindex', '-1');
    }
    expect(document.activeElement).toBe(prose);
  });

  it('closes its "더보기" panel without redacting on a pointer press outside it', async () => {
    const { props } = renderEditor({ markdown: '원고 홍길동', candidates: [] });
    const { editor } = screen.getByLabelText('비식별화 문서 편집기') as HTMLElement & { editor: Editor };
    selectText(editor, '홍길동');
    await waitFor(() => expect(bubbleButton()).not.toBeNull(), BUBBLE_WAIT);
    fireEvent.click(screen.getByRole('button', { name: '더보기' }));
    fireEvent.pointerDown(screen.getByRole('button', { name: 'IP주소' }));
    expect(screen.getByRole('button', { name: 'IP주소' })).toBeInTheDocument();
    fireEvent.pointerDown(document.body);
    await waitFor(() => expect(screen.queryByRole('button', { name: 'IP주소' })).toBeNull(), BUBBLE_WAIT);
    expect(props.onCreateAnonymization).not.toHaveBeenCalled();
  });
});

describe('placeMorePanel', () => {
  const viewport = { width: 1280, height: 832 };
  const panel = { width: 226, height: 320 };
  const button = (left: number, top: number) => ({ left, top, right: left + 60, bottom: top + 30 });
  it.each([
    ['room below: just below the button, left-aligned', button(600, 300), panel, viewport,
      { left: 600, top: 330 + PANEL_GAP, maxHeight: null }],
    ['less room below than its height but enough for a handful: below, shorter', button(900, 500), panel, viewport,
      { left: 900, top: 530 + PANEL_GAP, maxHeight: 832 - PANEL_MARGIN - 530 - PANEL_GAP }],
    ['near the bottom: above the button', button(600, 740), panel, viewport,
      { left: 600, top: 740 - PANEL_GAP - 320, maxHeight: null }],
    ['room on neither side: on the larger one, as high as that room', button(600, 220), panel, { width: 1280, height: 400 },
      { left: 600, top: PANEL_MARGIN, maxHeight: 220 - PANEL_GAP - PANEL_MARGIN }],
    ['at the right edge: moved left into the window', button(1200, 300), panel, viewport,
      { left: 1280 - PANEL_MARGIN - 226, top: 330 + PANEL_GAP, maxHeight: null }],
    ['a short panel with just its room below: below', button(600, 700), { width: 226, height: 90 }, viewport,
      { left: 600, top: 730 + PANEL_GAP, maxHeight: null }],
  ])('%s', (_, at, size, window, expected) => {
    expect(placeMorePanel(at, size, window)).toEqual(expected);
  });
});
