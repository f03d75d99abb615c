// PDF viewer benchmark in the real program (figures, not pass/fail): a generated 3-page and a
// 300-page Korean PDF, each picked in a fresh, signed-in program on the stand-ins. Reports the
// time from choosing the file to its first page drawn, and the resident memory of the program
// (without the processing engine) after scrolling the viewer to the last page, side by side
// with the 3-page figures as the baseline. Run it through ./run-bench-pdf.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { findProcess, invoke, openProgram, processTree, repoRoot, sleep, startDriver, waitFor } from './driver.mjs';
import { prepareDesktop, provisionStatus, signInThroughBrowser, standinsBinary, startStandins } from './standins.mjs';

const rounds = Number(process.env.QV_BENCH_ROUNDS || 3);
const documents = [
  { label: '3 pages', pages: 3 },
  { label: '300 pages', pages: 300 },
];

function makePdf(pages) {
  const file = path.join(os.homedir(), 'bench', `판결문 ${pages}면.pdf`);
  fs.mkdirSync(path.dirname(file), { recursive: true });
  execFileSync('/usr/bin/python3', [path.join(repoRoot, 'testing/fixtures/korean_pdf.py'), file, '--pages', String(pages)]);
  return file;
}

// Resident memory of the program and its WebKit processes; the engine (same for every PDF) is left out.
function residentKiB(pid) {
  let total = 0;
  for (const member of processTree(pid)) {
    try {
      const name = fs.readFileSync(`/proc/${member}/comm`, 'utf8').trim();
      if (name.startsWith('python') || name === 'java') continue;
      total += Number(/^Rss:\s+(\d+)/m.exec(fs.readFileSync(`/proc/${member}/smaps_rollup`, 'utf8'))?.[1] ?? 0);
    } catch {
      // gone
    }
  }
  return total;
}

// Clicks "PDF 선택" (the dialog answers with the file at once) and waits for page 1 to be drawn.
const PICK_AND_DRAW = `
  const done = arguments[arguments.length - 1];
  const button = [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'PDF 선택');
  if (!button) return done({ error: 'no "PDF 선택" button' });
  const started = performance.now();
  button.click();
  const deadline = started + 60000;
  (function poll() {
    if (document.querySelector('[data-page-number="1"][data-page-drawn]')) {
      // Where the time went: what was fetched after the click, when it started and how long it took.
      const fetched = performance.getEntriesByType('resource').filter((e) => e.startTime >= started)
        .map((e) => decodeURIComponent(e.name.split('/').pop()).slice(0, 40) + ' @' + Math.round(e.startTime - started) + '+' + Math.round(e.duration));
      return done({ ms: performance.now() - started, fetched });
    }
    if (document.body.innerText.includes('원문 PDF를 불러오지 못했습니다.')) return done({ error: 'the viewer could not load the file' });
    if (performance.now() > deadline) return done({ error: 'page 1 was not drawn within 60 s' });
    requestAnimationFrame(poll);
  })();`;

// Scrolls the viewer a pane's height at a time, as a reader paging through would, to the end.
const SCROLL_TO_END = `
  const done = arguments[arguments.length - 1];
  const pane = document.querySelector('.pdf-view__pane');
  const last = document.querySelectorAll('.pdf-page-wrapper').length;
  const started = performance.now();
  (function step() {
    pane.scrollTop += pane.clientHeight;
    const atEnd = pane.scrollTop + pane.clientHeight >= pane.scrollHeight - 2;
    if (atEnd && document.querySelector('.pdf-page-wrapper[data-page-number="' + last + '"][data-page-drawn]')) {
      return done({ ms: performance.now() - started, drawn: document.querySelectorAll('[data-page-drawn]').length, last });
    }
    if (performance.now() - started > 180000) return done({ error: 'the last page was not reached' });
    setTimeout(step, 30);
  })();`;

// A copy of the stand-in build made for this run: other suites may rebuild build/standins for
// stand-ins of their own while this runs. The engine's required version sits beside it.
function privateProgram() {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'qv-bench-pdf-program-'));
  execFileSync('flock', [path.join(repoRoot, '.build.lock'), path.join(repoRoot, 'testing/standins/build'), process.env.QV_STANDINS_ADDRESSES], {
    stdio: ['ignore', 'ignore', 'inherit'],
  });
  fs.copyFileSync(standinsBinary, path.join(folder, 'quorvantix'));
  fs.chmodSync(path.join(folder, 'quorvantix'), 0o755);
  fs.cpSync(path.join(path.dirname(standinsBinary), 'sidecar'), path.join(folder, 'sidecar'), { recursive: true });
  return path.join(folder, 'quorvantix');
}

