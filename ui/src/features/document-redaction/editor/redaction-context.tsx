import { createContext, useContext, useLayoutEffect, useMemo, type ReactNode } from 'react';
import type { RedactionCandidate } from '../types';

export interface RedactionEditorContextValue {
  candidatesByPlaceholder: ReadonlyMap<string, RedactionCandidate>;
  selectedCandidateId: string;
  onSelectCandidate: (id: string) => void;
  onRevealCandidate: (id: string) => void;
  onDeanonymize: (placeholder: string) => void;
}

/** Later candidates with the same token replace earlier ones. */
export function buildCandidatesByPlaceholder(
  candidates: readonly RedactionCandidate[],
): Map<string, RedactionCandidate> {
  const byPlaceholder = new Map<string, RedactionCandidate>();
  for (const candidate of candidates) byPlaceholder.set(candidate.placeholder, candidate);
  return byPlaceholder;
}

/** What a chip needs to draw itself and to act on a click. */
export interface ChipSubscriber {
  readonly placeholder: string;
  refresh(): void;
}

/**
 * Chips are plain DOM node views (thousands of them in a long judgment), so they
 * cannot read React context. The provider pushes every new value here, and only
 * the chips whose token changed state are redrawn.
 */
export class ChipRegistry {
  private value: RedactionEditorContextValue | null;
  private readonly chips = new Map<string, Set<ChipSubscriber>>();

  constructor(initial: RedactionEditorContextValue | null = null) {
    this.value = initial;
  }

  get current(): RedactionEditorContextValue | null {
    return this.value;
  }

  register(chip: ChipSubscriber): void {
    let set = this.chips.get(chip.placeholder);
    if (!set) {
      set = new Set();
      this.chips.set(chip.placeholder, set);
    }
    set.add(chip);
  }

  unregister(chip: ChipSubscriber): void {
    const set = this.chips.get(chip.placeholder);
    if (!set) return;
    set.delete(chip);
    if (set.size === 0) this.chips.delete(chip.placeholder);
  }

  /**
   * Shows a candidate about to be made or brought back as the workflow will (known, and
   * selected when made) before its chips exist: a manual redaction then draws its chips once, instead of drawing them
   * pending and redrawing every one when the workflow's list arrives.
   */
  anticipate(candidate: RedactionCandidate, select = true): void {
    const current = this.value;
    if (!current) return;
    const candidatesByPlaceholder = new Map(current.candidatesByPlaceholder).set(candidate.placeholder, candidate);
    this.update({ ...current, candidatesByPlaceholder, selectedCandidateId: select ? candidate.id : current.selectedCandidateId });
  }

  update(next: RedactionEditorContextValue): void {
    const previous = this.value;
    this.value = next;
    if (!previous) {
      this.chips.forEach((set) => set.forEach((chip) => chip.refresh()));
      return;
    }
    const changed = new Set<string>();
    const before = previous.candidatesByPlaceholder;
    const after = next.candidatesByPlaceholder;
    if (before !== after) {
      before.forEach((candidate, placeholder) => {
        if (after.get(placeholder) !== candidate) changed.add(placeholder);
      });
      after.forEach((candidate, placeholder) => {
        if (before.get(placeholder) !== candidate) changed.add(placeholder);
      });
    }
    if (previous.selectedCandidateId !== next.selectedCandidateId) {
      for (const map of [before, after]) {
        map.forEach((candidate, placeholder) => {
          if (candidate.id === previous.selectedCandidateId || candidate.id === next.selectedCandidateId) {
            changed.add(placeholder);
          }
        });
      }
    }
    changed.forEach((placeholder) => this.chips.get(placeholder)?.forEach((chip) => chip.refresh()));
  }
}

const RedactionEditorContext = createContext<RedactionEditorContextValue | null>(null);

export interface RedactionEditorProviderProps {
  value: RedactionEditorContextValue;
  /** The editor's chips, kept in step with the value. */
  chips?: ChipRegistry;
  children?: ReactNode;
}

export function RedactionEditorProvider({ value, chips, children }: RedactionEditorProviderProps) {
  useLayoutEffect(() => {
    chips?.update(value);
  }, [chips, value]);
  return <RedactionEditorContext.Provider value={value}>{children}</RedactionEditorContext.Provider>;
}

export function useRedactionEditorContext(): RedactionEditorContextValue {
  const value = useContext(RedactionEditorContext);
  if (!value) throw new Error('useRedactionEditorContext must be used within a RedactionEditorProvider');
  return value;
}

/** Builds the context value; stable while its inputs are. */
export function useRedactionEditorContextValue(
  candidates: readonly RedactionCandidate[],
  selectedCandidateId: string,
  onSelectCandidate: (id: string) => void,
  onRevealCandidate: (id: string) => void,
  onDeanonymize: (placeholder: string) => void,
): RedactionEditorContextValue {
  const candidatesByPlaceholder = useMemo(() => buildCandidatesByPlaceholder(candidates), [candidates]);
  return useMemo(
    () => ({ candidatesByPlaceholder, selectedCandidateId, onSelectCandidate, onRevealCandidate, onDeanonymize }),
    [candidatesByPlaceholder, selectedCandidateId, onSelectCandidate, onRevealCandidate, onDeanonymize],
  );
}
