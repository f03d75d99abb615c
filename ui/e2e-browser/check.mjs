// Browser check of the built UI: serves ui/dist, fakes the shell bridge, renders the
// main screens in headless Chromium, saves screenshots and fails when a screen lacks
// its expected text, a request fails or the page throws.
import { execFileSync } from 'node:child_process';
import { createServer } from 'node:http';
import { mkdtempSync, mkdirSync, rmSync, writeFileSync } from 'node:fs';
import { readFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { dirname, extname, join, resolve, sep } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

const here = dirname(fileURLToPath(import.meta.url));
const distDir = resolve(here, '..', 'dist');
const screensDir = resolve(here, '..', '..', 'artifacts', 'ui-screens');

const CONTENT_TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript',
  '.mjs': 'text/javascript',
  '.css': 'text/css',
  '.json': 'application/json',
  '.png': 'image/png',
  '.svg': 'image/svg+xml',
  '.woff2': 'font/woff2',
  '.bcmap': 'application/octet-stream',
  '.pfb': 'application/octet-stream',
  '.ttf': 'font/ttf',
};

// Local PDFs the fake bridge's convertFileSrc points at: /__pdf__/<file name in pdfDir>.
const PDF_PREFIX = '/__pdf__/';
let pdfDir = '';

function servePdf(pathname, response) {
  const name = pathname.slice(PDF_PREFIX.length);
  if (!pdfDir || name.includes('/') || name.includes('..')) return response.writeHead(404).end();
  readFile(join(pdfDir, name)).then(
    (body) => response.writeHead(200, { 'Content-Type': 'application/pdf' }).end(body),
    () => response.writeHead(404).end(),
  );
}

/** A small Korean PDF whose CID font is not embedded (Debian's python3-reportlab), so only the character maps draw it. */
function writeKoreanPdf(path, pages) {
  const script = [
    'import sys',
    'from reportlab.lib.pagesizes import A4',
    'from reportlab.pdfbase import pdfmetrics',
    'from reportlab.pdfbase.cidfonts import UnicodeCIDFont',
    'from reportlab.pdfgen import canvas',
    'pdfmetrics.registerFont(UnicodeCIDFont("HYSMyeongJo-Medium"))',
    'c = canvas.Canvas(sys.argv[1], pagesize=A4)',
    'for page in range(1, int(sys.argv[2]) + 1):',
    '    c.setFont("HYSMyeongJo-Medium", 16)',
    '    c.drawString(60, 760, "서울중앙지방법원 판결 (%d면)" % page)',
    '    c.setFont("HYSMyeongJo-Medium", 12)',
    '    for row, line in enumerate(["원고 김민준, 피고 이서연", "주문: 피고는 원고에게 금 30,000,000원을 지급하라."]):',
    '        c.drawString(60, 720 - row * 24, line)',
    '    c.showPage()',
    'c.save()',
  ].join('\n');
  execFileSync('/usr/bin/python3', ['-c', script, path, String(pages)]);
}

function serveDist() {
  const server = createServer(async (request, response) => {
    const pathname = decodeURIComponent(new URL(request.url ?? '/', 'http://127.0.0.1').pathname);
    if (pathname.startsWith(PDF_PREFIX)) return servePdf(pathname, response);
    const file = resolve(distDir, `.${pathname === '/' ? '/index.html' : pathname}`);
    // Only files inside dist are served.
    if (file !== distDir && !file.startsWith(distDir + sep)) {
      response.writeHead(403).end();
      return;
    }
    try {
      const body = await readFile(file);
      response.writeHead(200, { 'Content-Type': CONTENT_TYPES[extname(file)] ?? 'application/octet-stream' });
      response.end(body);
    } catch {
      response.writeHead(404).end();
    }
  });
  return new Promise((resolveServer) => {
    server.listen(0, '127.0.0.1', () => resolveServer(server));
  });
}

