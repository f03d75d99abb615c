// A processed reply shaped like the sidecar's, for the editor benchmark: a judgment-like
// Markdown document (headings, paragraphs, lists, bold) of a given length with a given
// number of placeholder chips over a given number of distinct tokens, one token standing
// `bigTokenChips` times (the deanonymisation target) and one plain term standing
// `termOccurrences` times (the manual redaction target). Deterministic for a given size.

const TYPES = [
  { type: 'PERSON', label: '성명', category: 'name', categoryLabel: '인명' },
  { type: 'ORGANIZATION', label: '조직·기관·상호', category: 'org', categoryLabel: '조직·기관' },
  { type: 'ADDRESS', label: '주소', category: 'geo', categoryLabel: '지리·주소·장소' },
  { type: 'PHONE_NUMBER', label: '전화번호', category: 'contact', categoryLabel: '연락처' },
  { type: 'ACCOUNT', label: '계좌번호', category: 'finance', categoryLabel: '금융·자산' },
  { type: 'RRN', label: '주민등록번호', category: 'resident_id', categoryLabel: '주민·외국인등록번호' },
  { type: 'CASE_REF', label: 'CASE_REF', category: 'other', categoryLabel: '미분류' },
];

export const BENCH_TERM = '한빛물산';

const SENTENCES = [
  '원고는 피고에 대하여 이 사건 계약에 따른 대금의 지급을 구한다',
  '갑 제1호증의 기재 및 변론 전체의 취지를 종합하면 다음과 같은 사실이 인정된다',
  '피고의 위 주장은 이유 없으므로 받아들이지 아니한다',
  '이 사건 각 증거에 의하면 위 인정 사실을 뒤집기에 부족하고 달리 반증이 없다',
  '따라서 피고는 원고에게 위 금원 및 이에 대한 지연손해금을 지급할 의무가 있다',
  '당사자 사이에 다툼이 없거나 을 제2호증의 기재에 의하여 인정되는 사실은 아래와 같다',
  '제1심 판결은 이와 결론을 같이하여 정당하므로 항소는 이유 없어 이를 기각한다',
  '소송비용은 패소한 당사자가 부담하도록 하여 주문과 같이 판결한다',
];

function prng(seed) {
  let state = seed >>> 0;
  return () => {
    state = (state * 1664525 + 1013904223) >>> 0;
    return state / 2 ** 32;
  };
}

const SYLLABLES = '김이박최정강조윤장임한오서신권황안송류홍민준서연하윤도현지우수아예';

function originalFor(type, n, random) {
  const pick = () => SYLLABLES[Math.floor(random() * SYLLABLES.length)];
  switch (type) {
    case 'PERSON':
      return `${pick()}${pick()}${pick()}`;
    case 'ORGANIZATION':
      return `주식회사 ${pick()}${pick()}상사${n}`;
    case 'ADDRESS':
      return `서울특별시 종로구 ${pick()}${pick()}로 ${n}`;
    case 'PHONE_NUMBER':
      return `010-${String(1000 + (n % 9000)).padStart(4, '0')}-${String(n).padStart(4, '0')}`;
    case 'ACCOUNT':
      return `110-${String(n).padStart(3, '0')}-${String(n * 7).padStart(6, '0')}`;
    case 'RRN':
      return `800101-1${String(n).padStart(6, '0')}`;
    default:
      return `2024가합${n}`;
  }
}

// The editor's DOM for the same document, for the plain editable page it is measured
// against (editor-floor.html): top-level blocks grouped in chunks of 40 as the editor groups
// them, and every chip as the same inline elements the editor draws for a chip whose token
// has a candidate (the first token being the selected one).
const BLOCKS_PER_CHUNK = 40;

function chipHtml(entity, selected) {
  const state = `redaction-chip redaction-chip--active${selected ? ' redaction-chip--selected' : ''}`;
  return (
    `<span class="redaction-chip-host" contenteditable="false"><span class="${state}">` +
    `<button type="button" class="redaction-chip__label" title="${entity.entity_type}">${entity.placeholder}</button>` +
    `<button type="button" class="redaction-chip__remove" title="비식별화 해제" aria-label="${entity.placeholder} 비식별화 해제"></button>` +
    '</span></span>'
  );
}

function chunkedHtml(blocks) {
  const chunks = [];
  for (let start = 0; start < blocks.length; start += BLOCKS_PER_CHUNK) {
    chunks.push(`<div data-block-chunk="" class="redaction-chunk">${blocks.slice(start, start + BLOCKS_PER_CHUNK).join('')}</div>`);
  }
  return chunks.join('');
}

