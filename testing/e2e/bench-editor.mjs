// Editor benchmark in the real program (figures, not pass/fail), each figure beside its floor.
// The stand-in engine answers with a generated judgment (editor-bench-document.mjs):
// 1,000,000 characters of Markdown with 5,000 chips over 2,000 candidates, and a
// 20,000-character one with 100 chips over 40 candidates. In one signed-in program on the
// stand-ins, each round picks a 20-page PDF, processes it and measures in the page, then goes
// back to the upload stage:
//   - from the workbench's first render ("editor_ready") to the first paint of the editor with
//     the blocks in its view drawn, and on to the main thread free (the first frame it answers
//     within 50 ms);
//   - one manual redaction (through the selection bubble) of a term standing 1,000 (20) times;
//   - one deanonymisation (through a chip's ×) of a token standing 500 (10) times;
//   - keydown to the next painted frame while typing 40 letters in bursts of ten;
//   - reading the Markdown into the editor's document as the editor does, beside reading it
//     wholly through marked (the Markdown extension's own reader).
// The floor (editor-floor.html) is the same document's DOM in a plain contenteditable at the
// editor's size, in a bare WebKitGTK window (shell/bench/bare_webview, built with the release
// preset): the DOM set at once, the same swaps done directly on it, the same typing.
// Each edit starts once the web process has gone quiet: for a few seconds after the workbench
// opens, WebKit paints the PDF pages and the panels; that settling time is reported on its own.
// Goals, as ratios to the floor: interactive, redaction and deanonymisation within 2x, typing
// p95 within 1.5x. Every figure is printed per round, then as the median with its spread
// (lowest-highest) over the rounds, program beside floor.
// Run it through ./run-bench-editor. QV_BENCH_ROUNDS sets the rounds (default 3),
// QV_BENCH_BARE the bare window.
//
// The page-side helpers (window.__qvEditorBench, ui/bench/editor-bench-page.ts) are not part of
// the program: they are built apart and evaluated in its page once it is signed in.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { Builder } from 'selenium-webdriver';
import { findProcess, programPath, processTree, repoRoot, sleep, startDriver, waitFor } from './driver.mjs';
import { openReadyProgram, standinsBinary, startStandins } from './standins.mjs';
import { BENCH_TERM, LARGE, SMALL, benchReply } from './editor-bench-document.mjs';

const rounds = Number(process.env.QV_BENCH_ROUNDS || 3);
const benchPage = path.join(repoRoot, 'build/bench-pages/editor/editor-bench-page.js');
const BIG_TOKEN = '«성명_1»';
const documents = [
  { label: '20 KB', size: SMALL },
  { label: '1 MB', size: LARGE },
];
const bareBinary = path.resolve(
  process.env.QV_BENCH_BARE || path.join(path.dirname(path.dirname(programPath())), 'shell/bench/bare_webview'),
);
const uiDist = path.join(repoRoot, 'ui/dist');

function percentile(values, p) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.max(0, Math.ceil((p / 100) * sorted.length) - 1))];
}
const median = (values) => percentile(values, 50);

/** CPU ticks (1/100 s) used so far by the WebKit web processes under `binary`'s newest process. */
function webProcessTicks(binary) {
  let ticks = 0;
  const root = findProcess(binary);
  if (!root) return 0;
  for (const pid of processTree(root)) {
    try {
      const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
      if (!stat.includes('(WebKitWebProces)')) continue;
      // utime and stime: fields 14 and 15, counted after the parenthesised command name.
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      ticks += Number(fields[11]) + Number(fields[12]);
    } catch {
      // A process that ended in between uses nothing.
    }
  }
  return ticks;
}

/** Waits until `binary`'s web processes use under a fifth of a core over half a second; returns the wait in ms. */
async function settle(binary, timeoutMs = 30000) {
  const started = Date.now();
  for (;;) {
    const before = webProcessTicks(binary);
    await sleep(500);
    if (webProcessTicks(binary) - before <= 10 || Date.now() - started > timeoutMs) return Date.now() - started;
  }
}