// Runs in the page before any of its scripts: a stand-in for the shell's bridge.
function installFakeShell(answers) {
  window.__QV_IPC__ = {
    invoke(cmd) {
      if (!Object.prototype.hasOwnProperty.call(answers, cmd)) return Promise.reject(`Command ${cmd} not found`);
      const answer = answers[cmd];
      // { $pending: true } never settles (a command still running); { $reject: value } rejects with value.
      if (answer && answer.$pending) return new Promise(() => {});
      if (answer && Object.prototype.hasOwnProperty.call(answer, '$reject')) return Promise.reject(answer.$reject);
      return Promise.resolve(answer);
    },
    listen() {
      return Promise.resolve(() => {});
    },
    convertFileSrc(path) {
      return `/__pdf__/${encodeURIComponent(path.slice(path.lastIndexOf('/') + 1))}`;
    },
  };
}

const OWNER_STATE = {
  user: { id: 'user-1', email: 'kim@hanbit.kr', displayName: '김변호' },
  organization: {
    name: '법무법인 한빛',
    role: 'owner',
    seatsUsed: 3,
    entitlement: {
      status: 'active',
      planName: '법률사무소',
      seatLimit: 5,
      periodStart: '2025-03-05T12:00:00',
      periodEnd: '2025-04-04T12:00:00',
    },
    quotas: [
      { usageType: 'text_pdf', monthlyQuota: null, used: 128 },
      { usageType: 'ocr_pdf', monthlyQuota: 300, used: 255 },
    ],
  },
};
const MEMBER_STATE = { ...OWNER_STATE, organization: { ...OWNER_STATE.organization, role: 'member' } };
const DOWNLOADING = { phase: 'downloading', downloaded: 425_000_000, total: 850_000_000 };
const COMMON = { 'plugin:updater|check': null, content_embed_show: null, content_embed_set_bounds: null, content_embed_hide: null };

const SCREENS = [
  {
    name: 'sign-in',
    answers: { ...COMMON, auth_restore_session: false, base_provision_status: DOWNLOADING },
    expect: ['로그인', '시스템 브라우저에서 안전하게 로그인합니다.', '브라우저에서 로그인', '처리 엔진 준비 중 · 50%', '문의하기'],
  },
  {
    name: 'management-owner',
    answers: { ...COMMON, auth_restore_session: true, auth_me_state: OWNER_STATE, base_provision_status: { phase: 'ready' } },
    expect: ['조직 관리', '법무법인 한빛', '요금제·결제 안내', '사용량', '잔여 45페이지', '멤버 목록·초대'],
  },
  {
    name: 'billing-guide',
    answers: {
      ...COMMON,
      auth_restore_session: true,
      auth_me_state: OWNER_STATE,
      base_provision_status: { phase: 'ready' },
      plans_list: {
        plans: [
          {
            code: 'individual',
            name: '개인',
            monthlyPriceKrw: 30000,
            seatLimit: 1,
            quotas: [
              { usageType: 'text_pdf', monthlyQuota: null },
              { usageType: 'ocr_pdf', monthlyQuota: 300 },
            ],
          },
          { code: 'firm', name: '법률사무소', monthlyPriceKrw: 24000, seatLimit: null, quotas: [{ usageType: 'text_pdf', monthlyQuota: null }] },
        ],
      },
    },
    click: '요금제·결제 안내',
    expect: ['계좌이체 신청 순서', '개인 요금제보다 1인당 20% 저렴합니다.', '24,000원 × 3석 + VAT 7,200원', '33,000원'],
  },
  {
    name: 'provision-downloading',
    answers: { ...COMMON, auth_restore_session: true, auth_me_state: MEMBER_STATE, base_provision_status: DOWNLOADING },
    expect: ['처리 엔진을 준비하는 중…', '다운로드 중', '50% · 425 / 850MB'],
  },
  {
    name: 'provision-failed',
    answers: {
      ...COMMON,
      auth_restore_session: true,
      auth_me_state: MEMBER_STATE,
      base_provision_status: {
        phase: 'failed',
        code: 'BASE_DOWNLOAD_FAILED',
        message: '처리 엔진 다운로드에 실패했습니다: error sending request',
        retryable: true,
      },
    },
    expect: ['처리 엔진을 내려받지 못했습니다', '인터넷 연결을 확인한 뒤 다시 시도해 주세요.', '다시 시도'],
  },
  ...documentScreens(),
  ...reviewScreens(),
  ...promotionScreens(),
];