/**
 * The processed reply (`reply`) and the editor's DOM of its Markdown (`html`).
 * @param {{ chars: number, chips: number, candidates: number, termOccurrences: number, bigTokenChips: number }} size
 */
export function benchReply({ chars, chips, candidates, termOccurrences, bigTokenChips }) {
  const random = prng(chars ^ chips);
  const perType = new Map();
  const entities = [];
  for (let index = 0; index < candidates; index += 1) {
    // The first token is the deanonymisation target, a name; the rest cycle through the types.
    const kind = index === 0 ? TYPES[0] : TYPES[index % TYPES.length];
    const n = (perType.get(kind.type) ?? 0) + 1;
    perType.set(kind.type, n);
    const entity = {
      placeholder: `«${kind.label}_${n}»`,
      entity_type: kind.type,
      original: originalFor(kind.type, n, random),
      index,
      category: kind.category,
      category_label_ko: kind.categoryLabel,
    };
    if (kind.category !== 'other') entity.label_ko = kind.label;
    entities.push(entity);
  }

  // Which token each chip shows, in document order: the big one `bigTokenChips` times,
  // every other one at least once, the rest spread evenly.
  const schedule = [];
  for (let i = 0; i < bigTokenChips; i += 1) schedule.push(0);
  for (let i = schedule.length, next = 1; i < chips; i += 1, next = next + 1 >= candidates ? 1 : next + 1) schedule.push(next);
  for (let i = schedule.length - 1; i > 0; i -= 1) {
    const j = Math.floor(random() * (i + 1));
    [schedule[i], schedule[j]] = [schedule[j], schedule[i]];
  }

  const chipEvery = chars / (chips + 1);
  const termEvery = chars / (termOccurrences + 1);
  let nextChipAt = chipEvery;
  let nextTermAt = termEvery * 0.5;
  let chipIndex = 0;
  let termCount = 0;
  let length = 0;
  // The paragraph being written, as Markdown and as the editor's DOM side by side.
  let paragraph = [];
  let paragraphs = 0;
  const blocks = [];
  const htmlBlocks = [];
  const push = (markdown, html = markdown) => {
    paragraph.push({ markdown, html });
    length += markdown.length + 1;
  };
  const endBlock = () => {
    if (paragraph.length === 0) return;
    paragraphs += 1;
    const text = paragraph.map((piece) => piece.markdown).join(' ');
    const html = paragraph.map((piece) => piece.html).join(' ');
    paragraph = [];
    if (paragraphs % 40 === 1) {
      blocks.push(`## ${Math.ceil(paragraphs / 40)}. 판단`);
      htmlBlocks.push(`<h2>${Math.ceil(paragraphs / 40)}. 판단</h2>`);
    }
    if (paragraphs % 7 === 3) {
      blocks.push(`- ${text}`);
      htmlBlocks.push(`<ul><li><p>${html}</p></li></ul>`);
    } else {
      blocks.push(text);
      htmlBlocks.push(`<p>${html}</p>`);
    }
    length += 2;
  };

  blocks.push('# 판결');
  htmlBlocks.push('<h1>판결</h1>');
  while (length < chars || chipIndex < chips || termCount < termOccurrences) {
    const sentence = SENTENCES[Math.floor(random() * SENTENCES.length)];
    const words = sentence.split(' ');
    for (const word of words) {
      push(word);
      if (length >= nextChipAt && chipIndex < chips) {
        const entity = entities[schedule[chipIndex]];
        push(entity.placeholder, chipHtml(entity, entity === entities[0]));
        chipIndex += 1;
        nextChipAt += chipEvery;
      }
      if (length >= nextTermAt && termCount < termOccurrences) {
        if (termCount % 5 === 0) push(`**${BENCH_TERM}**`, `<strong>${BENCH_TERM}</strong>`);
        else push(BENCH_TERM);
        termCount += 1;
        nextTermAt += termEvery;
      }
    }
    const last = paragraph[paragraph.length - 1];
    paragraph[paragraph.length - 1] = { markdown: `${last.markdown}.`, html: `${last.html}.` };
    if (paragraph.map((piece) => piece.markdown).join(' ').length > 380) endBlock();
  }
  endBlock();
  const markdown = blocks.join('\n\n');
  return {
    reply: {
      ok: true,
      markdown,
      map: { version: 1, entities },
      summary: { raw_candidates: candidates, merged_candidates: candidates, anonymized_placeholders: chips },
      diagnostics: [],
    },
    html: chunkedHtml(htmlBlocks),
  };
}

export const LARGE = { chars: 1_000_000, chips: 5000, candidates: 2000, termOccurrences: 1000, bigTokenChips: 500 };
export const SMALL = { chars: 20_000, chips: 100, candidates: 40, termOccurrences: 20, bigTokenChips: 10 };
