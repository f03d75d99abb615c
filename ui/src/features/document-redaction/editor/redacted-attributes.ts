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
// value's form inside the field's whenever the field writes the value. A long value matches
// more than the text does, since a missed one leaves personal data; a short value of letters
// and digits, and a number, only where the field writes them, not as a piece of a longer run
// ("a" in "law", 12 in "2019/1/2"): a redaction takes out its own value and nothing else.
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

interface Decoding {
  text: string;
  /** Whether a round met an escaped byte of 0x80 or above: text in a legacy encoding, maybe. */
  highBytes: boolean;
}

/**
 * `text` as a reader of the Markdown and then of the address shows it: references, percent
 * escapes and Punycode host labels decoded, round after round.
 */
function decodedWith(text: string, decoder: TextDecoder): Decoding {
  let current = text;
  let highBytes = false;
  for (let round = 0; round < DECODING_ROUNDS; round += 1) {
    // Looked for after the references: "&#37;C0" is an escape too.
    const referenced = decodeReferences(current);
    highBytes ||= HIGH_BYTE_ESCAPE.test(referenced);
    const next = decodeHostLabels(decodePercent(referenced, decoder));
    if (next === current) break;
    current = next;
  }
  return { text: current, highBytes };
}

const DASHES = /[\u2010-\u2015\u2212\uFE58\uFE63\uFF0D]/g;
/**
 * What the normal form leaves out: white space, "+" (a space in a query) and invisible
 * format characters, and what a number is written with for the eye only between two digits
 * (dashes, dots, parentheses, slashes).
 */
const REMOVED = /(?<=\d)[\s+\p{Cf}]*[-.()/][-.()/\s+\p{Cf}]*(?=\d)|[\s+\p{Cf}]+/gu;
const LEADING_SEPARATORS = /^[-.()/]*/;
const TRAILING_SEPARATORS = /[-.()/]*$/;
const DIGIT = /\d/;
/** What a run of letters and digits is made of, one that a short value must fill whole. */
const RUN_CHARACTER = /[\p{Script=Latin}\d]/u;
/** A value of this many characters or fewer, Latin letters and digits only, is short. */
const SHORT_LENGTH = 3;
const SHORT_VALUE = /^[\p{Script=Latin}\d]+$/u;

/**
 * A text in normal form, and the places where something unseen or a separator between two
 * digits was taken out: at `i`, between `text[i - 1]` and `text[i]`.
 */
interface NormalForm {
  text: string;
  joins: ReadonlySet<number>;
}

/**
 * The normal form: compatibility forms folded (NFKC: full-width letters and digits), every
 * dash one "-", lower case, white space, "+" and format characters removed, and dashes,
 * dots, parentheses and slashes between two digits removed; each removal leaves a join.
 */
function normalForm(written: string): NormalForm {
  const folded = written.normalize('NFKC').replace(DASHES, '-').toLowerCase();
  const joins = new Set<number>();
  let removed = 0;
  const text = folded.replace(REMOVED, (run: string, offset: number) => {
    joins.add(offset - removed);
    removed += run.length;
    return '';
  });
  joins.delete(0);
  joins.delete(text.length);
  return { text, joins };
}

/** `form` without separators at its ends. */
function trimmedForm({ text, joins }: NormalForm): NormalForm {
  const start = LEADING_SEPARATORS.exec(text)![0].length;
  const end = Math.max(start, text.length - TRAILING_SEPARATORS.exec(text)![0].length);
  const kept = new Set<number>();
  for (const join of joins) if (join > start && join < end) kept.add(join - start);
  return { text: text.slice(start, end), joins: kept };
}

/** A Korean telephone number, national (leading 0) or international (82, with or without (0)). */
const NATIONAL_NUMBER = /^0([1-9]\d{7,9})$/;
const INTERNATIONAL_NUMBER = /^(?:00)?820?([1-9]\d{7,9})$/;

/**
 * The other ways of writing a telephone number in normal form: 82 in place of its leading 0,
 * with 00 before it as dialled from abroad, or the reverse.
 */
function numberForms(form: string): string[] {
  const subscriber = NATIONAL_NUMBER.exec(form)?.[1] ?? INTERNATIONAL_NUMBER.exec(form)?.[1];
  if (!subscriber) return [];
  return [`0${subscriber}`, `82${subscriber}`, `820${subscriber}`, `0082${subscriber}`, `00820${subscriber}`];
}

/**
 * One form of a redacted value. A short one stands in a field only as a whole run of letters
 * and digits, written as the value is (a space or separator at the same places only); any
 * other one whose end is a digit only where no digit continues the number.
 */
interface ValueForm {
  text: string;
  joins: ReadonlySet<number>;
  short: boolean;
  /** Text and joins: two values may share a form. */
  key: string;
}