// The document screen of a signed-in member, a PDF kept from before a re-login where it needs one.
function documentScreens() {
  const ready = { ...COMMON, auth_restore_session: true, auth_me_state: MEMBER_STATE, base_provision_status: { phase: 'ready' } };
  const chosen = (file) => ({
    'quorvantix.deid.pending-file': JSON.stringify({ pdfPath: `/home/kim/사건 기록/${file}`, userId: 'user-1' }),
  });
  const reserved = { reservationId: 'res-1', documentId: 'doc-1', usageType: 'text_pdf', units: 3 };
  const drawn = '[data-page-number="1"][data-page-drawn]';
  return [
    {
      name: 'document-upload',
      answers: ready,
      expect: ['PDF를 올려주세요', '개인정보 탐지는 이 PC 안에서 처리됩니다', 'PDF 선택', '또는 여기로 PDF를 끌어다 놓으세요', '분석', '개인정보 자동 탐지'],
    },
    {
      name: 'document-selected',
      answers: ready,
      sessionStorage: chosen('judgment.pdf'),
      waitFor: drawn,
      expect: ['judgment.pdf', '3페이지 · 처리 전', '1 / 3', '이 PDF를 기준으로 작업을 처리할까요?', '예상 차감: 텍스트 3페이지', '비식별화 진행'],
    },
    {
      name: 'document-processing',
      answers: { ...ready, usage_reserve: reserved, process_document: { $pending: true } },
      sessionStorage: chosen('judgment.pdf'),
      waitFor: drawn,
      click: '비식별화 진행',
      scrollTo: '.processing-status',
      expect: ['문서를 분석·비식별화하는 중…', '처리 중…', '3페이지 · 비식별화 처리 중'],
    },
    {
      name: 'document-blocked',
      answers: {
        ...ready,
        usage_reserve: { $reject: { code: 'org_disabled', message: 'Organization disabled', retryable: false, stage: 'usage' } },
      },
      sessionStorage: chosen('judgment.pdf'),
      waitFor: drawn,
      click: '비식별화 진행',
      scrollTo: '.stage-banner',
      expect: ['조직 이용이 중지되었어요', '관리자 또는 운영자에게 문의해 주세요.', '3페이지 · 처리 불가'],
    },
    {
      name: 'document-error',
      answers: {
        ...ready,
        usage_reserve: reserved,
        usage_release: null,
        process_document: { ok: false, error: { code: 'ocr_not_configured', message: '스캔 문서는 OCR 설정 후 처리할 수 있습니다.' } },
      },
      sessionStorage: chosen('judgment.pdf'),
      waitFor: drawn,
      click: '비식별화 진행',
      scrollTo: '.stage-banner',
      expect: ['처리가 중단되었습니다', '스캔 문서는 OCR 설정 후 처리할 수 있습니다.', '다시 시도'],
    },
    {
      name: 'document-damaged',
      answers: ready,
      sessionStorage: chosen('damaged.pdf'),
      scrollTo: '.usage-estimate',
      expect: ['원문 PDF를 불러오지 못했습니다.', '예상 차감: 텍스트 1페이지 (페이지 수 확인 중)', '비식별화 진행'],
    },
  ];
}

