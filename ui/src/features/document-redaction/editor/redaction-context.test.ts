import { describe, expect, it, vi } from 'vitest';
import type { RedactionCandidate } from '../types';
import { ChipRegistry, buildCandidatesByPlaceholder, type RedactionEditorContextValue } from './redaction-context';

const candidate = (placeholder: string, id = placeholder): RedactionCandidate => ({
  id,
  placeholder,
  entityType: 'PERSON',
  originalText: '원문',
  occurrences: 1,
});

function contextOf(candidates: RedactionCandidate[], selectedCandidateId: string): RedactionEditorContextValue {
  return {
    candidatesByPlaceholder: buildCandidatesByPlaceholder(candidates),
    selectedCandidateId,
    onSelectCandidate: () => {},
    onRevealCandidate: () => {},
    onDeanonymize: () => {},
  };
}

function chip(registry: ChipRegistry, placeholder: string) {
  const subscriber = { placeholder, refresh: vi.fn() };
  registry.register(subscriber);
  return subscriber;
}

describe('ChipRegistry', () => {
  const first = candidate('«성명_1»');
  const second = candidate('«성명_2»');

  it('redraws only the chips whose token changed state', () => {
    const registry = new ChipRegistry(contextOf([first, second], first.id));
    const [one, two] = [chip(registry, first.placeholder), chip(registry, second.placeholder)];
    registry.update(contextOf([first, second], second.id));
    expect(one.refresh).toHaveBeenCalledTimes(1);
    expect(two.refresh).toHaveBeenCalledTimes(1);
    registry.update(contextOf([second], second.id));
    expect(one.refresh).toHaveBeenCalledTimes(2);
    expect(two.refresh).toHaveBeenCalledTimes(1);
  });

  it('shows an anticipated candidate known and selected, and the list that follows redraws nothing more', () => {
    const registry = new ChipRegistry(contextOf([first, second], first.id));
    const [one, two] = [chip(registry, first.placeholder), chip(registry, second.placeholder)];
    const made = candidate('«성명_3»', 'manual-성명_3');

    registry.anticipate(made);
    expect(registry.current?.candidatesByPlaceholder.get(made.placeholder)).toBe(made);
    expect(registry.current?.selectedCandidateId).toBe(made.id);
    // The chip that was selected is drawn unselected at once.
    expect(one.refresh).toHaveBeenCalledTimes(1);
    expect(two.refresh).not.toHaveBeenCalled();

    const three = chip(registry, made.placeholder);
    registry.update(contextOf([first, second, made], made.id));
    expect(one.refresh).toHaveBeenCalledTimes(1);
    expect(two.refresh).not.toHaveBeenCalled();
    expect(three.refresh).not.toHaveBeenCalled();
  });

  it('anticipates nothing before it has a context', () => {
    const registry = new ChipRegistry();
    registry.anticipate(first);
    expect(registry.current).toBeNull();
  });
});
