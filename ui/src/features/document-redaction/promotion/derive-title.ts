import { cutToLength } from './text-limit';
import { TITLE_MAX_LENGTH } from './limits';

/** Case details read from the masked Markdown; each one independent of the others. */
export interface DerivedCaseMeta {
  caseCourt?: string;
  caseDocket?: string;
  caseName?: string;
  documentKind?: string;
}

const COURT_SEARCH_LINES = 10;
const KIND_SEARCH_LINES = 15;

const MARKER = /^\s*(?:[-*+]\s+|#{1,6}\s+)/;

/** A court line as a whole: "…법원", then optional branch ("…지원") and panel ("제3민사부") parts. */
export const COURT_NAME = /^[가-힣]+법원(?:\s+(?:[가-힣]+지원|제\d+[가-힣]*부))*$/;

/** "사건" (not the start of a longer word such as "사건번호"), an optional ":" and the inline value. */
export const CASE_LABEL = /^사\s*건(?![가-힣])\s*:?\s*(.*)$/s;

/** Case number ("2024가단121183", "2023나5678-1(본소)"), then optionally white space and the case name. */
export const CASE_LINE = /^(\d{4}[가-힣]{1,6}\d+(?:-\d+)?(?:\([가-힣]+\))?)(?:\s+(.*))?$/s;

export const JUDGMENT_TITLE = /^판\s*결$/;
export const DECISION_TITLE = /^결\s*정$/;

/** A line without its list bullet or heading marks, trimmed. */
export function stripMarkers(line: string): string {
  return line.replace(MARKER, '').trim();
}

function firstMatchingLine(lines: readonly string[], limit: number, accept: (stripped: string) => boolean) {
  const end = Math.min(lines.length, limit);
  for (let index = 0; index < end; index += 1) {
    const stripped = stripMarkers(lines[index]);
    if (stripped !== '' && accept(stripped)) return stripped;
  }
  return undefined;
}

export function findCourtName(lines: readonly string[]): string | undefined {
  return firstMatchingLine(lines, COURT_SEARCH_LINES, (stripped) => COURT_NAME.test(stripped));
}

export function deriveDocumentKind(lines: readonly string[]): string | undefined {
  let kind: string | undefined;
  firstMatchingLine(lines, KIND_SEARCH_LINES, (stripped) => {
    if (JUDGMENT_TITLE.test(stripped)) kind = '판결문';
    else if (DECISION_TITLE.test(stripped)) kind = '결정문';
    return kind !== undefined;
  });
  return kind;
}

function nextNonEmptyLine(lines: readonly string[], from: number): string | undefined {
  for (let index = from; index < lines.length; index += 1) {
    const stripped = stripMarkers(lines[index]);
    if (stripped !== '') return stripped;
  }
  return undefined;
}

/** The first labelled case number in the text, with its case name unless that holds a token. */
export function findCaseDesignation(lines: readonly string[]): Pick<DerivedCaseMeta, 'caseDocket' | 'caseName'> {
  for (let index = 0; index < lines.length; index += 1) {
    const line = lines[index];
    // Cheap test first: a label line always holds "사"; most lines of a long document do not.
    if (!line.includes('사')) continue;
    const label = CASE_LABEL.exec(stripMarkers(line));
    if (!label) continue;
    const value = label[1].trim() || nextNonEmptyLine(lines, index + 1);
    if (value === undefined) continue;
    const designation = CASE_LINE.exec(value);
    if (!designation) continue;
    const caseName = designation[2]?.trim();
    return {
      caseDocket: designation[1],
      ...(caseName && !caseName.includes('«') ? { caseName } : {}),
    };
  }
  return {};
}

/** Court, case number, case name and kind found in the masked Markdown (never the file name). */
export function deriveCaseMeta(markdown: string): DerivedCaseMeta {
  const lines = markdown.split('\n');
  const caseCourt = findCourtName(lines);
  const documentKind = deriveDocumentKind(lines);
  const { caseDocket, caseName } = findCaseDesignation(lines);
  return {
    ...(caseCourt !== undefined ? { caseCourt } : {}),
    ...(caseDocket !== undefined ? { caseDocket } : {}),
    ...(caseName !== undefined ? { caseName } : {}),
    ...(documentKind !== undefined ? { documentKind } : {}),
  };
}

/** Court, case number and case name joined by spaces; '' when none is given. */
export function composeCaseTitle(caseCourt: string, caseDocket: string, caseName: string): string {
  const parts = [caseCourt, caseDocket, caseName].map((part) => part.trim()).filter((part) => part !== '');
  return cutToLength(parts.join(' '), TITLE_MAX_LENGTH);
}