// A processed judgment as the sidecar returns it: tokens of several categories, one type
// outside the taxonomy, headings, a list, bold text, tokens inside bold text and a link, and
// a «…» that is not a token.
function reviewReply() {
  return {
    ok: true,
    markdown: [
      '# 서울중앙지방법원 판결',
      '',
      '사건 2026가합12345 손해배상(기)',
      '',
      '원고 «성명_1» (주민등록번호 «주민등록번호_1»)',
      '',
      '피고 «성명_2», «조직·기관·상호_1»',
      '',
      '## 주문',
      '',
      '1. 피고 «성명_2»는 원고 «성명_1»에게 금 30,000,000원을 지급하라.',
      '2. 위 금원은 «계좌번호_1» 계좌로 지급한다.',
      '',
      '## 이유',
      '',
      '원고 «성명_1»은 **주소지** «주소_1»에 거주하며, 연락처 «전화번호_1»과 전자우편 «이메일주소_1»을 사용한다. 피고 «성명_2»는 «DATE_1» 원고와 계약을 체결하였다. 참고 표기 «미확인»은 토큰이 아니다.',
      '',
      '**계약 당사자 «성명_1» 및 보증인** «성명_2»는 [등기부 «조직·기관·상호_1» 항목](https://example.com/registry)을 제출하였다.',
      '',
      '- 증거: 갑 제1호증(계약서), «조직·기관·상호_1» 발행 확인서',
      '- 담당: 재판장 판사 홍길동',
      '',
      '> 피고 «성명_2»의 주장은 이유 없다.',
      '',
      '```',
      '재판장 판사 홍길동',
      '판사 «성명_2»',
      '```',
    ].join('\n'),
    map: {
      version: 1,
      entities: [
        ['«성명_1»', 'PERSON', '김민준', 'name', '인명', '성명'],
        ['«주민등록번호_1»', 'RRN', '850101-1234567', 'resident_id', '주민·외국인등록번호', '주민등록번호'],
        ['«성명_2»', 'PERSON', '이서연', 'name', '인명', '성명'],
        ['«조직·기관·상호_1»', 'ORGANIZATION', '주식회사 한빛물산', 'org', '조직·기관', '조직·기관·상호'],
        ['«계좌번호_1»', 'ACCOUNT', '123-456-789012', 'finance', '금융·자산', '계좌번호'],
        ['«주소_1»', 'ADDRESS', '서울 서초구 서초대로 219', 'geo', '지리·주소·장소', '주소'],
        ['«전화번호_1»', 'PHONE_NUMBER', '010-2345-6789', 'contact', '연락처', '전화번호'],
        ['«이메일주소_1»', 'EMAIL_ADDRESS', 'seoyeon.lee@example.com', 'contact', '연락처', '이메일주소'],
        ['«DATE_1»', 'DATE', '2025. 3. 4.', 'other', undefined, undefined],
      ].map(([placeholder, entity_type, original, category, category_label_ko, label_ko], index) => ({
        placeholder, entity_type, original, index, category, category_label_ko, label_ko,
      })),
    },
    summary: { raw_candidates: 9, merged_candidates: 9, anonymized_placeholders: 18 },
    diagnostics: [],
  };
}