async function clickButton(driver, name, timeoutMs = 60000) {
  await waitFor(
    () =>
      driver.executeScript(
        `const name = arguments[0];
         const button = [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === name && !b.disabled);
         if (!button) return false;
         button.click();
         return true;`,
        name,
      ),
    { timeoutMs, what: `the button "${name}"` },
  );
}

/** Calls `window[object][method](...args)` in the page and awaits its promise. */
function pageCall(driver, object, method, ...args) {
  return driver
    .executeAsyncScript(
      `const done = arguments[arguments.length - 1];
       const [object, method, args] = [arguments[0], arguments[1], arguments[2]];
       Promise.resolve()
         .then(() => window[object][method](...args))
         .then((value) => done({ value: value === undefined ? null : value }), (error) => done({ error: String(error && error.message || error) }));`,
      object,
      method,
      args,
    )
    .then((reply) => {
      if (reply.error) throw new Error(`${method}: ${reply.error}`);
      return reply.value;
    });
}
const benchCall = (driver, method, ...args) => pageCall(driver, '__qvEditorBench', method, ...args);
const floorCall = (driver, method, ...args) => pageCall(driver, '__qvFloor', method, ...args);

async function typeLetters(driver) {
  const target = await driver.switchTo().activeElement();
  for (let burst = 0; burst < 4; burst += 1) {
    for (let key = 0; key < 10; key += 1) {
      await target.sendKeys('abcdefghij'[key]);
      await sleep(60);
    }
    // A reader's pause: the editor writes a long document back to Markdown in pauses.
    await sleep(900);
  }
}

// One processed document in the open program, from the upload stage back to it.
async function measureProgram(driver, document, control) {
  fs.writeFileSync(control, JSON.stringify({ reply_path: document.replyFile }));
  await clickButton(driver, 'PDF 선택');
  await waitFor(() => driver.executeScript('return !document.body.innerText.includes("페이지 수 확인 중")'), {
    what: 'the page count',
  });
  await benchCall(driver, 'watchReview', document.size.chips);
  await clickButton(driver, '비식별화 진행');
  const opened = await waitFor(() => benchCall(driver, 'reviewResult'), { timeoutMs: 600000, intervalMs: 250, what: 'the workbench' });
  const settleMs = await settle(standinsBinary);
  const census = await benchCall(driver, 'census');
  const box = await benchCall(driver, 'editorBox');
  const serializeMs = await benchCall(driver, 'serializeMs');
  const redaction = await benchCall(driver, 'redact', BENCH_TERM);
  await settle(standinsBinary);
  const deanonymisation = await benchCall(driver, 'deanonymize', BIG_TOKEN);
  await settle(standinsBinary);
  await benchCall(driver, 'prepareTyping');
  await settle(standinsBinary);
  await typeLetters(driver);
  await sleep(500);
  const latencies = await benchCall(driver, 'typingLatencies');
  const reading = await benchCall(driver, 'readMs', document.markdown);
  await clickButton(driver, '다른 파일 선택');
  // Leaving a review asks first.
  await clickButton(driver, '나가기');
  await waitFor(() => driver.executeScript('return document.body.innerText.includes("PDF를 올려주세요")'), {
    what: 'the upload stage',
  });
  return { opened, settleMs, census, box, serializeMs, redaction, deanonymisation, latencies, reading };
}

// The same document's DOM on the floor page, freshly loaded, at the editor's size.
async function measureFloor(driver, document, box) {
  await driver.get(`bare://localhost/index.html?w=${box.width}&h=${box.height}`);
  await waitFor(() => driver.executeScript('return !!window.__qvFloor'), { what: 'the floor page' });
  const opened = await floorCall(driver, 'open', document.floorFile);
  const settleMs = await settle(bareBinary);
  const redaction = await floorCall(driver, 'redact', BENCH_TERM, document.nextToken);
  await settle(bareBinary);
  const deanonymisation = await floorCall(driver, 'deanonymize', BIG_TOKEN, document.bigTokenOriginal);
  await settle(bareBinary);
  await floorCall(driver, 'prepareTyping');
  await settle(bareBinary);
  await typeLetters(driver);
  await sleep(500);
  const latencies = await floorCall(driver, 'typingLatencies');
  return { opened, settleMs, census: opened.census, redaction, deanonymisation, latencies };
}

