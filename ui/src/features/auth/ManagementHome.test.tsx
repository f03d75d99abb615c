import { render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it, vi } from 'vitest';
import type { MeStateOrganization } from '@quorvantix/shared';
import { installFakeBridge } from '../../ipc/testing';
import { ManagementHome } from './ManagementHome';
import { SessionProvider } from './session-context';
import { meState, organization } from './test-fixtures';

function renderHome(org: MeStateOrganization, onOpenMembers = vi.fn()) {
  render(
    <SessionProvider
      value={{ meState: meState(org), organization: org, initialView: 'management', signOut: () => {}, updateDisplayName: async () => {}, refreshMeState: async () => {} }}
    >
      <ManagementHome onOpenMembers={onOpenMembers} />
    </SessionProvider>,
  );
  return onOpenMembers;
}

const section = (heading: string) => screen.getByRole('heading', { name: heading }).closest('.qv-card') as HTMLElement;

describe('ManagementHome', () => {
  it('shows status, seats, period and plan of the organisation', () => {
    renderHome(organization());
    expect(screen.getByRole('heading', { level: 1, name: '조직 관리' })).toBeInTheDocument();
    expect(screen.getByText('조직 정보와 구독 상태입니다.')).toBeInTheDocument();
    const plan = within(section('법무법인 한빛'));
    expect(plan.getByText('법률사무소 · 활성')).toBeInTheDocument();
    expect(plan.getByText('2/5석')).toBeInTheDocument();
    expect(plan.getAllByText('2025년 3월 5일 ~ 2025년 4월 4일')).toHaveLength(1);
    expect(screen.getAllByText('2025년 3월 5일 ~ 2025년 4월 4일')).toHaveLength(2);
    expect(screen.getByText('2/5')).toBeInTheDocument();
    expect(within(section('멤버')).getByText('현재 2/5석을 사용 중입니다(멤버 + 대기 중 초대).')).toBeInTheDocument();
  });

  it('draws the known usage rows in order with their tone and remaining text', () => {
    renderHome(
      organization({
        quotas: [
          { usageType: 'ocr_pdf', monthlyQuota: 100, used: 85 },
          { usageType: 'hwp', monthlyQuota: 10, used: 1 },
          { usageType: 'text_pdf', monthlyQuota: null, used: 12 },
        ],
      }),
    );
    const usage = within(section('사용량'));
    expect(usage.getByText('이번 이용 주기의 문서 처리량입니다.')).toBeInTheDocument();
    const labels = usage.getAllByText(/PDF/).map((node) => node.textContent);
    expect(labels).toEqual(['텍스트 PDF', '스캔 PDF(OCR)']);
    expect(usage.getByText('12페이지 처리')).toBeInTheDocument();
    expect(usage.getByText('무제한')).toBeInTheDocument();
    expect(usage.queryByRole('progressbar', { name: '텍스트 PDF 사용량' })).not.toBeInTheDocument();
    const ocrBar = usage.getByRole('progressbar', { name: '스캔 PDF(OCR) 사용량' });
    expect(ocrBar).toHaveAttribute('aria-valuenow', '85');
    expect(ocrBar).toHaveClass('qv-progress--warning');
    expect(usage.getByText('85 / 100페이지')).toBeInTheDocument();
    expect(usage.getByText('잔여 15페이지')).toBeInTheDocument();
  });

  it('shows no usage card without a known usage row', () => {
    renderHome(organization({ quotas: [{ usageType: 'hwp', monthlyQuota: 10, used: 1 }] }));
    expect(screen.queryByRole('heading', { name: '사용량' })).not.toBeInTheDocument();
  });

  it('opens the member page and the billing guide', async () => {
    installFakeBridge({ plans_list: () => ({ plans: [] }) });
    const onOpenMembers = renderHome(organization());
    await userEvent.click(screen.getByRole('button', { name: '멤버 목록·초대' }));
    expect(onOpenMembers).toHaveBeenCalledTimes(1);

    await userEvent.click(screen.getByRole('button', { name: '요금제·결제 안내' }));
    expect(await screen.findByRole('dialog', { name: '요금제·결제 안내' })).toBeInTheDocument();
    await userEvent.click(screen.getAllByRole('button', { name: '닫기' })[1]);
    expect(screen.queryByRole('dialog')).not.toBeInTheDocument();
  });
});
