// Some attributes are not shown in the editor, yet they leave it with the Markdown: a link's
// address and title, a code block's language. The reader turns a bare e-mail or web address
// into a link to itself, so a chip standing for the value would still carry it in its
// address. So a redaction also takes the link off every text whose link holds a redacted
// value in its address (the text and its chips stay), only the title off a link whose title
// alone holds one, and the language off a code block whose language holds one.
import type { Mark, Node as ProseMirrorNode } from '@tiptap/pm/model';
import type { Transaction } from '@tiptap/pm/state';

const utf8 = new TextDecoder();

const PERCENT_RUN = /(?:%[0-9A-Fa-f]{2})+/g;
const CHARACTER_REFERENCE = /&(?:#(\d+)|#[xX]([0-9A-Fa-f]+)|(amp|lt|gt|quot|apos));/g;
const NAMED: Record<string, string> = { amp: '&', lt: '<', gt: '>', quot: '"', apos: "'" };

function fromCodePoint(code: number): string {
  return code > 0 && code <= 0x10ffff ? String.fromCodePoint(code) : '\ufffd';
}

/** `text` as a reader of the Markdown and then of the address shows it: references and percent escapes decoded. */
function decoded(text: string): string {
  return text
    .replace(CHARACTER_REFERENCE, (_whole, decimal?: string, hex?: string, name?: string) =>
      name ? NAMED[name] : fromCodePoint(decimal ? Number(decimal) : parseInt(hex!, 16)),
    )
    .replace(PERCENT_RUN, (run) => utf8.decode(Uint8Array.from(run.slice(1).split('%'), (byte) => parseInt(byte, 16))));
}

/** Characters a telephone number is written with for the eye only. */
const VISUAL_SEPARATORS = /[\s\-.()]/g;

/**
 * The forms, lower-cased, in which a value may be written in an address or title: as it
 * stands and decoded; a telephone address also without its visual separators.
 */
function formsOf(text: string, telephone: boolean): string[] {
  const forms = new Set([text, decoded(text)].map((form) => form.toLowerCase()));
  if (telephone) for (const form of [...forms]) forms.add(form.replace(VISUAL_SEPARATORS, ''));
  forms.delete('');
  return [...forms];
}

/**
 * Tells whether an address, a title or a code language holds one of the values. Wider than
 * the text's match, which it contains: case is ignored, since a host name or an e-mail address
 * means the same in any case, and what is written unseen cannot be checked by the reviewer.
 */
export class RedactedValues {
  /** The values' forms by first character: a field is read once, not once per value. */
  private readonly plain = new Map<string, string[]>();
  private readonly telephone = new Map<string, string[]>();

  constructor(values: Iterable<string>) {
    for (const value of new Set(values)) {
      if (value.trim() === '') continue;
      indexByFirst(this.plain, formsOf(value, false));
      indexByFirst(this.telephone, formsOf(value, true));
    }
  }

  heldBy(field: unknown): boolean {
    if (typeof field !== 'string' || field === '') return false;
    const telephone = /^tel:/i.test(field.trim());
    const byFirst = telephone ? this.telephone : this.plain;
    return formsOf(field, telephone).some((form) => {
      for (let index = 0; index < form.length; index += 1) {
        if (byFirst.get(form[index])?.some((value) => form.startsWith(value, index))) return true;
      }
      return false;
    });
  }
}

function indexByFirst(index: Map<string, string[]>, forms: readonly string[]): void {
  for (const form of forms) {
    const bucket = index.get(form[0]);
    if (bucket) bucket.push(form);
    else index.set(form[0], [form]);
  }
}

type Verdict = 'keep' | 'untitle' | 'unlink';

function verdictOn(link: Mark, values: RedactedValues): Verdict {
  if (values.heldBy(link.attrs.href)) return 'unlink';
  return values.heldBy(link.attrs.title) ? 'untitle' : 'keep';
}

/**
 * Adds to `tr` the removal of every link of its document whose address holds one of `values`,
 * of the title of every other link whose title holds one, and of every code block's language
 * that holds one, so that one undo brings them back with the redaction.
 */
export function clearRedactedAttributes(tr: Transaction, values: RedactedValues): void {
  const linkType = tr.doc.type.schema.marks.link;
  // Every piece of a link's text carries its own copy of the mark: judge each address once.
  const verdicts = new Map<string, Verdict>();
  tr.doc.descendants((node: ProseMirrorNode, pos: number) => {
    if (node.isTextblock && node.type.spec.code && values.heldBy(node.attrs.language)) {
      tr.setNodeAttribute(pos, 'language', null);
    }
    if (!node.isInline) return true;
    const link = linkType?.isInSet(node.marks);
    if (!link) return false;
    const key = `${String(link.attrs.href)}\u0000${String(link.attrs.title)}`;
    let verdict = verdicts.get(key);
    if (verdict === undefined) {
      verdict = verdictOn(link, values);
      verdicts.set(key, verdict);
    }
    const to = pos + node.nodeSize;
    if (verdict === 'unlink') tr.removeMark(pos, to, link);
    else if (verdict === 'untitle') tr.addMark(pos, to, link.type.create({ ...link.attrs, title: null }));
    return false;
  });
}
