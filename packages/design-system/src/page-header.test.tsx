import { render, screen } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { PageHeader, PageScaffold } from './page-header';
import { AppThemeProvider } from './theme-provider';
import { AuthShell } from './auth-shell';
import { Popover, PopoverContent, PopoverTrigger } from './components/overlay';
import userEvent from '@testing-library/user-event';

describe('PageHeader', () => {
  it('announces the title as level 1 and shows a string description in the supporting style', () => {
    render(<PageHeader title="조직 관리" description="조직 정보와 구독 상태입니다." />);
    expect(screen.getByRole('heading', { level: 1, name: '조직 관리' })).toHaveClass('qv-heading--3');
    expect(screen.getByText('조직 정보와 구독 상태입니다.')).toHaveClass('qv-supporting');
  });

  it('shows other description content unchanged, with back and actions', () => {
    render(
      <PageHeader
        title="멤버"
        description={<span data-testid="meta">메타</span>}
        back={<button type="button">관리 홈</button>}
        actions={<button type="button">초대</button>}
      />,
    );
    expect(screen.getByTestId('meta').parentElement).toHaveClass('qv-page-header__titles');
    expect(screen.getByTestId('meta')).not.toHaveClass('qv-supporting');
    expect(screen.getByRole('button', { name: '관리 홈' }).parentElement).toHaveClass('qv-page-header__back');
  });
});

describe('PageScaffold', () => {
  it('puts the header in a banner bar above one scrolling main area', () => {
    render(
      <PageScaffold header={<PageHeader title="제목" />} contentWidth={640}>
        <p>본문</p>
      </PageScaffold>,
    );
    const main = screen.getByRole('main');
    expect(screen.getByRole('banner')).toContainElement(screen.getByRole('heading', { name: '제목' }));
    expect(main).toHaveClass('qv-page-scaffold__main');
    expect(screen.getByText('본문').parentElement).toHaveStyle({ maxWidth: '640px' });
  });
});

describe('AppThemeProvider', () => {
  it('marks its subtree with the brand theme in light mode without adding a box', () => {
    render(
      <AppThemeProvider>
        <span>내용</span>
      </AppThemeProvider>,
    );
    const wrapper = screen.getByText('내용').parentElement!;
    expect(wrapper).toHaveAttribute('data-qv-theme', 'quorvantix');
    expect(wrapper).toHaveAttribute('data-qv-mode', 'light');
    expect(wrapper).toHaveStyle({ display: 'contents' });
  });

  it('keeps overlays inside the themed subtree so they stay light', async () => {
    render(
      <AppThemeProvider>
        <Popover>
          <PopoverTrigger>열기</PopoverTrigger>
          <PopoverContent aria-label="메뉴">내용</PopoverContent>
        </Popover>
      </AppThemeProvider>,
    );
    await userEvent.setup().click(screen.getByRole('button', { name: '열기' }));
    const menu = screen.getByRole('dialog', { name: '메뉴' });
    expect(menu.closest('[data-qv-theme="quorvantix"]')).toHaveAttribute('data-qv-mode', 'light');
  });
});

describe('AuthShell', () => {
  it('frames the banner and children with the mark and the help link', () => {
    render(
      <AuthShell banner={<div>배너</div>}>
        <div>본문</div>
      </AuthShell>,
    );
    expect(screen.getByRole('img', { name: 'Quorvantix' })).toBeInTheDocument();
    const order = ['배너', '본문'].map((text) => screen.getByText(text));
    expect(order[0].compareDocumentPosition(order[1]) & Node.DOCUMENT_POSITION_FOLLOWING).toBeTruthy();
    expect(screen.getByRole('link', { name: '문의하기' })).toHaveAttribute('href', expect.stringMatching(/^mailto:.+@/));
    expect(screen.getByText(/도움이 필요하신가요\?/)).toBeInTheDocument();
  });
});
