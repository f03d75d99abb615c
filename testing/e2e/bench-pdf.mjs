// PDF viewer benchmark in the real program (figures, not pass/fail): a generated 300-page Korean
// PDF picked in a fresh, signed-in program on the stand-ins, beside its floor: PDF.js's own viewer
// components (pdfjs-dist/web/pdf_viewer, ui/bench/pdf-viewer-floor) showing the same file with
// the same renderer options, its pages as wide as the program draws them, in a pane of the same
// size, in a bare WebKitGTK window (shell/bench/bare_webview). Reports, for both, the time from
// choosing the file (the program: the click on "PDF 선택", whose dialog answers at once; the
// floor: the call that opens the file) to page 1 drawn, and the resident memory (the program
// without its processing engine; the window and its WebKit processes) after scrolling a pane's
// height at a time to the last page; then program / floor.
// Goals: page 1 within 1.2x the floor, memory at the last page within 1.2x the floor.
// Run it through ./run-bench-pdf.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { Builder } from 'selenium-webdriver';
import { findProcess, invoke, openProgram, processTree, repoRoot, sleep, startDriver, waitFor } from './driver.mjs';
import { prepareDesktop, provisionStatus, signInThroughBrowser, standinsBinary, startStandins } from './standins.mjs';

const rounds = Number(process.env.QV_BENCH_ROUNDS || 3);
const PAGES = 300;
const floorRoot = path.join(repoRoot, 'build/bench-pages/pdf-viewer-floor');
const bareBinary = path.join(repoRoot, 'build/release/shell/bench/bare_webview');
const FLOOR_PDF = '/bench.pdf';

function makePdf(pages) {
  const file = path.join(os.homedir(), 'bench', `판결문 ${pages}면.pdf`);
  fs.mkdirSync(path.dirname(file), { recursive: true });
  execFileSync('/usr/bin/python3', [path.join(repoRoot, 'testing/fixtures/korean_pdf.py'), file, '--pages', String(pages)]);
  return file;
}

// Resident memory of a window's process and its WebKit processes; the program's engine is left out.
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

// Starts showing a file with START (a statement) and waits for page 1 to be drawn; then tells
// the sizes the page is drawn at, for the floor. Both sides mark a drawn page "data-page-drawn".
const firstPageScript = (start) => `
  const done = arguments[arguments.length - 1];
  const started = performance.now();
  // When the viewer showed, when the document was loaded (page count known), when page 1 was drawn.
  const at = {};
  const mark = (name, reached) => {
    if (reached && at[name] === undefined) at[name] = Math.round(performance.now() - started);
  };
  try {
    ${start}
  } catch (error) {
    return done({ error: String(error) });
  }
  const deadline = started + 60000;
  (function poll() {
    mark('card', !!document.querySelector('.pdf-view__indicator'));
    mark('loaded', /^\\d+ \\/ \\d+$/.test(document.querySelector('.pdf-view__indicator')?.textContent ?? ''));
    const first = document.querySelector('[data-page-number="1"][data-page-drawn]');
    if (first) {
      const pane = document.querySelector('.pdf-view__pane');
      return done({
        ms: performance.now() - started,
        at,
        // The drawn width is the canvas's: the floor's page frame adds a border around it.
        pageWidth: first.querySelector('canvas')?.getBoundingClientRect().width,
        size: pane && { pageWidth: first.querySelector('canvas')?.getBoundingClientRect().width, paneWidth: pane.clientWidth, paneHeight: pane.clientHeight },
      });
    }
    if (document.body.innerText.includes('원문 PDF를 불러오지 못했습니다.')) return done({ error: 'the viewer could not load the file' });
    if (performance.now() > deadline) return done({ error: 'page 1 was not drawn within 60 s' });
    requestAnimationFrame(poll);
  })();`;

const PICK_IN_PROGRAM = `
  const button = [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'PDF 선택');
  if (!button) throw new Error('no "PDF 선택" button');
  button.click();`;
const openInFloor = (size) => `window.__qvPdfFloor.open(${JSON.stringify(FLOOR_PDF)}, ${JSON.stringify(size)}).catch(() => {});`;

