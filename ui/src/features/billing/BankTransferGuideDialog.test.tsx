import { act, render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { toast } from 'sonner';
import { describe, expect, it, vi } from 'vitest';
import type { PublicPlan } from '@quorvantix/shared';
import { installFakeBridge } from '../../ipc/testing';
import { SessionProvider } from '../auth/session-context';
import { meState, NETWORK_FAILED, organization } from '../auth/test-fixtures';
import { BankTransferGuideDialog, BILLING_EMAIL } from './BankTransferGuideDialog';

const individual: PublicPlan = {
  code: 'individual',
  name: '개인',
  monthlyPriceKrw: 30_000,
  seatLimit: 1,
  quotas: [{ usageType: 'ocr_pdf', monthlyQuota: 300 }],
};
const firm: PublicPlan = { code: 'firm', name: '법률사무소', monthlyPriceKrw: 24_000, seatLimit: null, quotas: [] };

function renderGuide(seatsUsed: number, onClose = vi.fn()) {
  const org = organization({ seatsUsed });
  render(
    <SessionProvider
      value={{ meState: meState(org), organization: org, initialView: 'management', signOut: () => {}, updateDisplayName: async () => {}, refreshMeState: async () => {} }}
    >
      <BankTransferGuideDialog onClose={onClose} />
    </SessionProvider>,
  );
  return onClose;
}

const card = (name: string) => screen.getByRole('heading', { name }).closest('.qv-card') as HTMLElement;

describe('BankTransferGuideDialog', () => {
  it('quotes both plans with VAT and the per-seat discount', async () => {
    installFakeBridge({ plans_list: () => ({ plans: [individual, firm] }) });
    renderGuide(1);
    expect(screen.getByRole('status', { name: '요금제를 불러오는 중' })).toBeInTheDocument();

    const firmCard = await screen.findByRole('heading', { name: '법률사무소' }).then((h) => h.closest('.qv-card') as HTMLElement);
    const firmView = within(firmCard);
    expect(firmView.getByText('1인당 월 24,000원')).toBeInTheDocument();
    expect(firmView.getByText('VAT 별도 · 최소 2석')).toBeInTheDocument();
    expect(firmView.getByText('개인 요금제보다 1인당 20% 저렴합니다.')).toBeInTheDocument();
    expect(firmView.getByRole('spinbutton', { name: '좌석 수' })).toHaveValue(2);
    expect(firmView.getByText('52,800원')).toBeInTheDocument();
    expect(firmView.getByText('24,000원 × 2석 + VAT 4,800원')).toBeInTheDocument();
    expect(firmView.getByText('스캔 PDF(OCR) 1인당 월 300페이지 · 사무소 합산')).toBeInTheDocument();
    expect(firmCard.getAttribute('style')).toContain('border: 2px solid var(--color-accent)');
    expect(card('개인').getAttribute('style') ?? '').not.toContain('border');

    const individualView = within(card('개인'));
    expect(individualView.getByText('월 30,000원')).toBeInTheDocument();
    expect(individualView.getByText('개인 변호사용')).toBeInTheDocument();
    expect(individualView.getByText('30,000원 + VAT 3,000원')).toBeInTheDocument();
    expect(individualView.getByText('33,000원')).toBeInTheDocument();
    expect(individualView.queryByRole('spinbutton')).not.toBeInTheDocument();
    expect(individualView.queryByText(/저렴합니다/)).not.toBeInTheDocument();

    expect(screen.getByText(`${BILLING_EMAIL} 주소로 조직 이름, 요금제, 좌석 수, 입금자명을 보내 주세요.`)).toBeInTheDocument();
    expect(screen.getByText('입금을 빠르게 확인하기 위한 규칙입니다. 현재 조직 이름은 법무법인 한빛입니다.')).toBeInTheDocument();
  });

  it('starts the seat input at the seats used and requotes as it changes', async () => {
    installFakeBridge({ plans_list: () => ({ plans: [individual, firm] }) });
    renderGuide(5);
    const seats = await screen.findByRole('spinbutton', { name: '좌석 수' });
    expect(seats).toHaveValue(5);
    expect(within(card('법률사무소')).getByText('132,000원')).toBeInTheDocument();

    await userEvent.clear(seats);
    await userEvent.type(seats, '10');
    expect(within(card('법률사무소')).getByText('24,000원 × 10석 + VAT 24,000원')).toBeInTheDocument();
  });

  it('shows no price, quote or discount for a plan without a price, but keeps its caption and seat input', async () => {
    installFakeBridge({ plans_list: () => ({ plans: [individual, { ...firm, monthlyPriceKrw: null }] }) });
    renderGuide(2);
    const view = within(await screen.findByRole('heading', { name: '법률사무소' }).then((h) => h.closest('.qv-card') as HTMLElement));
    expect(view.getByText('VAT 별도 · 최소 2석')).toBeInTheDocument();
    expect(view.getByRole('spinbutton', { name: '좌석 수' })).toBeInTheDocument();
    expect(view.queryByText(/\d원/)).not.toBeInTheDocument();
    expect(view.queryByText('월 확정 입금액')).not.toBeInTheDocument();
  });

  it('shows no discount when the seat-applied price is not lower', async () => {
    installFakeBridge({ plans_list: () => ({ plans: [individual, { ...firm, monthlyPriceKrw: 30_000 }] }) });
    renderGuide(2);
    await screen.findByRole('heading', { name: '법률사무소' });
    expect(screen.queryByText(/저렴합니다/)).not.toBeInTheDocument();
  });

  it('shows a load failure with a retry that loads again', async () => {
    const fake = installFakeBridge({ plans_list: () => Promise.reject(NETWORK_FAILED) });
    renderGuide(1);
    const alert = await screen.findByRole('alert');
    expect(alert).toHaveTextContent('요금제 정보를 불러오지 못했습니다');
    expect(alert).toHaveTextContent(NETWORK_FAILED.message);

    fake.setHandler('plans_list', () => ({ plans: [individual] }));
    await userEvent.click(within(alert).getByRole('button', { name: '다시 시도' }));
    expect(await screen.findByRole('heading', { name: '개인' })).toBeInTheDocument();
    expect(fake.callsOf('plans_list')).toHaveLength(2);
  });

  it('copies the billing address and reports the outcome by toast', async () => {
    installFakeBridge({ plans_list: () => ({ plans: [] }) });
    const success = vi.spyOn(toast, 'success');
    const failure = vi.spyOn(toast, 'error');
    const user = userEvent.setup();
    const writeText = vi.spyOn(navigator.clipboard, 'writeText');
    renderGuide(1);

    await user.click(screen.getByRole('button', { name: '이메일 주소 복사' }));
    expect(writeText).toHaveBeenCalledWith(BILLING_EMAIL);
    expect(success).toHaveBeenCalledWith('이메일 주소를 복사했습니다.');

    writeText.mockRejectedValueOnce(new Error('denied'));
    await user.click(screen.getByRole('button', { name: '이메일 주소 복사' }));
    await act(async () => {});
    expect(failure).toHaveBeenCalledWith('복사하지 못했습니다. 주소를 직접 선택해 복사해 주세요.');
  });

  it('closes by the header control, the footer button and Escape', async () => {
    installFakeBridge({ plans_list: () => ({ plans: [] }) });
    const onClose = renderGuide(1);
    const closers = screen.getAllByRole('button', { name: '닫기' });
    expect(closers).toHaveLength(2);
    for (const button of closers) await userEvent.click(button);
    await userEvent.keyboard('{Escape}');
    expect(onClose).toHaveBeenCalledTimes(3);
  });
});
