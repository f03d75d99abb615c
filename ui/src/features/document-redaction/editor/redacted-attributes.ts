// Some attributes are not shown in the editor, yet they leave it with the Markdown: a link's
// address and title, a code block's language. The reader turns a bare e-mail or web address
// into a link to itself, so a chip standing for the value would still carry it in its
// address. So a redaction also takes the link off every text whose link holds a redacted
// value in its address (the text and its chips stay), only the title off a link whose title
// alone holds one, and the language off a code block whose language holds one.
//
// A value may be written there in many ways: percent-encoded, as character references, with
// "+" for its spaces, in full-width digits, with other dashes, a telephone number with 82 in
// place of its leading 0. Value and field are compared in one normal form that keeps the
// value's form inside the field's whenever the field writes the value; it matches more than
// the text does, since a lost address costs little and a missed one leaves personal data.
// What arrives after a redaction is checked in redacted-content.
import type { Mark, Node as ProseMirrorNode } from '@tiptap/pm/model';
import type { Transaction } from '@tiptap/pm/state';

const utf8 = new TextDecoder();
/** Older Korean sites percent-encode their queries in EUC-KR (as CP949). */
const eucKr = koreanDecoder();

function koreanDecoder(): TextDecoder | null {
  try {
    return new TextDecoder('euc-kr');
  } catch {
    return null;
  }
}