/** The floor's folder for the bare window: the page, the documents' DOM, and the UI's built assets for its styles and fonts. */
function prepareFloor(folder) {
  const root = path.join(folder, 'floor');
  fs.rmSync(root, { recursive: true, force: true });
  fs.mkdirSync(root, { recursive: true });
  fs.symlinkSync(path.join(uiDist, 'assets'), path.join(root, 'assets'));
  const stylesheets = fs
    .readdirSync(path.join(uiDist, 'assets'))
    .filter((name) => name.endsWith('.css'))
    .map((name) => `<link rel="stylesheet" href="/assets/${name}" />`)
    .join('\n    ');
  const page = fs.readFileSync(path.join(repoRoot, 'testing/e2e/editor-floor.html'), 'utf8');
  fs.writeFileSync(path.join(root, 'index.html'), page.replace('<!-- stylesheets -->', stylesheets));
  return root;
}

async function openFloorWindow(root) {
  const webDriver = await startDriver();
  const capabilities = {
    browserName: 'Quorvantix',
    'webkitgtk:browserOptions': { binary: bareBinary, args: ['--automation', `--root=${root}`] },
  };
  const driver = await new Builder().usingServer(webDriver.url).withCapabilities(capabilities).build();
  await driver.manage().setTimeouts({ script: 600000, pageLoad: 120000 });
  return {
    driver,
    async close() {
      await Promise.race([driver.quit().catch(() => {}), sleep(20000)]);
      await webDriver.stop();
    },
  };
}

const spread = (values, digits = 0) =>
  `${median(values).toFixed(digits)} (${Math.min(...values).toFixed(digits)}-${Math.max(...values).toFixed(digits)})`;

function report(label, program, floor) {
  console.log(`\n${label}: medians of ${rounds} rounds (lowest-highest), ms`);
  console.log(`${'figure'.padEnd(40)} ${'program'.padStart(20)} ${'floor'.padStart(20)} ${'ratio'.padStart(7)}  goal`);
  const row = (name, pick, goal = '', digits = 0) => {
    const a = program.map(pick);
    const b = floor.map(pick);
    const ratio = b.length ? `${(median(a) / median(b)).toFixed(2)}x` : '';
    console.log(`${name.padEnd(40)} ${spread(a, digits).padStart(20)} ${(b.length ? spread(b, digits) : '').padStart(20)} ${ratio.padStart(7)}  ${goal}`);
  };
  row('"editor_ready" to interactive', (s) => s.opened.interactiveMs, '<= 2x');
  row('"editor_ready" to the main thread free', (s) => s.opened.mainThreadFreeMs);
  row('then until the web process is quiet', (s) => s.settleMs);
  row(`manual redaction, ${program[0].redaction.hits ?? ''} hits`, (s) => s.redaction.ms, '<= 2x');
  row('deanonymisation of one token', (s) => s.deanonymisation.ms, '<= 2x');
  row('typing, keydown to paint, p95', (s) => percentile(s.latencies, 95), '<= 1.5x', 1);
  row('typing, keydown to paint, median', (s) => median(s.latencies), '', 1);
  const only = (name, pick) => console.log(`${name.padEnd(40)} ${spread(program.map(pick)).padStart(20)}`);
  only('one Markdown write of the document', (s) => s.serializeMs);
  only('reading the Markdown (as the editor does)', (s) => s.reading.directMs);
  only('reading it wholly through marked', (s) => s.reading.fullMs);
  const counts = (census) => Object.entries(census).map(([key, value]) => `${key} ${value}`).join(', ');
  console.log(`document, program: ${counts(program[0].census)}`);
  console.log(`document, floor:   ${counts(floor[0].census)}`);
}