const NO_JOINS: ReadonlySet<number> = new Set();

/**
 * The forms of a redacted value: as it stands and decoded, without separators at its ends
 * (a field may write a digit there, which the field's form would join), and for a telephone
 * number its other forms.
 */
function valueForms(value: string): ValueForm[] {
  const forms = new Map<string, ValueForm>();
  const add = (form: NormalForm) => {
    if (form.text === '') return;
    const short = [...form.text].length <= SHORT_LENGTH && SHORT_VALUE.test(form.text);
    const joins = short ? form.joins : NO_JOINS;
    const key = `${form.text}\u0000${[...joins].join(',')}`;
    forms.set(key, { text: form.text, joins, short, key });
  };
  for (const written of [value, decodedWith(value, utf8).text]) {
    const form = trimmedForm(normalForm(written));
    add(form);
    for (const other of numberForms(form.text)) add({ text: other, joins: NO_JOINS });
  }
  return [...forms.values()];
}

/**
 * The set of values is built anew at every candidate change, from a document's thousands of
 * candidates: their forms are kept, up to a bound.
 */
const formsByValue = new Map<string, readonly ValueForm[]>();
const FORMS_KEPT = 20_000;

function cachedValueForms(value: string): readonly ValueForm[] {
  let forms = formsByValue.get(value);
  if (!forms) {
    if (formsByValue.size >= FORMS_KEPT) formsByValue.clear();
    forms = valueForms(value);
    formsByValue.set(value, forms);
  }
  return forms;
}

/**
 * The normal forms of an address, a title or a language, decoded: in UTF-8 and, where a
 * round met a high byte, in EUC-KR. Not as written where decoding changed it, since an
 * escape's own letters and digits ("%98") write nothing; every other character stays.
 */
function fieldForms(field: string): NormalForm[] {
  const asUtf8 = decodedWith(field, utf8);
  const forms = [normalForm(asUtf8.text)];
  if (eucKr && asUtf8.highBytes) forms.push(normalForm(decodedWith(field, eucKr).text));
  return forms;
}

function continuesRun(char: string | undefined, pattern: RegExp): boolean {
  return char !== undefined && pattern.test(char);
}

/** Whether `value` stands in `field` from `at` on, as a whole (see `ValueForm`). */
function standsAt(field: NormalForm, value: ValueForm, at: number): boolean {
  if (!field.text.startsWith(value.text, at)) return false;
  const end = at + value.text.length;
  // A join ends a run: "2019/12" writes 12, "2019" and "12" standing apart.
  const openBefore = !field.joins.has(at);
  const openAfter = !field.joins.has(end);
  if (value.short) {
    if (openBefore && continuesRun(field.text[at - 1], RUN_CHARACTER)) return false;
    if (openAfter && continuesRun(field.text[end], RUN_CHARACTER)) return false;
    // "1/2" does not write 12: a short value is not pieced together.
    for (let index = at + 1; index < end; index += 1) {
      if (field.joins.has(index) !== value.joins.has(index - at)) return false;
    }
    return true;
  }
  if (openBefore && DIGIT.test(value.text[0]) && continuesRun(field.text[at - 1], DIGIT)) return false;
  return !(openAfter && DIGIT.test(value.text[value.text.length - 1]) && continuesRun(field.text[end], DIGIT));
}

/**
 * Tells whether an address, a title or a code language holds one of the values, in any of
 * the ways above of writing it. Wider than the text's match where a value is long (a name
 * is found inside a longer word, "a b" as "ab"): what is written unseen cannot be checked by
 * the reviewer. A short value of letters and digits and the ends of a number are held to
 * what the field writes, or a party "A" would take every address holding an "a".
 */
export class RedactedValues {
  private readonly values: readonly string[];
  /**
   * The values' forms by first character, so that a field is read once, not once per value.
   * Built when a field is first judged: most edits bring none.
   */
  private byFirst: Map<string, ValueForm[]> | null = null;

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
      for (let index = 0; index < form.text.length; index += 1) {
        if (byFirst.get(form.text[index])?.some((value) => standsAt(form, value, index))) return true;
      }
      return false;
    });
  }

  private index(): Map<string, ValueForm[]> {
    if (this.byFirst) return this.byFirst;
    const byFirst = new Map<string, ValueForm[]>();
    const seen = new Set<string>();
    for (const value of this.values) {
      for (const form of cachedValueForms(value)) {
        if (seen.has(form.key)) continue;
        seen.add(form.key);
        const bucket = byFirst.get(form.text[0]);
        if (bucket) bucket.push(form);
        else byFirst.set(form.text[0], [form]);
      }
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