const PERCENT_RUN = /(?:%[0-9A-Fa-f]{2})+/g;
const HIGH_BYTE_ESCAPE = /%[89A-Fa-f][0-9A-Fa-f]/;
const CHARACTER_REFERENCE = /&(?:#(\d{1,8})|#[xX]([0-9A-Fa-f]{1,8})|([A-Za-z][A-Za-z0-9]{1,31}));/g;
const NAMED = new Map<string, string>([
  ['amp', '&'],
  ['lt', '<'],
  ['gt', '>'],
  ['quot', '"'],
  ['apos', "'"],
]);
/** Rounds of decoding: an address may be encoded twice ("%2520"), or a reference escape a "%". */
const DECODING_ROUNDS = 3;

function fromCodePoint(code: number): string {
  return code > 0 && code <= 0x10ffff ? String.fromCodePoint(code) : '\ufffd';
}

/** A named character reference as HTML reads it (the page knows them all); itself when unknown. */
function namedReference(name: string): string {
  let text = NAMED.get(name);
  if (text !== undefined) return text;
  text = `&${name};`;
  if (typeof document !== 'undefined') {
    // A text area's content is text only: nothing in it is run or loaded.
    const reader = document.createElement('textarea');
    reader.innerHTML = text;
    text = reader.value;
  }
  NAMED.set(name, text);
  return text;
}

function decodeReferences(text: string): string {
  if (!text.includes('&')) return text;
  return text.replace(CHARACTER_REFERENCE, (_whole, decimal?: string, hex?: string, name?: string) =>
    name ? namedReference(name) : fromCodePoint(decimal ? Number(decimal) : parseInt(hex!, 16)),
  );
}

function decodePercent(text: string, decoder: TextDecoder): string {
  if (!text.includes('%')) return text;
  return text.replace(PERCENT_RUN, (run) =>
    decoder.decode(Uint8Array.from(run.slice(1).split('%'), (byte) => parseInt(byte, 16))),
  );
}

// Punycode (RFC 3492): a host name in another script is written as "xn--" and ASCII.
const PUNY_BASE = 36;
const PUNY_T_MIN = 1;
const PUNY_T_MAX = 26;
const PUNY_LABEL = /xn--([a-z0-9-]{1,59})/gi;

function punycodeDigit(code: number): number {
  if (code >= 0x30 && code <= 0x39) return code - 0x16;
  if (code >= 0x41 && code <= 0x5a) return code - 0x41;
  if (code >= 0x61 && code <= 0x7a) return code - 0x61;
  return PUNY_BASE;
}

function punycodeBias(delta: number, points: number, first: boolean): number {
  let scaled = first ? Math.floor(delta / 700) : delta >> 1;
  scaled += Math.floor(scaled / points);
  let k = 0;
  for (; scaled > ((PUNY_BASE - PUNY_T_MIN) * PUNY_T_MAX) >> 1; k += PUNY_BASE) {
    scaled = Math.floor(scaled / (PUNY_BASE - PUNY_T_MIN));
  }
  return k + Math.floor(((PUNY_BASE - PUNY_T_MIN + 1) * scaled) / (scaled + 38));
}

/** The label a Punycode body stands for, or null when it is none. */
function decodePunycode(body: string): string | null {
  const delimiter = body.lastIndexOf('-');
  const output = [...body.slice(0, Math.max(0, delimiter))].map((char) => char.codePointAt(0)!);
  let code = 0x80;
  let bias = 72;
  let index = 0;
  for (let at = delimiter + 1; at < body.length; ) {
    const before = index;
    for (let weight = 1, k = PUNY_BASE; ; k += PUNY_BASE) {
      if (at >= body.length) return null;
      const digit = punycodeDigit(body.charCodeAt(at++));
      if (digit >= PUNY_BASE) return null;
      index += digit * weight;
      const threshold = k <= bias ? PUNY_T_MIN : k >= bias + PUNY_T_MAX ? PUNY_T_MAX : k - bias;
      if (digit < threshold) break;
      weight *= PUNY_BASE - threshold;
      if (index > 0x7fffffff) return null;
    }
    bias = punycodeBias(index - before, output.length + 1, before === 0);
    code += Math.floor(index / (output.length + 1));
    index %= output.length + 1;
    if (code > 0x10ffff) return null;
    output.splice(index++, 0, code);
  }
  return String.fromCodePoint(...output);
}

function decodeHostLabels(text: string): string {
  if (!/xn--/i.test(text)) return text;
  return text.replace(PUNY_LABEL, (label, body: string) => decodePunycode(body.toLowerCase()) ?? label);
}

/**
 * `text` as a reader of the Markdown and then of the address shows it: references, percent
 * escapes and Punycode host labels decoded.
 */
function decoded(text: string, decoder: TextDecoder = utf8): string {
  let current = text;
  for (let round = 0; round < DECODING_ROUNDS; round += 1) {
    const next = decodeHostLabels(decodePercent(decodeReferences(current), decoder));
    if (next === current) break;
    current = next;
  }
  return current;
}

const DASHES = /[\u2010-\u2015\u2212\uFE58\uFE63\uFF0D]/g;
/** White space, "+" (a space in a query) and invisible format characters. */
const UNSEEN = /[\s+\p{Cf}]/gu;
/** What a number is written with for the eye only, between two digits. */
const NUMBER_SEPARATORS = /(\d)[-.()/]+(?=\d)/g;
const EDGE_SEPARATORS = /^[-.()/]+|[-.()/]+$/g;

/**
 * The normal form: compatibility forms folded (NFKC: full-width letters and digits), every
 * dash one "-", lower case, white space, "+" and format characters removed, and dashes,
 * dots, parentheses and slashes between two digits removed.
 */
function normalForm(text: string): string {
  return text
    .normalize('NFKC')
    .replace(DASHES, '-')
    .toLowerCase()
    .replace(UNSEEN, '')
    .replace(NUMBER_SEPARATORS, '$1');
}

/** A Korean telephone number, national (leading 0) or international (82, with or without (0)). */
const NATIONAL_NUMBER = /^0([1-9]\d{7,9})$/;
const INTERNATIONAL_NUMBER = /^820?([1-9]\d{7,9})$/;

/** The other ways of writing a telephone number in normal form: 82 in place of its leading 0, or the reverse. */
function numberForms(form: string): string[] {
  const subscriber = NATIONAL_NUMBER.exec(form)?.[1] ?? INTERNATIONAL_NUMBER.exec(form)?.[1];
  return subscriber ? [`0${subscriber}`, `82${subscriber}`, `820${subscriber}`] : [];
}

/**
 * The normal forms of a redacted value: as it stands and decoded, without separators at its
 * ends (a field may write a digit there, which the field's form would join), and for a
 * telephone number its other forms.
 */
function valueForms(value: string): string[] {
  const forms = new Set<string>();
  for (const written of [value, decoded(value)]) {
    const form = normalForm(written).replace(EDGE_SEPARATORS, '');
    forms.add(form);
    for (const other of numberForms(form)) forms.add(other);
  }
  forms.delete('');
  return [...forms];
}

/**
 * The set of values is built anew at every candidate change, from a document's thousands of
 * candidates: their forms are kept, up to a bound.
 */
const formsByValue = new Map<string, readonly string[]>();
const FORMS_KEPT = 20_000;

function cachedValueForms(value: string): readonly string[] {
  let forms = formsByValue.get(value);
  if (!forms) {
    if (formsByValue.size >= FORMS_KEPT) formsByValue.clear();
    forms = valueForms(value);
    formsByValue.set(value, forms);
  }
  return forms;
}

/** The normal forms of an address, a title or a language: as it stands and decoded. */
function fieldForms(field: string): string[] {
  const forms = new Set([normalForm(field), normalForm(decoded(field))]);
  if (eucKr && HIGH_BYTE_ESCAPE.test(field)) forms.add(normalForm(decoded(field, eucKr)));
  return [...forms];
}

/**
 * Tells whether an address, a title or a code language holds one of the values, in any of
 * the ways above of writing it. Wider than the text's match, which it contains: what is
 * written unseen cannot be checked by the reviewer.
 */
export class RedactedValues {
  private readonly values: readonly string[];
  /**
   * The values' forms by first character, so that a field is read once, not once per value.
   * Built when a field is first judged: most edits bring none.
   */
  private byFirst: Map<string, string[]> | null = null;

  constructor(values: Iterable<string>) {
    this.values = [...new Set(values)].filter((value) => value.trim() !== '');
  }

  /** Whether there is no value to look for. */
  get empty(): boolean {
    return this.values.length === 0;
  }

  heldBy(field: unknown): boolean {
    if (typeof field !== 'string' || field === '' || this.empty) return false;
    const byFirst = this.index();
    return fieldForms(field).some((form) => {
      for (let index = 0; index < form.length; index += 1) {
        if (byFirst.get(form[index])?.some((value) => form.startsWith(value, index))) return true;
      }
      return false;
    });
  }

  private index(): Map<string, string[]> {
    if (this.byFirst) return this.byFirst;
    const forms = new Set<string>();
    for (const value of this.values) for (const form of cachedValueForms(value)) forms.add(form);
    const byFirst = new Map<string, string[]>();
    for (const form of forms) {
      const bucket = byFirst.get(form[0]);
      if (bucket) bucket.push(form);
      else byFirst.set(form[0], [form]);
    }
    this.byFirst = byFirst;
    return byFirst;
  }
}

type Verdict = 'keep' | 'untitle' | 'unlink';

function verdictOn(link: Mark, values: RedactedValues): Verdict {
  if (values.heldBy(link.attrs.href)) return 'unlink';
  return values.heldBy(link.attrs.title) ? 'untitle' : 'keep';
}

/**
 * Adds to `tr` the removal of every link whose address holds one of `values`, of the title
 * of every other link whose title holds one, and of every code block's language that holds
 * one, so that one undo brings them back with the change. Only the text blocks touching
 * `from`..`to` (the whole document by default) are looked at, each of them whole, so that a
 * link is never left in part.
 */
export function clearRedactedAttributes(
  tr: Transaction,
  values: RedactedValues,
  from = 0,
  to = tr.doc.content.size,
): void {
  if (values.empty) return;
  const linkType = tr.doc.type.schema.marks.link;
  // Every piece of a link's text carries its own copy of the mark: judge each address once.
  const verdicts = new Map<string, Verdict>();
  const start = Math.max(0, Math.min(from, tr.doc.content.size));
  const end = Math.max(start, Math.min(to, tr.doc.content.size));
  tr.doc.nodesBetween(start, end, (block: ProseMirrorNode, blockPos: number) => {
    if (!block.isTextblock) return true;
    if (block.type.spec.code && values.heldBy(block.attrs.language)) {
      tr.setNodeAttribute(blockPos, 'language', null);
    }
    if (!linkType) return false;
    block.forEach((node, offset) => {
      const link = linkType.isInSet(node.marks);
      if (!link) return;
      const key = `${String(link.attrs.href)}\u0000${String(link.attrs.title)}`;
      let verdict = verdicts.get(key);
      if (verdict === undefined) {
        verdict = verdictOn(link, values);
        verdicts.set(key, verdict);
      }
      const pos = blockPos + 1 + offset;
      const after = pos + node.nodeSize;
      if (verdict === 'unlink') tr.removeMark(pos, after, link);
      else if (verdict === 'untitle') tr.addMark(pos, after, link.type.create({ ...link.attrs, title: null }));
    });
    return false;
  });
}
