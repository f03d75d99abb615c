import { act, render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it, vi } from 'vitest';
import { AccountNameDialog } from './AccountNameDialog';
import { NETWORK_FAILED } from './test-fixtures';

function renderDialog(onConfirm: (name: string) => Promise<void> = () => new Promise(() => {}), initialName = '김변호') {
  const onCancel = vi.fn();
  render(<AccountNameDialog initialName={initialName} onConfirm={onConfirm} onCancel={onCancel} />);
  return { onCancel, field: screen.getByRole('textbox', { name: '이름' }) };
}

describe('AccountNameDialog', () => {
  it('opens with the name and saves it trimmed', async () => {
    const onConfirm = vi.fn(() => new Promise<void>(() => {}));
    const { field } = renderDialog(onConfirm);
    expect(screen.getByRole('dialog', { name: '이름 수정' })).toBeInTheDocument();
    expect(screen.getByText('사이드바·멤버 목록에 표시되는 이름입니다.')).toBeInTheDocument();
    expect(field).toHaveValue('김변호');

    await userEvent.clear(field);
    await userEvent.type(field, '  이변호  {Enter}');
    expect(onConfirm).toHaveBeenCalledWith('이변호');
    // It stays submitting until the caller closes it.
    expect(screen.getByRole('button', { name: '저장' })).toHaveAttribute('aria-busy', 'true');
    expect(field).toBeDisabled();
    expect(screen.getByRole('button', { name: '취소' })).toBeDisabled();
  });

  it('focuses and selects the name two frames after opening', async () => {
    const { field } = renderDialog();
    (field as HTMLInputElement).setSelectionRange(0, 0);
    await act(async () => {
      await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
    });
    expect(field).toHaveFocus();
    expect([(field as HTMLInputElement).selectionStart, (field as HTMLInputElement).selectionEnd]).toEqual([0, 3]);
  });

  it('cannot save a name of blanks', async () => {
    const onConfirm = vi.fn(() => Promise.resolve());
    const { field } = renderDialog(onConfirm);
    await userEvent.clear(field);
    await userEvent.type(field, '   {Enter}');
    expect(screen.getByRole('button', { name: '저장' })).toBeDisabled();
    expect(onConfirm).not.toHaveBeenCalled();
  });

  it('shows a rejection and lets the user try again', async () => {
    const onConfirm = vi.fn().mockRejectedValueOnce(NETWORK_FAILED).mockReturnValue(new Promise(() => {}));
    renderDialog(onConfirm);
    await userEvent.click(screen.getByRole('button', { name: '저장' }));
    expect(await screen.findByRole('alert')).toHaveTextContent(NETWORK_FAILED.message);
    expect(screen.getByRole('button', { name: '저장' })).toBeEnabled();
    await userEvent.click(screen.getByRole('button', { name: '저장' }));
    expect(onConfirm).toHaveBeenCalledTimes(2);
    expect(screen.queryByRole('alert')).not.toBeInTheDocument();
  });

  it('cancels by the button, the close control and Escape, but not while submitting', async () => {
    const { onCancel, field } = renderDialog();
    await userEvent.click(screen.getByRole('button', { name: '취소' }));
    await userEvent.click(screen.getByRole('button', { name: '닫기' }));
    await userEvent.keyboard('{Escape}');
    expect(onCancel).toHaveBeenCalledTimes(3);

    await userEvent.type(field, '{Enter}');
    await userEvent.keyboard('{Escape}');
    expect(onCancel).toHaveBeenCalledTimes(3);
  });

  it('clears the field with its clear control', async () => {
    const { field } = renderDialog();
    await userEvent.click(screen.getByRole('button', { name: '지우기' }));
    expect(field).toHaveValue('');
  });
});
