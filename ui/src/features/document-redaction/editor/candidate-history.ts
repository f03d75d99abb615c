// A manual redaction or a deanonymisation changes the document and the candidate list
// together. The editor's undo history knows only the document, so undoing a deanonymisation
// brought its chips back without their candidate (drawn as chips nobody reviews), and undoing
// a manual redaction left a candidate without chips. The candidate change therefore travels
// in the edit's own transaction as a step that leaves the document alone: the history keeps
// it, inverts it and replays it with the edit, and the editor hands every replayed change to
// the workflow.
import type { Node as ProseMirrorNode } from '@tiptap/pm/model';
import type { Transaction } from '@tiptap/pm/state';
import { Step, StepMap, StepResult } from '@tiptap/pm/transform';
import { isHistoryTransaction } from '@tiptap/pm/history';
import type { RedactionCandidate } from '../types';

/** What one edit did to the candidate of one token. */
export interface CandidateChange {
  placeholder: string;
  /** The candidate before the edit; null when the token had none. */
  before: RedactionCandidate | null;
  /** The candidate after the edit; null when the edit removed it. */
  after: RedactionCandidate | null;
  /** Its place in the candidate list. */
  index: number;
}

/** A step that changes no document but carries a candidate change through undo and redo. */
export class CandidateStep extends Step {
  constructor(readonly change: CandidateChange) {
    super();
  }

  apply(doc: ProseMirrorNode): StepResult {
    return StepResult.ok(doc);
  }

  invert(): CandidateStep {
    return new CandidateStep({ ...this.change, before: this.change.after, after: this.change.before });
  }

  map(): CandidateStep {
    return this;
  }

  getMap(): StepMap {
    return StepMap.empty;
  }

  toJSON(): unknown {
    return { stepType: 'redactionCandidate', change: this.change };
  }
}

/** The candidate changes that an undo or redo replays, in order; none for any other transaction. */
export function replayedCandidateChanges(tr: Transaction): CandidateChange[] {
  if (!isHistoryTransaction(tr)) return [];
  const changes: CandidateChange[] = [];
  for (const step of tr.steps) if (step instanceof CandidateStep) changes.push(step.change);
  return changes;
}
