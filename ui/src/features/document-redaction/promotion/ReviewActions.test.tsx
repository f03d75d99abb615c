import { render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { installFakeBridge } from '../../../ipc/testing';
import { ReviewActions, type ReviewActionsProps } from './ReviewActions';
import { clearToasts, createNavRecorder, withShell } from './test-support';

function renderActions(props: Partial<ReviewActionsProps> = {}) {
  const onRequestPromotion = vi.fn();
  render(
    <ReviewActions
      markdown="# 본문 «성명_1»"
      defaultExportPath="판결-비식별화.md"
      canPromote
      isArchived={false}
      onRequestPromotion={onRequestPromotion}
      {...props}
    />,
    { wrapper: withShell(createNavRecorder().nav) },
  );
  return onRequestPromotion;
}

afterEach(clearToasts);

describe('ReviewActions', () => {
  it.each([
    ['a document not yet promoted', { canPromote: true, isArchived: false }, '보관', true, true],
    ['an archived document', { canPromote: true, isArchived: true }, '보관됨', false, true],
    ['no document id', { canPromote: false, isArchived: false }, '보관', false, false],
  ])('%s', (_case, state, archiveLabel, archiveEnabled, contentEnabled) => {
    renderActions(state);
    const archive = screen.getByRole('button', { name: archiveLabel });
    expect(archive.hasAttribute('disabled')).toBe(!archiveEnabled);
    expect(screen.getByRole('button', { name: '성공사례 만들기' }).hasAttribute('disabled')).toBe(!contentEnabled);
    expect(screen.getByRole('button', { name: '내보내기' })).toBeEnabled();
  });

  it('asks for the form of the clicked action and uploads nothing', async () => {
    const fake = installFakeBridge();
    const onRequestPromotion = renderActions();
    await userEvent.click(screen.getByRole('button', { name: '보관' }));
    await userEvent.click(screen.getByRole('button', { name: '성공사례 만들기' }));
    expect(onRequestPromotion.mock.calls).toEqual([['archive'], ['content']]);
    expect(fake.calls).toEqual([]);
  });

  it('saves the Markdown from the export menu under the default name', async () => {
    const fake = installFakeBridge({ 'plugin:dialog|save': () => null });
    renderActions();
    await userEvent.click(screen.getByRole('button', { name: '내보내기' }));
    const menu = await screen.findByRole('menu');
    expect([...menu.querySelectorAll('[role="menuitem"]')].map((item) => item.textContent)).toEqual([
      '클립보드에 복사',
      '.md 파일로 저장',
    ]);
    await userEvent.click(screen.getByRole('menuitem', { name: '.md 파일로 저장' }));
    await waitFor(() => expect(fake.callsOf('plugin:dialog|save')).toHaveLength(1));
    expect(fake.calls[0].args).toEqual({
      options: { defaultPath: '판결-비식별화.md', filters: [{ name: 'Markdown', extensions: ['md'] }] },
    });
  });

  it('copies the Markdown from the export menu', async () => {
    const writeText = vi.fn(() => Promise.resolve());
    Object.defineProperty(navigator, 'clipboard', { configurable: true, value: { writeText } });
    try {
      renderActions();
      await userEvent.click(screen.getByRole('button', { name: '내보내기' }));
      await userEvent.click(await screen.findByRole('menuitem', { name: '클립보드에 복사' }));
      await waitFor(() => expect(writeText).toHaveBeenCalledWith('# 본문 «성명_1»'));
    } finally {
      Reflect.deleteProperty(navigator, 'clipboard');
    }
  });
});
