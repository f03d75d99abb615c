// Editor benchmark in the real program (figures, not pass/fail). The stand-in engine answers
// with a generated judgment (editor-bench-document.mjs): 1,000,000 characters of Markdown
// with 5,000 chips over 2,000 candidates, beside a 20,000-character one with 100 chips over
// 40 candidates as the baseline. In one signed-in program on the stand-ins, each round picks
// a 20-page PDF, processes it and measures in the page, then goes back to the upload stage:
//   - from the workbench's first render ("editor_ready") to the editor painted with its chips;
//   - one manual redaction (through the selection bubble) of a term standing 1,000 (20) times;
//   - one deanonymisation (through a chip's ×) of a token standing 500 (10) times;
//   - keydown to the next painted frame while typing 40 letters in bursts of ten;
//   - reading the Markdown into the editor's document as the editor does, beside reading it
//     wholly through marked (the Markdown extension's own reader).
// Each edit starts once the page's web process has gone quiet: for a few seconds after the
// workbench opens, WebKit paints the PDF pages and the panels (in software GL under Xvfb,
// several cores' worth), which is not the editor's cost; that settling time is reported
// on its own.
// Goals: interactive within 1.5 s, an edit within 150 ms, typing p95 within 16 ms.
// Run it through ./run-bench-editor. QV_BENCH_ROUNDS sets the rounds (default 3).
//
// The page-side helpers (window.__qvEditorBench, ui/bench/editor-bench-page.ts) are not part of
// the program: they are built apart and evaluated in its page once it is signed in.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { findProcess, processTree, repoRoot, sleep, waitFor } from './driver.mjs';
import { openReadyProgram, standinsBinary, startStandins } from './standins.mjs';
import { BENCH_TERM, LARGE, SMALL, benchReply } from './editor-bench-document.mjs';

const rounds = Number(process.env.QV_BENCH_ROUNDS || 3);
const benchPage = path.join(repoRoot, 'build/bench-pages/editor/editor-bench-page.js');
const BIG_TOKEN = '«성명_1»';
const documents = [
  { label: '20 KB', size: SMALL },
  { label: '1 MB', size: LARGE },
];

function percentile(values, p) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.max(0, Math.ceil((p / 100) * sorted.length) - 1))];
}
const median = (values) => percentile(values, 50);