// Scrolls the viewer a pane's height at a time, as a reader paging through would, to the end.
const scrollToEnd = (paneSelector, pageSelector) => `
  const done = arguments[arguments.length - 1];
  const pane = document.querySelector(${JSON.stringify(paneSelector)});
  const last = document.querySelectorAll(${JSON.stringify(pageSelector)}).length;
  const started = performance.now();
  (function step() {
    pane.scrollTop += pane.clientHeight;
    const atEnd = pane.scrollTop + pane.clientHeight >= pane.scrollHeight - 2;
    if (atEnd && document.querySelector('[data-page-number="' + last + '"][data-page-drawn]')) {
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

async function measureProgram(standins, binary, pdf) {
  const session = await openSignedIn(standins, binary, { QV_TEST_DIALOG_RESPONSE: pdf });
  try {
    const { driver } = session;
    await driver.manage().setTimeouts({ script: 240000 });
    await waitFor(async () => (await driver.executeScript('return document.body.innerText')).includes('PDF를 올려주세요'), {
      what: 'the upload stage',
    });
    await sleep(500);
    const pid = findProcess(binary);
    const first = await driver.executeAsyncScript(firstPageScript(PICK_IN_PROGRAM));
    if (first.error) throw new Error(first.error);
    const indicator = await driver.executeScript(`return document.querySelector('.pdf-view__indicator')?.textContent`);
    const scrolled = await driver.executeAsyncScript(scrollToEnd('.pdf-view__pane', '.pdf-page-wrapper'));
    if (scrolled.error) throw new Error(scrolled.error);
    await sleep(1500);
    if (process.env.QV_BENCH_DETAILS) console.log(`  after the click: card shown ${first.at.card} ms, document loaded ${first.at.loaded} ms`);
    return { firstPageMs: first.ms, size: first.size, rssKiB: residentKiB(pid), scrollMs: scrolled.ms, drawnAtEnd: scrolled.drawn, indicator };
  } finally {
    await session.close();
  }
}

async function measureFloor(size) {
  const webDriver = await startDriver();
  try {
    const capabilities = { browserName: 'Quorvantix', 'webkitgtk:browserOptions': { binary: bareBinary, args: ['--automation', `--root=${floorRoot}`] } };
    const driver = await new Builder().usingServer(webDriver.url).withCapabilities(capabilities).build();
    try {
      await driver.manage().setTimeouts({ script: 240000 });
      await waitFor(() => driver.executeScript('return !!window.__qvPdfFloor && document.readyState === "complete"'), { what: 'the floor page' });
      await sleep(500);
      const pid = findProcess(bareBinary);
      const first = await driver.executeAsyncScript(firstPageScript(openInFloor(size)));
      if (first.error) throw new Error(first.error);
      const scrolled = await driver.executeAsyncScript(scrollToEnd('#viewerContainer', '.page'));
      if (scrolled.error) throw new Error(scrolled.error);
      await sleep(1500);
      return { firstPageMs: first.ms, pageWidth: first.pageWidth, rssKiB: residentKiB(pid), scrollMs: scrolled.ms };
    } finally {
      await Promise.race([driver.quit().catch(() => {}), sleep(20000)]);
    }
  } finally {
    await webDriver.stop();
  }
}

const sorted = (values) => [...values].sort((a, b) => a - b);
const median = (values) => sorted(values)[Math.floor((values.length - 1) / 2)];

function prepareFloor(pdf) {
  execFileSync('flock', [path.join(repoRoot, '.build.lock'), 'cmake', '--build', '--preset', 'release', '--target', 'bare_webview'], {
    cwd: repoRoot,
    stdio: ['ignore', 'ignore', 'inherit'],
  });
  execFileSync('npm', ['run', 'build:bench', '-w', 'ui'], { cwd: repoRoot, stdio: ['ignore', 'ignore', 'inherit'] });
  fs.copyFileSync(pdf, path.join(floorRoot, FLOOR_PDF.slice(1)));
}

async function main() {
  const pdf = makePdf(PAGES);
  prepareFloor(pdf);
  const standins = await startStandins();
  try {
    const binary = privateProgram();
    // A member lands on the document screen.
    await standins.control({ role: 'member' });
    const program = [];
    const floor = [];
    let size = null;
    for (let round = 1; round <= rounds; ++round) {
      // Alternating, so that a slow spell of the machine hits both sides; the first program run
      // tells the floor the sizes to draw at.
      const order = round % 2 || !size ? ['program', 'floor'] : ['floor', 'program'];
      for (const side of order) {
        if (side === 'program') {
          const sample = await measureProgram(standins, binary, pdf);
          size ??= sample.size;
          program.push(sample);
        } else {
          floor.push(await measureFloor(size));
        }
      }
      const [p, f] = [program.at(-1), floor.at(-1)];
      console.log(
        `round ${round}: page 1 drawn: program ${p.firstPageMs.toFixed(0)} ms, floor ${f.firstPageMs.toFixed(0)} ms; ` +
          `RSS at the last page: program ${(p.rssKiB / 1024).toFixed(1)} MiB, floor ${(f.rssKiB / 1024).toFixed(1)} MiB ` +
          `(pages ${p.size.pageWidth.toFixed(0)} / ${f.pageWidth?.toFixed(0)} px wide; scrolled in ${(p.scrollMs / 1000).toFixed(1)} / ${(f.scrollMs / 1000).toFixed(1)} s; ` +
          `program: ${p.drawnAtEnd} pages drawn at the end, indicator "${p.indicator}")`,
      );
    }
    const row = (name, pick, unit, digits, goal) => {
      const a = program.map(pick);
      const b = floor.map(pick);
      const ratios = program.map((sample, i) => pick(sample) / pick(floor[i]));
      const spread = (values) => `${sorted(values)[0].toFixed(digits)}-${sorted(values).at(-1).toFixed(digits)}`;
      console.log(
        `${name.padEnd(38)} ${median(a).toFixed(digits).padStart(8)} ${unit} (${spread(a)})  ${median(b).toFixed(digits).padStart(8)} ${unit} (${spread(b)})  ` +
          `${median(ratios).toFixed(2)}x (${sorted(ratios)[0].toFixed(2)}-${sorted(ratios).at(-1).toFixed(2)})  ${goal}`,
      );
    };
    console.log(`\n${PAGES} pages, medians of ${rounds} rounds (min-max)   program              floor                 ratio          goal`);
    row('choosing the file to page 1 drawn', (s) => s.firstPageMs, 'ms ', 0, '<= 1.2x');
    row('RSS after scrolling to the last page', (s) => s.rssKiB / 1024, 'MiB', 1, '<= 1.2x');
  } finally {
    await standins.stop();
  }
}

main().catch((error) => {
  console.error(error);
  process.exitCode = 1;
});
