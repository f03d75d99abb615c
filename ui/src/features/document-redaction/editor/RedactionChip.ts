import type { Node as ProseMirrorNode } from '@tiptap/pm/model';
import type { NodeView, ViewMutationRecord } from '@tiptap/pm/view';
import type { ChipRegistry, ChipSubscriber } from './redaction-context';

export const CHIP_WITHOUT_CANDIDATE_TOOLTIP = '연결된 검수 후보가 없는 항목';
export const CHIP_REMOVE_LABEL = '비식별화 해제';

const SVG_NS = 'http://www.w3.org/2000/svg';

/** The × icon (12 px), built once and cloned into every chip that gets a remove button. */
let removeIconTemplate: SVGSVGElement | null = null;
function removeIcon(): Node {
  if (!removeIconTemplate) {
    const svg = document.createElementNS(SVG_NS, 'svg');
    for (const [name, value] of Object.entries({
      width: '12',
      height: '12',
      viewBox: '0 0 24 24',
      fill: 'none',
      stroke: 'currentColor',
      'stroke-width': '2',
      'stroke-linecap': 'round',
      'stroke-linejoin': 'round',
      'aria-hidden': 'true',
    })) {
      svg.setAttribute(name, value);
    }
    for (const d of ['M18 6 6 18', 'm6 6 12 12']) {
      const path = document.createElementNS(SVG_NS, 'path');
      path.setAttribute('d', d);
      svg.appendChild(path);
    }
    removeIconTemplate = svg;
  }
  return removeIconTemplate.cloneNode(true);
}

/**
 * The node view of one placeholder: a plain DOM chip, since a long document holds
 * thousands of them and a React root per chip costs too much to mount and update.
 * It reads the candidates from the editor's chip registry and is redrawn by it.
 */
export class RedactionChip implements NodeView, ChipSubscriber {
  readonly dom: HTMLElement;
  readonly placeholder: string;
  private readonly chip: HTMLSpanElement;
  private readonly label: HTMLButtonElement;
  private remove: HTMLButtonElement | null = null;

  constructor(
    node: ProseMirrorNode,
    private readonly registry: ChipRegistry | null,
  ) {
    this.placeholder = String(node.attrs.placeholder ?? '');
    this.dom = document.createElement('span');
    this.dom.className = 'redaction-chip-host';
    this.dom.contentEditable = 'false';
    this.chip = document.createElement('span');
    this.label = document.createElement('button');
    this.label.type = 'button';
    this.label.className = 'redaction-chip__label';
    this.label.textContent = this.placeholder;
    this.label.addEventListener('click', this.onLabelClick);
    this.chip.appendChild(this.label);
    this.dom.appendChild(this.chip);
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
      this.remove = this.createRemoveButton();
      this.chip.appendChild(this.remove);
    } else if (!candidate && this.remove) {
      this.remove.remove();
      this.remove = null;
    }
  }

  private createRemoveButton(): HTMLButtonElement {
    const button = document.createElement('button');
    button.type = 'button';
    button.className = 'redaction-chip__remove';
    button.title = CHIP_REMOVE_LABEL;
    button.setAttribute('aria-label', `${this.placeholder} ${CHIP_REMOVE_LABEL}`);
    button.appendChild(removeIcon());
    // Keeps the editor's selection and focus where they are.
    button.addEventListener('mousedown', (event) => event.preventDefault());
    button.addEventListener('click', (event) => {
      event.preventDefault();
      event.stopPropagation();
      this.registry?.current?.onDeanonymize(this.placeholder);
    });
    return button;
  }

  private readonly onLabelClick = () => {
    const context = this.registry?.current;
    const candidate = context?.candidatesByPlaceholder.get(this.placeholder);
    if (!context || !candidate) return;
    context.onSelectCandidate(candidate.id);
    context.onRevealCandidate(candidate.id);
  };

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