/** CPU ticks (1/100 s) used so far by the program's WebKit web processes. */
function webProcessTicks() {
  let ticks = 0;
  for (const pid of processTree(findProcess(standinsBinary))) {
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

/** Waits until the program's web processes use under a fifth of a core over half a second; returns the wait in ms. */
async function settle(timeoutMs = 30000) {
  const started = Date.now();
  for (;;) {
    const before = webProcessTicks();
    await sleep(500);
    if (webProcessTicks() - before <= 10 || Date.now() - started > timeoutMs) return Date.now() - started;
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

function pageCall(driver, method, ...args) {
  return driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     const [method, args] = [arguments[0], arguments[1]];
     Promise.resolve()
       .then(() => window.__qvEditorBench[method](...args))
       .then((value) => done({ value: value === undefined ? null : value }), (error) => done({ error: String(error && error.message || error) }));`,
    method,
    args,
  ).then((reply) => {
    if (reply.error) throw new Error(`${method}: ${reply.error}`);
    return reply.value;
  });
}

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
async function measure(driver, document, control) {
  fs.writeFileSync(control, JSON.stringify({ reply_path: document.replyFile }));
  await clickButton(driver, 'PDF 선택');
  await waitFor(() => driver.executeScript('return !document.body.innerText.includes("페이지 수 확인 중")'), {
    what: 'the page count',
  });
  await pageCall(driver, 'watchReview', document.size.chips);
  await clickButton(driver, '비식별화 진행');
  const opened = await waitFor(() => pageCall(driver, 'reviewResult'), { timeoutMs: 600000, intervalMs: 250, what: 'the workbench' });
  const settleMs = await settle();
  const serializeMs = await pageCall(driver, 'serializeMs');
  const redaction = await pageCall(driver, 'redact', BENCH_TERM);
  await settle();
  const deanonymisation = await pageCall(driver, 'deanonymize', BIG_TOKEN);
  await settle();
  await pageCall(driver, 'prepareTyping');
  await settle();
  await typeLetters(driver);
  await sleep(500);
  const latencies = await pageCall(driver, 'typingLatencies');
  const reading = await pageCall(driver, 'readMs', document.markdown);
  await clickButton(driver, '다른 파일 선택');
  await waitFor(() => driver.executeScript('return document.body.innerText.includes("PDF를 올려주세요")'), {
    what: 'the upload stage',
  });
  return { opened, settleMs, serializeMs, redaction, deanonymisation, latencies, reading };
}

async function main() {
  const folder = path.join(os.homedir(), 'bench-editor');
  fs.mkdirSync(folder, { recursive: true });
  const pdf = path.join(folder, '판결문 20면.pdf');
  execFileSync('/usr/bin/python3', [path.join(repoRoot, 'testing/fixtures/korean_pdf.py'), pdf, '--pages', '20']);
  for (const document of documents) {
    document.replyFile = path.join(folder, `reply-${document.size.chars}.json`);
    const reply = benchReply(document.size);
    document.markdown = reply.markdown;
    fs.writeFileSync(document.replyFile, JSON.stringify(reply));
  }
  const control = path.join(folder, 'engine-control.json');
  const standins = await startStandins();
  let session;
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
    const samples = new Map(documents.map((document) => [document.label, []]));
    for (let round = 1; round <= rounds; ++round) {
      // Alternating, so that a slow spell of the machine hits both sides.
      for (const document of round % 2 ? documents : [...documents].reverse()) {
        const sample = await measure(driver, document, control);
        samples.get(document.label).push(sample);
        const { opened, redaction, deanonymisation, latencies } = sample;
        console.log(
          `round ${round} ${document.label.padEnd(6)} interactive ${opened.interactiveMs.toFixed(0)} ms (${opened.chips} chips), ` +
            `quiet ${sample.settleMs} ms later, ` +
            `redaction ${redaction.ms.toFixed(0)} ms (${redaction.chipsBefore} -> ${redaction.chipsAfter} chips), ` +
            `deanonymisation ${deanonymisation.ms.toFixed(0)} ms (${deanonymisation.chipsBefore} -> ${deanonymisation.chipsAfter}), ` +
            `typing median ${median(latencies).toFixed(1)} / p95 ${percentile(latencies, 95).toFixed(1)} ms over ${latencies.length} keys, ` +
            `Markdown write ${sample.serializeMs.toFixed(0)} ms, ` +
            `reading ${sample.reading.directMs.toFixed(0)} ms (marked alone ${sample.reading.fullMs.toFixed(0)} ms)`,
        );
      }
    }
    const [base, large] = documents.map((document) => samples.get(document.label));
    const row = (name, pick, goal) => {
      const a = median(base.map(pick));
      const b = median(large.map(pick));
      console.log(`${name.padEnd(40)} ${a.toFixed(1).padStart(8)} ms  ${b.toFixed(1).padStart(8)} ms  ${(b / a).toFixed(2).padStart(6)}x  ${goal}`);
    };
    const allKeys = (side) => side.flatMap((sample) => sample.latencies);
    console.log(`\nmedians of ${rounds} rounds                   20 KB (baseline)     1 MB    ratio   goal (1 MB)`);
    row('"editor_ready" to interactive', (s) => s.opened.interactiveMs, '<= 1500 ms');
    row('then until the web process is quiet', (s) => s.settleMs, '');
    row('manual redaction, 1,000 (20) hits', (s) => s.redaction.ms, '<= 150 ms');
    row('deanonymisation, 500 (10) chips', (s) => s.deanonymisation.ms, '<= 150 ms');
    row('one Markdown write of the document', (s) => s.serializeMs, '(in pauses only)');
    row('reading the Markdown (as the editor does)', (s) => s.reading.directMs, '');
    row('reading it wholly through marked', (s) => s.reading.fullMs, '');
    const keys = [allKeys(base), allKeys(large)];
    for (const [name, p] of [['typing, keydown to paint, median', 50], ['typing, keydown to paint, p95', 95]]) {
      const [a, b] = keys.map((values) => percentile(values, p));
      console.log(`${name.padEnd(40)} ${a.toFixed(1).padStart(8)} ms  ${b.toFixed(1).padStart(8)} ms  ${(b / a).toFixed(2).padStart(6)}x  ${p === 95 ? '<= 16 ms' : ''}`);
    }
  } finally {
    await session?.close();
    await standins.stop();
  }
}

main().catch((error) => {
  console.error(error);
  process.exitCode = 1;
});
