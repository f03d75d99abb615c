import type { Node as ProseMirrorNode } from '@tiptap/pm/model';
import type { NodeView, ViewMutationRecord } from '@tiptap/pm/view';
import type { ChipRegistry, ChipSubscriber } from './redaction-context';

export const CHIP_WITHOUT_CANDIDATE_TOOLTIP = '연결된 검수 후보가 없는 항목';
export const CHIP_REMOVE_LABEL = '비식별화 해제';

/** The chip's markup, built once and cloned: a long judgment holds thousands of chips. */
let chipTemplate: HTMLElement | null = null;
let removeTemplate: HTMLButtonElement | null = null;

function templates(): { chip: HTMLElement; remove: HTMLButtonElement } {
  if (!chipTemplate || !removeTemplate) {
    const host = document.createElement('span');
    host.className = 'redaction-chip-host';
    host.contentEditable = 'false';
    const chip = document.createElement('span');
    const label = document.createElement('button');
    label.type = 'button';
    label.className = 'redaction-chip__label';
    chip.appendChild(label);
    host.appendChild(chip);
    chipTemplate = host;

    const remove = document.createElement('button');
    remove.type = 'button';
    remove.className = 'redaction-chip__remove';
    remove.title = CHIP_REMOVE_LABEL;
    removeTemplate = remove;
  }
  return { chip: chipTemplate, remove: removeTemplate };
}

/** The chip view behind a DOM element of the editor, for the editor's one click listener. */
const chipOfElement = new WeakMap<Element, RedactionChip>();

/**
 * Handles a press inside the editor for the chip it lands on: the label selects and
 * reveals the candidate; the × deanonymises without moving the selection or focus.
 * One listener for the whole editor instead of two per chip. Returns whether it acted.
 */
export function handleChipEvent(event: Event): boolean {
  const target = event.target instanceof Element ? event.target : null;
  const button = target?.closest('.redaction-chip__label, .redaction-chip__remove');
  const host = button?.closest('.redaction-chip-host');
  const chip = host ? chipOfElement.get(host) : undefined;
  if (!button || !chip) return false;
  const remove = button.classList.contains('redaction-chip__remove');
  if (event.type === 'mousedown') {
    if (!remove) return false;
    // Keeps the editor's selection and focus where they are.
    event.preventDefault();
    return true;
  }
  if (event.type !== 'click') return false;
  if (remove) {
    event.preventDefault();
    event.stopPropagation();
    chip.deanonymize();
  } else {
    chip.reveal();
  }
  return true;
}

/**
 * The node view of one placeholder: a plain DOM chip, since a long document holds
 * thousands of them and a React root per chip costs too much to mount and update.
 * It reads the candidates from the editor's chip registry and is redrawn by it.
 */
export class RedactionChip implements NodeView, ChipSubscriber {
  readonly dom: HTMLElement;
  readonly placeholder: string;
  private readonly chip: HTMLElement;
  private readonly label: HTMLButtonElement;
  private remove: HTMLButtonElement | null = null;

  constructor(
    node: ProseMirrorNode,
    private readonly registry: ChipRegistry | null,
  ) {
    this.placeholder = String(node.attrs.placeholder ?? '');
    this.dom = templates().chip.cloneNode(true) as HTMLElement;
    this.chip = this.dom.firstChild as HTMLElement;
    this.label = this.chip.firstChild as HTMLButtonElement;
    this.label.textContent = this.placeholder;
    chipOfElement.set(this.dom, this);
    this.registry?.register(this);
    this.refresh();
  }

  refresh(): void {
    const context = this.registry?.current;
    const candidate = context?.candidatesByPlaceholder.get(this.placeholder);
    const selected = candidate !== undefined && candidate.id === context?.selectedCandidateId;
    const className = `redaction-chip ${candidate ? 'redaction-chip--active' : 'redaction-chip--pending'}${
      selected ? ' redaction-chip--selected' : ''
    }`;
    if (this.chip.className !== className) this.chip.className = className;
    const tooltip = candidate ? candidate.entityType : CHIP_WITHOUT_CANDIDATE_TOOLTIP;
    if (this.label.title !== tooltip) this.label.title = tooltip;
    if (candidate && !this.remove) {
      this.remove = templates().remove.cloneNode(true) as HTMLButtonElement;
      this.remove.setAttribute('aria-label', `${this.placeholder} ${CHIP_REMOVE_LABEL}`);
      this.chip.appendChild(this.remove);
    } else if (!candidate && this.remove) {
      this.remove.remove();
      this.remove = null;
    }
  }

  /** A label click: with a candidate, selects it and shows its card. */
  reveal(): void {
    const context = this.registry?.current;
    const candidate = context?.candidatesByPlaceholder.get(this.placeholder);
    if (!context || !candidate) return;
    context.onSelectCandidate(candidate.id);
    context.onRevealCandidate(candidate.id);
  }

  deanonymize(): void {
    this.registry?.current?.onDeanonymize(this.placeholder);
  }

  update(node: ProseMirrorNode): boolean {
    return node.type.name === 'redaction' && node.attrs.placeholder === this.placeholder;
  }

  stopEvent(event: Event): boolean {
    return this.remove !== null && event.target instanceof Node && this.remove.contains(event.target);
  }

  ignoreMutation(_mutation: ViewMutationRecord): boolean {
    return true;
  }

  destroy(): void {
    this.registry?.unregister(this);
  }
}
