import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it, vi } from 'vitest';
import type { DerivedCaseMeta } from './derive-title';
import type { PromotionAction, PromotionFormValues } from './promote';
import { PromotionPanel } from './PromotionPanel';

const DERIVED: DerivedCaseMeta = {
  caseCourt: '창원지방법원 마산지원',
  caseDocket: '2024가단121183',
  caseName: '손해배상(기)',
  documentKind: '판결문',
};

/** Renders the panel and waits for its own focus move, which would otherwise land mid-typing. */
async function renderPanel(
  options: { action?: PromotionAction; initialMeta?: DerivedCaseMeta; onConfirm?: (values: PromotionFormValues) => Promise<unknown> } = {},
) {
  const onConfirm = vi.fn(options.onConfirm ?? (() => Promise.resolve(true)));
  const onCancel = vi.fn();
  const user = userEvent.setup();
  render(
    <PromotionPanel
      action={options.action ?? 'archive'}
      initialMeta={options.initialMeta ?? DERIVED}
      onConfirm={onConfirm}
      onCancel={onCancel}
    />,
  );
  await waitFor(() => expect(document.activeElement).toBe(field('제목')));
  return { onConfirm, onCancel, user };
}

const field = (name: string) => screen.getByRole('textbox', { name }) as HTMLInputElement;
const caseToggle = () => screen.getByRole('button', { name: '사건 정보 (법원·사건번호·사건명)' });

function pasteInto(element: HTMLElement, text: string) {
  fireEvent.paste(element, { clipboardData: { getData: () => text } });
}

