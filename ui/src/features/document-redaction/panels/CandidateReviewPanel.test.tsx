import { describe, expect, it, vi } from 'vitest';
import { fireEvent, render, screen } from '@testing-library/react';
import type { RedactionCandidate } from '../types';
import { CandidateReviewPanel, type CandidateReviewPanelProps } from './CandidateReviewPanel';

const candidates: RedactionCandidate[] = [
  { id: '«주소_1»', placeholder: '«주소_1»', originalText: '서울시', entityType: 'ADDRESS', occurrences: 1, category: 'geo', categoryLabelKo: '지리·주소·장소', labelKo: '주소' },
  { id: '«DATE_1»', placeholder: '«DATE_1»', originalText: '2024. 1. 2.', entityType: 'DATE', occurrences: 4 },
];

function renderPanel(overrides: Partial<CandidateReviewPanelProps> = {}) {
  const props: CandidateReviewPanelProps = {
    candidates,
    selectedCandidateId: '«주소_1»',
    onSelectCandidate: vi.fn(),
    onScrollToCandidate: vi.fn(),
    onDeanonymize: vi.fn(),
    scrollToCandidateId: null,
    onScrollToCandidateHandled: vi.fn(),
    openCategoryKeys: ['geo'],
    onToggleCategory: vi.fn(),
    ...overrides,
  };
  return { props, ...render(<CandidateReviewPanel {...props} />) };
}

describe('CandidateReviewPanel', () => {
  it('opens exactly the groups in openCategoryKeys and reports toggles', () => {
    const { props } = renderPanel();
    expect(screen.getByText('서울시')).toBeInTheDocument();
    expect(screen.queryByText('2024. 1. 2.')).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: /미분류/ }));
    expect(props.onToggleCategory).toHaveBeenCalledWith('other', true);
    fireEvent.click(screen.getByRole('button', { name: /지리·주소·장소/ }));
    expect(props.onToggleCategory).toHaveBeenCalledWith('geo', false);
  });

  it('clears a scroll request for a card that is not shown, without scrolling', () => {
    const scrolled = vi.spyOn(Element.prototype, 'scrollIntoView');
    const { props } = renderPanel({ scrollToCandidateId: '«DATE_1»' });
    expect(scrolled).not.toHaveBeenCalled();
    expect(props.onScrollToCandidateHandled).toHaveBeenCalledTimes(1);
  });

  it('asks for deanonymisation of the card token', () => {
    const { props } = renderPanel();
    fireEvent.click(screen.getByRole('button', { name: '비식별화 해제' }));
    expect(props.onDeanonymize).toHaveBeenCalledWith('«주소_1»');
    expect(props.onSelectCandidate).not.toHaveBeenCalled();
  });
});
