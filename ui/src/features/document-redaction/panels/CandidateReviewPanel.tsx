import { memo, useCallback, useEffect, useMemo, useRef } from 'react';
import { Collapsible } from 'radix-ui';
import { ChevronRight, ShieldCheck } from 'lucide-react';
import { Badge, Button, SupportingText, Text } from '@quorvantix/design-system';
import type { RedactionCandidate } from '../types';
import { groupByCategory, type CandidateGroup } from './candidate-grouping';
import { PanelHeading } from './PanelHeading';

export interface CandidateReviewPanelProps {
  candidates: readonly RedactionCandidate[];
  selectedCandidateId: string;
  onSelectCandidate: (id: string) => void;
  onScrollToCandidate: (placeholder: string) => void;
  onDeanonymize: (placeholder: string) => void;
  scrollToCandidateId: string | null;
  onScrollToCandidateHandled: () => void;
  openCategoryKeys: readonly string[];
  onToggleCategory: (key: string, open: boolean) => void;
}

type RegisterCard = (id: string, element: HTMLElement | null) => void;

interface CandidateCardProps {
  candidate: RedactionCandidate;
  selected: boolean;
  register: RegisterCard;
  onSelectCandidate: (id: string) => void;
  onScrollToCandidate: (placeholder: string) => void;
  onDeanonymize: (placeholder: string) => void;
}

const CandidateCard = memo(function CandidateCard({
  candidate,
  selected,
  register,
  onSelectCandidate,
  onScrollToCandidate,
  onDeanonymize,
}: CandidateCardProps) {
  const ref = useCallback((element: HTMLElement | null) => register(candidate.id, element), [register, candidate.id]);
  return (
    <div ref={ref} className="candidate-card" data-selected={selected || undefined}>
      <button
        type="button"
        className="candidate-card__main"
        onClick={() => {
          onSelectCandidate(candidate.id);
          onScrollToCandidate(candidate.placeholder);
        }}
      >
        <Text as="span" size="sm" weight="medium" truncate>
          {candidate.placeholder}
        </Text>
        <SupportingText as="span" size="sm" truncate>
          {candidate.originalText}
        </SupportingText>
        <span className="candidate-card__badges">
          <Badge tone="neutral">{candidate.labelKo || candidate.entityType}</Badge>
          <Badge tone="neutral">{`${candidate.occurrences}회`}</Badge>
        </span>
      </button>
      <Button size="sm" variant="secondary" className="candidate-card__remove" onClick={() => onDeanonymize(candidate.placeholder)}>
        비식별화 해제
      </Button>
    </div>
  );
});

interface GroupSectionProps extends Omit<CandidateCardProps, 'candidate' | 'selected'> {
  group: CandidateGroup;
  open: boolean;
  selectedCandidateId: string;
  onToggleCategory: (key: string, open: boolean) => void;
}

function GroupSection({ group, open, selectedCandidateId, onToggleCategory, ...cardProps }: GroupSectionProps) {
  return (
    <Collapsible.Root
      className="candidate-group"
      open={open}
      onOpenChange={(next) => onToggleCategory(group.key, next)}
    >
      <Collapsible.Trigger className="candidate-group__trigger">
        <ChevronRight size={16} aria-hidden className="candidate-group__chevron" />
        <Text as="span" size="base" weight="semibold">
          {group.labelKo}
        </Text>
        <SupportingText as="span" size="sm">
          {group.candidates.length}
        </SupportingText>
      </Collapsible.Trigger>
      <Collapsible.Content className="candidate-group__content">
        {group.candidates.map((candidate) => (
          <CandidateCard
            key={candidate.id}
            candidate={candidate}
            selected={candidate.id === selectedCandidateId}
            {...cardProps}
          />
        ))}
      </Collapsible.Content>
    </Collapsible.Root>
  );
}

function EmptyState() {
  return (
    <div className="candidate-empty">
      <span className="candidate-empty__icon" aria-hidden>
        <ShieldCheck size={18} />
      </span>
      <Text weight="semibold">탐지된 항목이 없습니다</Text>
      <SupportingText align="center">
        자동으로 찾은 개인식별정보 후보가 없습니다. 본문에서 가릴 텍스트를 드래그해 선택하면 나타나는 메뉴에서 직접
        비식별화할 수 있습니다.
      </SupportingText>
    </div>
  );
}

export const CandidateReviewPanel = memo(function CandidateReviewPanel({
  candidates,
  selectedCandidateId,
  onSelectCandidate,
  onScrollToCandidate,
  onDeanonymize,
  scrollToCandidateId,
  onScrollToCandidateHandled,
  openCategoryKeys,
  onToggleCategory,
}: CandidateReviewPanelProps) {
  const groups = useMemo(() => groupByCategory(candidates), [candidates]);
  const cards = useRef(new Map<string, HTMLElement>());
  const register = useCallback<RegisterCard>((id, element) => {
    if (element) cards.current.set(id, element);
    else cards.current.delete(id);
  }, []);

  // The group was opened in the same update as the request, so its card is mounted by now.
  useEffect(() => {
    if (scrollToCandidateId === null) return;
    cards.current.get(scrollToCandidateId)?.scrollIntoView({ behavior: 'smooth', block: 'center' });
    onScrollToCandidateHandled();
  }, [scrollToCandidateId, onScrollToCandidateHandled]);

  return (
    <aside className="candidate-review-panel">
      <div className="candidate-review-panel__heading">
        <PanelHeading
          title="개인식별정보 후보 목록"
          description="항목을 눌러 문서에서 위치를 확인하고, 잘못 찾은 항목은 비식별화를 해제하세요."
        />
      </div>
      <div className="candidate-review-panel__scroll">
        {candidates.length === 0 ? (
          <EmptyState />
        ) : (
          <div className="candidate-review-panel__groups">
            {groups.map((group) => (
              <GroupSection
                key={group.key}
                group={group}
                open={openCategoryKeys.includes(group.key)}
                selectedCandidateId={selectedCandidateId}
                onToggleCategory={onToggleCategory}
                register={register}
                onSelectCandidate={onSelectCandidate}
                onScrollToCandidate={onScrollToCandidate}
                onDeanonymize={onDeanonymize}
              />
            ))}
          </div>
        )}
      </div>
    </aside>
  );
});