async function main() {
  if (!fs.existsSync(bareBinary)) throw new Error(`bare window not found: ${bareBinary} (built by the release preset)`);
  const folder = path.join(os.homedir(), 'bench-editor');
  fs.mkdirSync(folder, { recursive: true });
  const pdf = path.join(folder, '판결문 20면.pdf');
  execFileSync('/usr/bin/python3', [path.join(repoRoot, 'testing/fixtures/korean_pdf.py'), pdf, '--pages', '20']);
  const floorRoot = prepareFloor(folder);
  for (const document of documents) {
    const { reply, html } = benchReply(document.size);
    document.replyFile = path.join(folder, `reply-${document.size.chars}.json`);
    document.markdown = reply.markdown;
    fs.writeFileSync(document.replyFile, JSON.stringify(reply));
    document.floorFile = `document-${document.size.chars}.html`;
    fs.writeFileSync(path.join(floorRoot, document.floorFile), html);
    document.bigTokenOriginal = reply.map.entities.find((entity) => entity.placeholder === BIG_TOKEN).original;
    const persons = reply.map.entities.filter((entity) => entity.entity_type === 'PERSON').length;
    document.nextToken = `«성명_${persons + 1}»`;
  }
  const control = path.join(folder, 'engine-control.json');
  const standins = await startStandins();
  let session;
  let floorWindow;
  try {
    execFileSync('flock', [path.join(repoRoot, '.build.lock'), path.join(repoRoot, 'testing/standins/build')], {
      stdio: ['ignore', 'ignore', 'inherit'],
    });
    execFileSync('npm', ['run', 'build:bench', '-w', 'ui'], { cwd: repoRoot, stdio: ['ignore', 'ignore', 'inherit'] });
    // One signed-in program for every round: a second start would restore the session instead of signing in.
    session = await openReadyProgram(standins, {
      build: false,
      env: { QV_TEST_DIALOG_RESPONSE: pdf, QV_STANDIN_ENGINE_CONTROL: control },
    });
    const { driver } = session;
    await driver.manage().setTimeouts({ script: 600000 });
    await driver.executeScript(fs.readFileSync(benchPage, 'utf8'));
    floorWindow = await openFloorWindow(floorRoot);
    console.log(`load: ${fs.readFileSync('/proc/loadavg', 'utf8').trim()} (1, 5, 15 min), ${os.cpus().length} cores`);
    const samples = new Map(documents.map((document) => [document.label, { program: [], floor: [] }]));
    let box = null;
    for (let round = 1; round <= rounds; ++round) {
      // Alternating, so that a slow spell of the machine hits both sides; the first round
      // starts with the program, whose editor gives the floor its size.
      const programFirst = round % 2 === 1;
      for (const document of programFirst ? documents : [...documents].reverse()) {
        const side = samples.get(document.label);
        const runProgram = async () => {
          const sample = await measureProgram(driver, document, control);
          box ??= sample.box;
          side.program.push(sample);
          return sample;
        };
        const runFloor = async () => {
          const sample = await measureFloor(floorWindow.driver, document, box);
          side.floor.push(sample);
          return sample;
        };
        const [p, f] = programFirst ? [await runProgram(), await runFloor()] : [null, await runFloor()];
        const programSample = p ?? (await runProgram());
        for (const [name, sample] of [['program', programSample], ['floor', f]]) {
          console.log(
            `round ${round} ${document.label.padEnd(6)} ${name.padEnd(7)} interactive ${sample.opened.interactiveMs.toFixed(0)} ms, ` +
              `main thread free ${sample.opened.mainThreadFreeMs.toFixed(0)} ms, ` +
              `quiet ${sample.settleMs} ms later, ` +
              `redaction ${sample.redaction.ms.toFixed(0)} ms (${sample.redaction.chipsBefore} -> ${sample.redaction.chipsAfter} chips), ` +
              `deanonymisation ${sample.deanonymisation.ms.toFixed(0)} ms (${sample.deanonymisation.chipsBefore} -> ${sample.deanonymisation.chipsAfter}), ` +
              `typing median ${median(sample.latencies).toFixed(1)} / p95 ${percentile(sample.latencies, 95).toFixed(1)} ms over ${sample.latencies.length} keys`,
          );
        }
      }
    }
    for (const document of documents) {
      const { program, floor } = samples.get(document.label);
      report(document.label, program, floor);
    }
    console.log(`\nload: ${fs.readFileSync('/proc/loadavg', 'utf8').trim()} (1, 5, 15 min)`);
  } finally {
    await floorWindow?.close();
    await session?.close();
    await standins.stop();
  }
}

main().catch((error) => {
  console.error(error);
  process.exitCode = 1;
});