async function openSignedIn(standins, binary, env) {
  prepareDesktop(binary);
  const webDriver = await startDriver({ ...process.env, ...env });
  const driver = await openProgram(webDriver.url, binary);
  const close = async () => {
    await Promise.race([driver.quit().catch(() => {}), sleep(20000)]);
    await webDriver.stop();
    // The next program must not hand its sign-in link to this one (single instance).
    await waitFor(() => !findProcess(binary), { timeoutMs: 30000, what: 'the program to end' }).catch(() => {
      const pid = findProcess(binary);
      if (pid) process.kill(pid, 'SIGKILL');
    });
  };
  try {
    // The first program signs in through the browser; later ones restore the session from the keyring.
    const first = await waitFor(
      () =>
        driver.executeScript(`
          const text = document.body.innerText;
          if ([...document.querySelectorAll('button')].some((b) => b.textContent.trim() === '브라우저에서 로그인')) return 'sign-in';
          return text.includes('문서 비식별화') ? 'signed-in' : null;`),
      { what: 'the sign-in screen or the signed-in shell' },
    );
    if (first === 'sign-in') await signInThroughBrowser(driver, standins);
    await waitFor(async () => (await provisionStatus(driver))?.phase === 'ready', { timeoutMs: 180000, what: 'the base to be ready' });
    await waitFor(async () => (await invoke(driver, 'check_sidecar_health', {})).ok, { what: 'the engine to answer' });
  } catch (error) {
    await close();
    throw error;
  }
  return { driver, close };
}

async function measure(standins, binary, document) {
  const session = await openSignedIn(standins, binary, { QV_TEST_DIALOG_RESPONSE: document.file });
  try {
    const { driver } = session;
    await driver.manage().setTimeouts({ script: 240000 });
    await waitFor(async () => (await driver.executeScript('return document.body.innerText')).includes('PDF를 올려주세요'), {
      what: 'the upload stage',
    });
    await sleep(500);
    const pid = findProcess(binary);
    const first = await driver.executeAsyncScript(PICK_AND_DRAW);
    if (first.error) throw new Error(first.error);
    const indicator = await driver.executeScript(`return document.querySelector('.pdf-view__indicator')?.textContent`);
    const scrolled = await driver.executeAsyncScript(SCROLL_TO_END);
    if (scrolled.error) throw new Error(scrolled.error);
    await sleep(1500);
    if (process.env.QV_BENCH_DETAILS) console.log(`  fetched after the click: ${first.fetched.join(', ')}`);
    return { firstPageMs: first.ms, rssKiB: residentKiB(pid), scrollMs: scrolled.ms, drawnAtEnd: scrolled.drawn, indicator };
  } finally {
    await session.close();
  }
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor((values.length - 1) / 2)];

async function main() {
  for (const document of documents) document.file = makePdf(document.pages);
  const standins = await startStandins();
  try {
    const binary = privateProgram();
    // A member lands on the document screen.
    await standins.control({ role: 'member' });
    const samples = new Map(documents.map((document) => [document.label, []]));
    for (let round = 1; round <= rounds; ++round) {
      // Alternating, so that a slow spell of the machine hits both sides.
      for (const document of round % 2 ? documents : [...documents].reverse()) {
        const sample = await measure(standins, binary, document);
        samples.get(document.label).push(sample);
        console.log(
          `round ${round} ${document.label.padEnd(9)} first page ${sample.firstPageMs.toFixed(0)} ms, ` +
            `RSS after the last page ${(sample.rssKiB / 1024).toFixed(1)} MiB ` +
            `(scrolled in ${(sample.scrollMs / 1000).toFixed(1)} s, ${sample.drawnAtEnd} pages drawn at the end, indicator "${sample.indicator}")`,
        );
      }
    }
    const [base, large] = documents.map((document) => samples.get(document.label));
    const row = (name, pick, unit, digits) => {
      const a = median(base.map(pick));
      const b = median(large.map(pick));
      console.log(`${name.padEnd(38)} ${a.toFixed(digits).padStart(9)} ${unit}  ${b.toFixed(digits).padStart(9)} ${unit}  ${(b / a).toFixed(2)}x`);
    };
    console.log(`\nmedians of ${rounds} rounds             3 pages (baseline)   300 pages   ratio`);
    row('choosing the file to page 1 drawn', (s) => s.firstPageMs, 'ms ', 0);
    row('RSS after scrolling to the last page', (s) => s.rssKiB / 1024, 'MiB', 1);
  } finally {
    await standins.stop();
  }
}

main().catch((error) => {
  console.error(error);
  process.exitCode = 1;
});