// The review workbench after processing: chips, groups, the split, the selection bubble.
function reviewScreens() {
  const ready = { ...COMMON, auth_restore_session: true, auth_me_state: MEMBER_STATE, base_provision_status: { phase: 'ready' } };
  const processed = (reply) => ({
    ...ready,
    usage_reserve: { reservationId: 'res-1', documentId: 'doc-1', usageType: 'text_pdf', units: 3 },
    usage_confirm: null,
    process_document: reply,
  });
  const chosen = { 'quorvantix.deid.pending-file': JSON.stringify({ pdfPath: '/home/kim/사건 기록/judgment.pdf', userId: 'user-1' }) };
  const drawn = '[data-page-number="1"][data-page-drawn]';
  const chipLabel = (page, token) => page.locator('.redaction-chip__label', { hasText: token }).first();
  // Selects `text` inside the editor's list item holding it, with the editor focused.
  const selectInList = (page, text) =>
    page.evaluate((wanted) => {
      const li = [...document.querySelectorAll('.redaction-prose li')].find((el) => el.textContent.includes(wanted));
      const walker = document.createTreeWalker(li, NodeFilter.SHOW_TEXT);
      let node;
      while ((node = walker.nextNode()) && !node.data.includes(wanted));
      const start = node.data.indexOf(wanted);
      li.closest('.redaction-prose').focus();
      const range = document.createRange();
      range.setStart(node, start);
      range.setEnd(node, start + wanted.length);
      window.getSelection().removeAllRanges();
      window.getSelection().addRange(range);
    }, text);
  const columnWidth = (page) =>
    page.evaluate(() => getComputedStyle(document.querySelector('.review-workbench-grid')).gridTemplateColumns.split(' ').at(-1));
  return [
    {
      name: 'review-workbench',
      answers: processed(reviewReply()),
      sessionStorage: chosen,
      waitFor: drawn,
      click: '비식별화 진행',
      async then(page, problems) {
        // A chip click opens its group and selects its card; a second group is opened by hand.
        await chipLabel(page, '«성명_2»').click({ timeout: 10_000 });
        await page.getByRole('button', { name: /^연락처/ }).click();
        const selected = await page.locator('.candidate-card[data-selected]').innerText();
        if (!selected.includes('«성명_2»')) problems.push(`selected card is ${selected}`);
        if ((await page.locator('.redaction-chip--pending').count()) !== 0) problems.push('a chip without candidate');
        if ((await columnWidth(page)) !== '360px') problems.push(`right column ${await columnWidth(page)} at 1280 px`);
        const text = await page.locator('.redaction-prose').innerText();
        if (!text.includes('«미확인»')) problems.push('the «…» that is not a token was not kept as text');
      },
      expect: ['개인식별정보 후보 목록', '인명', '연락처', '미분류', '이서연', '4회', '문서 비식별화'],
    },
    {
      name: 'review-bubble',
      answers: processed(reviewReply()),
      sessionStorage: chosen,
      waitFor: drawn,
      click: '비식별화 진행',
      async then(page, problems) {
        // Select "홍길동" in the list and open "더보기".
        const item = page.locator('.redaction-prose li', { hasText: '홍길동' });
        await item.waitFor({ timeout: 10_000 });
        await selectInList(page, '홍길동');
        await page.getByRole('button', { name: '더보기', exact: true }).click({ timeout: 10_000 });
        for (const label of ['주민·외국인등록번호', '통신·디지털 흔적', 'IP주소']) {
          if (!(await page.getByText(label, { exact: true }).first().isVisible())) problems.push(`no ${label} under 더보기`);
        }
      },
      expect: ['비식별화', '성명', '조직·기관·상호', '주소', '더보기'],
    },
    {
      name: 'review-redacted',
      answers: processed(reviewReply()),
      sessionStorage: chosen,
      waitFor: drawn,
      click: '비식별화 진행',
      async then(page, problems) {
        // Deanonymise «주소_1» from its chip, then redact "홍길동" as a name by hand.
        await page.getByRole('button', { name: '«주소_1» 비식별화 해제' }).click({ timeout: 10_000 });
        await selectInList(page, '홍길동');
        await page.locator('.redaction-bubble').getByRole('button', { name: '성명', exact: true }).click({ timeout: 10_000 });
        const text = await page.locator('.redaction-prose').innerText();
        if (!text.includes('서울 서초구 서초대로 219')) problems.push('the address did not come back');
        if (text.includes('홍길동')) problems.push('the name was not redacted');
        if (!text.includes('«성명_3»')) problems.push('the manual token is not «성명_3»');
        // The code block holding the name stays one block, the token standing in its text.
        const blocks = await page.locator('.redaction-prose pre').allInnerTexts();
        if (blocks.length !== 1 || blocks[0] !== '재판장 판사 «성명_3»\n판사 «성명_2»') problems.push(`code blocks ${JSON.stringify(blocks)}`);
        await page.locator('.redaction-prose pre').scrollIntoViewIfNeeded();
        // The bubble closes once its redaction is done, and on Escape.
        const bubble = page.locator('.redaction-bubble');
        await bubble.waitFor({ state: 'hidden', timeout: 5_000 }).catch(() => problems.push('the bubble stayed open after redacting'));
        await selectInList(page, '재판장');
        await bubble.waitFor({ state: 'visible', timeout: 5_000 }).catch(() => problems.push('no bubble for a new selection'));
        await page.keyboard.press('Escape');
        await bubble.waitFor({ state: 'hidden', timeout: 5_000 }).catch(() => problems.push('Escape left the bubble open'));
      },
      expect: ['«성명_3»'],
    },
    {
      name: 'review-narrow',
      viewport: { width: 1279, height: 832 },
      answers: processed(reviewReply()),
      sessionStorage: chosen,
      waitFor: drawn,
      click: '비식별화 진행',
      async then(page, problems) {
        await page.locator('.review-workbench-grid').waitFor({ timeout: 10_000 });
        if ((await columnWidth(page)) !== '320px') problems.push(`right column ${await columnWidth(page)} at 1279 px`);
      },
      expect: ['개인식별정보 후보 목록'],
    },
    {
      name: 'review-empty',
      answers: processed({ ok: true, markdown: '# 결정\n\n당사자 표시 없이 이유만 적힌 결정문입니다.', map: { version: 1, entities: [] } }),
      sessionStorage: chosen,
      waitFor: drawn,
      click: '비식별화 진행',
      expect: ['탐지된 항목이 없습니다', '결정'],
    },
  ];
}

