// Placeholder tokens such as «성명_1»: the sidecar writes them into the Markdown in
// place of personal data, and the editor, the candidate list and the export all join
// on the token text. The label set below must match the sidecar's taxonomy exactly.

export interface RedactionTaxonomyEntry {
  entityType: string;
  category: string;
  categoryLabelKo: string;
  labelKo: string;
}

export const REDACTION_TAXONOMY: readonly RedactionTaxonomyEntry[] = [
  { entityType: 'PERSON', category: 'name', categoryLabelKo: '인명', labelKo: '성명' },
  { entityType: 'RRN', category: 'resident_id', categoryLabelKo: '주민·외국인등록번호', labelKo: '주민등록번호' },
  { entityType: 'FRN', category: 'resident_id', categoryLabelKo: '주민·외국인등록번호', labelKo: '외국인등록번호' },
  { entityType: 'EMAIL_ADDRESS', category: 'contact', categoryLabelKo: '연락처', labelKo: '이메일주소' },
  { entityType: 'PHONE_NUMBER', category: 'contact', categoryLabelKo: '연락처', labelKo: '전화번호' },
  { entityType: 'PASSPORT', category: 'gov_license_id', categoryLabelKo: '정부발급 식별번호', labelKo: '여권번호' },
  { entityType: 'DLN', category: 'gov_license_id', categoryLabelKo: '정부발급 식별번호', labelKo: '면허번호' },
  { entityType: 'ORGANIZATION', category: 'org', categoryLabelKo: '조직·기관', labelKo: '조직·기관·상호' },
  { entityType: 'BRN', category: 'org', categoryLabelKo: '조직·기관', labelKo: '사업자등록번호' },
  { entityType: 'ACCOUNT', category: 'finance', categoryLabelKo: '금융·자산', labelKo: '계좌번호' },
  { entityType: 'CREDIT_CARD', category: 'finance', categoryLabelKo: '금융·자산', labelKo: '카드번호' },
  { entityType: 'INSURANCE_POLICY', category: 'finance', categoryLabelKo: '금융·자산', labelKo: '보험증권번호' },
  { entityType: 'VRN', category: 'vehicle', categoryLabelKo: '차량', labelKo: '차량번호' },
  { entityType: 'HIN', category: 'medical', categoryLabelKo: '의료·건강', labelKo: '건강보험증번호' },
  { entityType: 'ADDRESS', category: 'geo', categoryLabelKo: '지리·주소·장소', labelKo: '주소' },
  { entityType: 'LOCATION', category: 'geo', categoryLabelKo: '지리·주소·장소', labelKo: '지역·장소' },
  { entityType: 'COUNTRY', category: 'geo', categoryLabelKo: '지리·주소·장소', labelKo: '국가명' },
  { entityType: 'URL', category: 'digital', categoryLabelKo: '통신·디지털 흔적', labelKo: 'URL' },
  { entityType: 'IP_ADDRESS', category: 'digital', categoryLabelKo: '통신·디지털 흔적', labelKo: 'IP주소' },
];

/**
 * Longest label first (UTF-16 length), ties in taxonomy order, so that an
 * alternation never stops at a shorter label that is a prefix of a longer one.
 */
export const PLACEHOLDER_LABELS: readonly string[] = REDACTION_TAXONOMY.map((entry, index) => ({
  label: entry.labelKo,
  index,
}))
  .sort((a, b) => b.label.length - a.label.length || a.index - b.index)
  .map((entry) => entry.label);

function escapeRegExp(text: string): string {
  return text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
}

/** A taxonomy label, or an upper-case entity name for types outside it; then "_" and digits. */
export const TOKEN_BODY = `(?:${PLACEHOLDER_LABELS.map(escapeRegExp).join('|')}|[A-Z][A-Z0-9_]*)_[0-9]+`;

/** A fresh pattern matching one whole token at the very start of a text. */
export function buildPlaceholderPattern(): RegExp {
  return new RegExp(`^«${TOKEN_BODY}»`);
}

export interface ManualEntityOption {
  type: string;
  labelKo: string;
  category: string;
  categoryLabelKo: string;
  /** Offered directly in the selection menu; the rest sit under "더보기". */
  core: boolean;
}

const CORE_MANUAL_TYPES = new Set(['PERSON', 'ORGANIZATION', 'ADDRESS']);

// Manual candidates never pass through the sidecar's map, so their labels come from the
// taxonomy itself; only the order differs (phone before e-mail) and countries are left out.
const MANUAL_TYPE_ORDER = [
  'PERSON',
  'RRN',
  'FRN',
  'PHONE_NUMBER',
  'EMAIL_ADDRESS',
  'PASSPORT',
  'DLN',
  'ORGANIZATION',
  'BRN',
  'ACCOUNT',
  'CREDIT_CARD',
  'INSURANCE_POLICY',
  'VRN',
  'HIN',
  'ADDRESS',
  'LOCATION',
  'URL',
  'IP_ADDRESS',
];

export const MANUAL_ENTITY_OPTIONS: readonly ManualEntityOption[] = MANUAL_TYPE_ORDER.map((type) => {
  const entry = REDACTION_TAXONOMY.find((row) => row.entityType === type);
  if (!entry) throw new Error(`unknown manual entity type ${type}`);
  return {
    type,
    labelKo: entry.labelKo,
    category: entry.category,
    categoryLabelKo: entry.categoryLabelKo,
    core: CORE_MANUAL_TYPES.has(type),
  };
});

/**
 * How often each «…» run stands in `markdown`: one pass, keyed by the run's text from
 * "«" to the next "»". For any placeholder that starts with "«", ends with "»" and holds
 * neither inside, this equals counting its non-overlapping occurrences one by one,
 * without scanning the document once per candidate.
 */
export function tallyBracketedRuns(markdown: string): Map<string, number> {
  const counts = new Map<string, number>();
  let open = markdown.indexOf('«');
  while (open !== -1) {
    const close = markdown.indexOf('»', open + 1);
    if (close === -1) break;
    const nextOpen = markdown.indexOf('«', open + 1);
    if (nextOpen !== -1 && nextOpen < close) {
      // "««성명_1»": the run starts at the last « before the ».
      open = nextOpen;
      continue;
    }
    const run = markdown.slice(open, close + 1);
    counts.set(run, (counts.get(run) ?? 0) + 1);
    open = markdown.indexOf('«', close + 1);
  }
  return counts;
}

/** Whether `placeholder` can be counted through `tallyBracketedRuns`. */
export function isBracketedRun(placeholder: string): boolean {
  return /^«[^«»]*»$/.test(placeholder);
}
