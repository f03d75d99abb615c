/**
 * The first `limit` UTF-16 code units of `text`. A cut that would split a surrogate
 * pair drops the whole character, so the result never ends in half a pair.
 */
export function cutToLength(text: string, limit: number): string {
  if (text.length <= limit) return text;
  if (limit <= 0) return '';
  const last = text.charCodeAt(limit - 1);
  const next = text.charCodeAt(limit);
  const splitsPair = last >= 0xd800 && last <= 0xdbff && next >= 0xdc00 && next <= 0xdfff;
  return text.slice(0, splitsPair ? limit - 1 : limit);
}

const LINE_BREAKS = /\r\n|[\n\r\u0085\u2028\u2029]/g;
// Tab and the other C0 controls, DEL and the C1 controls.
const CONTROL_CHARACTERS = /[\u0000-\u001f\u007f-\u009f]/g;

/**
 * Text for a single-line field: every line break or tab becomes a space, other
 * control characters are dropped (pasted text keeps its words apart).
 */
export function toSingleLine(text: string): string {
  return text.replace(LINE_BREAKS, ' ').replace(/\t/g, ' ').replace(CONTROL_CHARACTERS, '');
}