// The header's export and promotion actions on a processed judgment, and the docked form.
function promotionScreens() {
  const answers = {
    ...COMMON,
    auth_restore_session: true,
    auth_me_state: MEMBER_STATE,
    base_provision_status: { phase: 'ready' },
    usage_reserve: { reservationId: 'res-1', documentId: 'doc-1', usageType: 'text_pdf', units: 3 },
    usage_confirm: null,
    process_document: reviewReply(),
    promote_processing_result: { id: 'pr-1', documentId: 'doc-1' },
  };
  const chosen = { 'quorvantix.deid.pending-file': JSON.stringify({ pdfPath: '/home/kim/사건 기록/judgment.pdf', userId: 'user-1' }) };
  const openForm = async (page) => {
    await page.getByRole('button', { name: '보관', exact: true }).click({ timeout: 15_000 });
    await page.getByRole('complementary', { name: '보관함에 저장' }).waitFor({ timeout: 10_000 });
  };
  return [
    {
      name: 'promotion-form',
      answers,
      sessionStorage: chosen,
      click: '비식별화 진행',
      async then(page, problems) {
        await openForm(page);
        const title = await page.getByRole('textbox', { name: '제목', exact: true }).inputValue();
        if (title !== '2026가합12345 손해배상(기)') problems.push(`derived title ${JSON.stringify(title)}`);
        await page.getByRole('textbox', { name: '메모', exact: true }).fill('조정 없이 1심에서 전부 승소');
      },
      expect: [
        '업로드 전에 제목과 사건 정보를 확인해 주세요. 왼쪽 문서를 보면서 입력할 수 있어요.',
        '사건 정보 (법원·사건번호·사건명)',
        '당사자 실명 같은 개인정보는 제목에 넣지 않도록 주의해 주세요.',
        '보관하기',
      ],
    },
    {
      name: 'promotion-archived',
      answers,
      sessionStorage: chosen,
      click: '비식별화 진행',
      async then(page) {
        await openForm(page);
        await page.getByRole('button', { name: '보관하기', exact: true }).click({ timeout: 10_000 });
      },
      expect: ['비식별 문서에 저장했어요.', '비식별 문서에서 보기', '보관됨', '개인식별정보 후보 목록'],
    },
  ];
}