describe('PromotionPanel', () => {
  it.each([
    ['archive', '보관함에 저장', '보관하기'],
    ['content', '성공사례 만들기', '성공사례 만들기'],
  ] as const)('names itself for %s', async (action, title, submit) => {
    await renderPanel({ action });
    const panel = screen.getByRole('complementary', { name: title });
    expect(within(panel).getByRole('button', { name: submit })).toHaveAttribute('type', 'submit');
    expect(within(panel).getByText('당사자 실명 같은 개인정보는 제목에 넣지 않도록 주의해 주세요.')).toBeInTheDocument();
  });

  it('focuses the title with its text selected two frames after it is shown', async () => {
    await renderPanel();
    const title = field('제목');
    expect([title.selectionStart, title.selectionEnd]).toEqual([0, title.value.length]);
  });

  it('lets the title follow the case fields until the user edits it', async () => {
    const { user, onConfirm } = await renderPanel();
    expect(field('제목').value).toBe('창원지방법원 마산지원 2024가단121183 손해배상(기)');
    await user.clear(field('사건명'));
    expect(field('제목').value).toBe('창원지방법원 마산지원 2024가단121183');

    await user.click(field('제목'));
    await user.type(field('제목'), ' 항소');
    await user.type(field('사건명'), '대여금');
    expect(field('제목').value).toBe('창원지방법원 마산지원 2024가단121183 항소');

    await user.click(screen.getByRole('button', { name: '지우기' }));
    await user.type(field('법원명'), '{Enter}');
    expect(field('제목').value).toBe('');
    expect(onConfirm).toHaveBeenCalledWith({
      title: '',
      documentKind: '판결문',
      caseCourt: '창원지방법원 마산지원',
      caseDocket: '2024가단121183',
      caseName: '대여금',
      memo: '',
    });
  });

  it('starts empty without derived details: no title, no kind, the case section closed', async () => {
    await renderPanel({ initialMeta: {} });
    expect(field('제목').value).toBe('');
    expect(screen.getByRole('combobox', { name: '문서종류' })).toHaveTextContent('선택 안 함');
    expect(caseToggle()).toHaveAttribute('aria-expanded', 'false');
    expect(screen.queryByRole('textbox', { name: '법원명' })).toBeNull();
  });

  it('opens the case section for a case-linked kind until the user toggles it, keeping the values', async () => {
    const { user } = await renderPanel({ initialMeta: {} });
    await user.click(screen.getByRole('combobox', { name: '문서종류' }));
    await user.click(await screen.findByRole('option', { name: '서면' }));
    expect(caseToggle()).toHaveAttribute('aria-expanded', 'true');
    await user.type(field('법원명'), '대전지방법원');
    await user.click(caseToggle());
    expect(caseToggle()).toHaveAttribute('aria-expanded', 'false');
    // The user's choice holds over the kind.
    await user.click(screen.getByRole('combobox', { name: '문서종류' }));
    await user.click(await screen.findByRole('option', { name: '판결문' }));
    expect(caseToggle()).toHaveAttribute('aria-expanded', 'false');
    await user.click(caseToggle());
    expect(field('법원명').value).toBe('대전지방법원');
    expect(field('제목').value).toBe('대전지방법원');
  });

  it('starts on free input for a kind outside the presets and sends the free text', async () => {
    const { user, onConfirm } = await renderPanel({ initialMeta: { documentKind: '내용증명' } });
    expect(screen.getByRole('combobox', { name: '문서종류' })).toHaveTextContent('직접 입력…');
    expect(field('문서종류 직접 입력').value).toBe('내용증명');
    await user.type(field('문서종류 직접 입력'), ' 회신{Enter}');
    expect(onConfirm.mock.calls[0][0].documentKind).toBe('내용증명 회신');
  });

  it('focuses the free input when the user chooses it; clearing the kind sends none', async () => {
    const { user, onConfirm } = await renderPanel();
    await user.click(screen.getByRole('combobox', { name: '문서종류' }));
    await user.click(await screen.findByRole('option', { name: '직접 입력…' }));
    await waitFor(() => expect(document.activeElement).toBe(field('문서종류 직접 입력')));
    await user.click(screen.getByRole('button', { name: '문서종류 지우기' }));
    expect(screen.queryByRole('textbox', { name: '문서종류 직접 입력' })).toBeNull();
    await user.click(screen.getByRole('button', { name: '보관하기' }));
    expect(onConfirm.mock.calls[0][0].documentKind).toBe('');
  });

  it('shows the kind it sends while the kind is chosen, cleared and chosen again', async () => {
    const warn = vi.spyOn(console, 'warn');
    const error = vi.spyOn(console, 'error');
    try {
      const { user, onConfirm } = await renderPanel({ initialMeta: {} });
      const kind = screen.getByRole('combobox', { name: '문서종류' });
      const choose = async (name: string) => {
        await user.click(kind);
        await user.click(await screen.findByRole('option', { name }));
      };
      const send = async () => {
        await user.click(screen.getByRole('button', { name: '보관하기' }));
        return onConfirm.mock.calls.at(-1)![0].documentKind;
      };

      await choose('판결문');
      expect(kind).toHaveTextContent('판결문');
      expect(await send()).toBe('판결문');

      await user.click(screen.getByRole('button', { name: '문서종류 지우기' }));
      expect(kind).toHaveTextContent('선택 안 함');
      expect(await send()).toBe('');

      await choose('계약서');
      expect(kind).toHaveTextContent('계약서');
      expect(await send()).toBe('계약서');

      const messages = [...warn.mock.calls, ...error.mock.calls].map((call) => String(call[0]));
      expect(messages.filter((text) => /controlled/i.test(text))).toEqual([]);
    } finally {
      warn.mockRestore();
      error.mockRestore();
    }
  });

  it('locks the controls while sending and ignores a second confirm', async () => {
    let settle: (value: boolean) => void = () => {};
    const { user, onConfirm } = await renderPanel({ onConfirm: () => new Promise<boolean>((resolve) => (settle = resolve)) });
    await user.type(field('사건번호'), '{Enter}');
    expect(onConfirm).toHaveBeenCalledTimes(1);
    expect(screen.getByRole('button', { name: '보관하기' })).toBeDisabled();
    expect(screen.getByRole('button', { name: '취소' })).toBeDisabled();
    expect(screen.getByRole('button', { name: '닫기' })).toBeDisabled();
    fireEvent.submit(field('제목').form!);
    expect(onConfirm).toHaveBeenCalledTimes(1);
    await act(async () => settle(false));
    expect(screen.getByRole('button', { name: '보관하기' })).toBeEnabled();
    expect(field('제목').value).toBe('창원지방법원 마산지원 2024가단121183 손해배상(기)');
  });

  it('closes through "닫기" and "취소"', async () => {
    const { user, onCancel } = await renderPanel();
    await user.click(screen.getByRole('button', { name: '닫기' }));
    await user.click(screen.getByRole('button', { name: '취소' }));
    expect(onCancel).toHaveBeenCalledTimes(2);
  });

  it('keeps pasted lines on one line in single-line fields', async () => {
    await renderPanel();
    const court = field('법원명');
    court.setSelectionRange(0, court.value.length);
    pasteInto(court, '서울고등법원\r\n제3민사부\t');
    expect(field('법원명').value).toBe('서울고등법원 제3민사부 ');
  });

  it('cuts a pasted memo to 2000 characters and counts it', async () => {
    await renderPanel();
    const memo = screen.getByRole('textbox', { name: '메모' });
    fireEvent.change(memo, { target: { value: 'm'.repeat(2500) } });
    expect((memo as HTMLTextAreaElement).value).toHaveLength(2000);
    expect(screen.getByText('2000/2000')).toBeInTheDocument();
  });

  it('warns when the title reaches 200 characters and never keeps half a pair', async () => {
    const { user } = await renderPanel({ initialMeta: {} });
    const title = field('제목');
    await user.click(title);
    pasteInto(title, 'x'.repeat(150));
    expect(screen.queryByText('제목은 200자까지 저장돼요.')).toBeNull();
    fireEvent.change(title, { target: { value: `${'x'.repeat(199)}😀` } });
    expect(field('제목').value).toBe('x'.repeat(199));
    expect(screen.getByText('제목은 200자까지 저장돼요.')).toBeInTheDocument();
    fireEvent.change(title, { target: { value: 'x'.repeat(200) } });
    expect(screen.getByText('제목은 200자까지 저장돼요.')).toBeInTheDocument();
  });
});