async function checkScreen(context, origin, screen) {
  const problems = [];
  const page = await context.newPage();
  if (screen.viewport) await page.setViewportSize(screen.viewport);
  page.on('requestfailed', (request) => problems.push(`request failed: ${request.url()} (${request.failure()?.errorText})`));
  page.on('response', (response) => {
    if (response.status() >= 400) problems.push(`HTTP ${response.status()}: ${response.url()}`);
  });
  page.on('pageerror', (error) => problems.push(`page error: ${error.message}`));
  await page.addInitScript(installFakeShell, screen.answers);
  if (screen.sessionStorage) {
    await page.addInitScript((entries) => {
      for (const [key, value] of Object.entries(entries)) window.sessionStorage.setItem(key, value);
    }, screen.sessionStorage);
  }
  await page.goto(`${origin}/`, { waitUntil: 'load' });
  if (screen.click) {
    try {
      await page.getByRole('button', { name: screen.click, exact: true }).click({ timeout: 10_000 });
    } catch {
      problems.push(`missing button: ${screen.click}`);
    }
  }
  if (screen.then) {
    try {
      await screen.then(page, problems);
    } catch (error) {
      problems.push(`step failed: ${error.message.split('\n')[0]}`);
    }
  }

  for (const text of screen.expect) {
    try {
      await page.getByText(text, { exact: true }).first().waitFor({ state: 'visible', timeout: 10_000 });
    } catch {
      problems.push(`missing text: ${text}`);
    }
  }

  if (screen.waitFor) {
    try {
      await page.locator(screen.waitFor).first().waitFor({ state: 'attached', timeout: 15_000 });
    } catch {
      problems.push(`missing element: ${screen.waitFor}`);
    }
  }

  // Korean must be drawn with the embedded face, and the brand tokens must reach the page.
  const look = await page.evaluate(async () => {
    await document.fonts.ready;
    const faces = [...document.fonts].filter((face) => face.family.replace(/"/g, '') === 'Pretendard Variable');
    const themed = document.querySelector('[data-qv-theme]');
    return {
      pretendardLoaded: faces.some((face) => face.status === 'loaded'),
      bodyFont: getComputedStyle(document.body).fontFamily,
      accent: themed === null ? '' : getComputedStyle(themed).getPropertyValue('--color-accent').trim(),
    };
  });
  if (!look.pretendardLoaded) problems.push('no Pretendard Variable face was loaded');
  if (!look.bodyFont.includes('Pretendard Variable')) problems.push(`body font is ${look.bodyFont}`);
  if (look.accent === '') problems.push('theme token --color-accent is not applied');

  if (screen.scrollTo) await page.locator(screen.scrollTo).first().scrollIntoViewIfNeeded().catch(() => {});
  await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
  await page.screenshot({ path: join(screensDir, `${screen.name}.png`) });
  await page.close();
  return problems;
}

async function main() {
  mkdirSync(screensDir, { recursive: true });
  pdfDir = mkdtempSync(join(tmpdir(), 'qv-browser-check-pdf-'));
  writeKoreanPdf(join(pdfDir, 'judgment.pdf'), 3);
  writeFileSync(join(pdfDir, 'damaged.pdf'), '%PDF-1.7\nthis is not a PDF body\n');
  const server = await serveDist();
  const origin = `http://127.0.0.1:${server.address().port}`;
  const userDataDir = mkdtempSync(join(tmpdir(), 'qv-browser-check-'));
  let context;
  let failed = false;
  try {
    context = await chromium.launchPersistentContext(userDataDir, {
      executablePath: '/usr/bin/chromium',
      headless: true,
      viewport: { width: 1280, height: 832 },
      locale: 'ko-KR',
      args: [
        '--headless',
        '--no-sandbox',
        '--disable-gpu',
        '--disable-quic',
        '--no-first-run',
        '--disable-background-networking',
        '--disable-component-update',
        '--disable-sync',
      ],
    });
    for (const screen of SCREENS) {
      const problems = await checkScreen(context, origin, screen);
      if (problems.length === 0) {
        console.log(`ok   ${screen.name}`);
      } else {
        failed = true;
        console.log(`FAIL ${screen.name}`);
        for (const problem of problems) console.log(`     ${problem}`);
      }
    }
  } finally {
    await context?.close();
    server.close();
    rmSync(userDataDir, { recursive: true, force: true });
    rmSync(pdfDir, { recursive: true, force: true });
  }
  console.log(`screenshots: ${screensDir}`);
  process.exitCode = failed ? 1 : 0;
}

main().catch((error) => {
  console.error(error);
  process.exitCode = 1;
});
