// Platform benchmarks (figures, not pass/fail): the IPC round trip through the real bridge,
// launch to first paint of the UI beside a bare WebKitGTK window loading the same page,
// and resident memory after start. Run it through ./run-bench (Xvfb + private session).
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { Builder } from 'selenium-webdriver';
import { findProcess, processTree, programPath, repoRoot, sleep, startDriver, waitFor } from './driver.mjs';

const rounds = Number(process.env.QV_BENCH_ROUNDS || 5);
const ipcCalls = 1000;
const bareBinary = path.resolve(
  process.env.QV_BENCH_BARE || path.join(path.dirname(path.dirname(programPath())), 'shell/bench/bare_webview'),
);
const uiRoot = path.resolve(process.env.QV_BENCH_UI || path.join(repoRoot, 'ui/dist'));
// The program writes one line per page call here (automation runs only): the arrival time on
// the shell's monotonic clock, in nanoseconds, and the command.
const ipcTrace = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'qv-ipc-bench-')), 'calls.log');

function percentile(sorted, p) {
  return sorted[Math.min(sorted.length - 1, Math.ceil((p / 100) * sorted.length) - 1)];
}
function median(values) {
  return percentile([...values].sort((a, b) => a - b), 50);
}
const fmt = (ms) => `${ms.toFixed(ms < 10 ? 3 : 1)} ms`;
const mib = (kib) => `${(kib / 1024).toFixed(1)} MiB`;

function memoryOf(pid) {
  let rss = 0;
  let pss = 0;
  const names = [];
  for (const member of processTree(pid)) {
    try {
      const rollup = fs.readFileSync(`/proc/${member}/smaps_rollup`, 'utf8');
      rss += Number(/^Rss:\s+(\d+)/m.exec(rollup)?.[1] ?? 0);
      pss += Number(/^Pss:\s+(\d+)/m.exec(rollup)?.[1] ?? 0);
      names.push(fs.readFileSync(`/proc/${member}/comm`, 'utf8').trim());
    } catch {
      // gone
    }
  }
  return { rss, pss, names };
}

// When the process started, in epoch milliseconds (clock-tick precision, 10 ms).
function processStartEpoch(pid) {
  const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
  const startTicks = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[19]);
  const uptimeSeconds = Number(fs.readFileSync('/proc/uptime', 'utf8').split(' ')[0]);
  const bootEpoch = Date.now() - uptimeSeconds * 1000;
  return bootEpoch + (startTicks / 100) * 1000;
}

// One launch through WebKitWebDriver: from the session request to the page's first paint.
async function measureLaunch(driverUrl, binary, args) {
  const capabilities = { browserName: 'Quorvantix', 'webkitgtk:browserOptions': { binary, args } };
  const requested = Date.now();
  const driver = await new Builder().usingServer(driverUrl).withCapabilities(capabilities).build();
  try {
    await driver.manage().setTimeouts({ script: 60000 });
    const timing = await waitFor(
      () =>
        driver.executeScript(`
          const paint = performance.getEntriesByType('paint').find((e) => e.name === 'first-contentful-paint')
                     ?? performance.getEntriesByType('paint')[0];
          const nav = performance.getEntriesByType('navigation')[0];
          if (!paint || !nav || document.readyState !== 'complete') return null;
          return { origin: performance.timeOrigin, paint: paint.startTime, paintName: paint.name,
                   domContentLoaded: nav.domContentLoadedEventEnd };`),
      { timeoutMs: 60000, what: 'first paint' },
    );
    const pid = findProcess(binary);
    if (!pid) throw new Error(`no running process of ${binary}`);
    const started = processStartEpoch(pid);
    await sleep(3000);  // let start-up work settle before reading memory
    const memory = memoryOf(pid);
    return {
      sessionToProcess: started - requested,
      toPaint: timing.origin + timing.paint - started,
      toNavigationStart: timing.origin - started,
      toDomContentLoaded: timing.origin + timing.domContentLoaded - started,
      paintName: timing.paintName,
      memory,
      driver,
    };
  } catch (error) {
    await driver.quit().catch(() => {});
    throw error;
  }
}

// Each series of sequential calls is framed by marker calls ("bench:mark …", unknown to the
// dispatcher). The page awaits each call before sending the next, so the gap between two
// arrivals in the shell's trace is one round trip as the page sees it (answer, promise,
// next send), measured on the shell's nanosecond clock. The page clock (performance.now) is
// coarsened to 1 ms in WebKit, so it only times batches of ten calls, as a cross-check.
async function measureIpc(driver) {
  return driver.executeAsyncScript(
    `const [count, done] = arguments;
     (async () => {
       const ipc = window.__QV_IPC__;
       const mark = (what) => ipc.invoke('bench:mark ' + what, {}).catch(() => {});
       const timeCalls = async (cmd, n, batch) => {
         const samples = [];
         for (let i = 0; i < n; i += batch) {
           const start = performance.now();
           for (let j = 0; j < batch; ++j) await ipc.invoke(cmd, {}).catch(() => {});
           samples.push((performance.now() - start) / batch);
         }
         return samples;
       };
       await timeCalls('plugin:app|version', 200, 1);  // warm-up
       const result = {};
       for (const cmd of ['plugin:app|version', 'nope']) {
         await mark('begin ' + cmd);
         await timeCalls(cmd, count, 1);
         await mark('end ' + cmd);
         result[cmd] = { batched: await timeCalls(cmd, count, 10) };
       }
       done(result);
     })().catch((e) => done({ error: String(e) }));`,
    ipcCalls,
  );
}

// Round trips in ms from the trace: gaps between successive arrivals of `cmd` between its
// markers, from `offset` (the file's length before the measurement) on.
function roundTripsFromTrace(cmd, offset) {
  if (!fs.existsSync(ipcTrace)) return [];
  const lines = fs.readFileSync(ipcTrace).subarray(offset).toString('utf8').split('\n');
  const calls = lines.map((line) => {
    const space = line.indexOf(' ');
    return { ns: BigInt(line.slice(0, space) || 0), command: line.slice(space + 1) };
  });
  const begin = calls.findIndex((c) => c.command === `bench:mark begin ${cmd}`);
  const end = calls.findIndex((c, i) => i > begin && c.command === `bench:mark end ${cmd}`);
  if (begin < 0 || end < 0) return [];
  const arrivals = calls.slice(begin + 1, end).filter((c) => c.command === cmd).map((c) => c.ns);
  const gaps = [];
  for (let i = 1; i < arrivals.length; ++i) gaps.push(Number(arrivals[i] - arrivals[i - 1]) / 1e6);
  return gaps;
}

function summary(label, roundTrips, { batched }) {
  const mean = batched.reduce((sum, v) => sum + v, 0) / batched.length;
  const pageClock = `page clock (1 ms ticks): mean ${fmt(mean)} over ${batched.length} batches of 10`;
  if (roundTrips.length === 0) return `${label.padEnd(30)} no shell trace (program without QV_IPC_TRACE); ${pageClock}`;
  const sorted = [...roundTrips].sort((a, b) => a - b);
  return `${label.padEnd(30)} p50 ${fmt(percentile(sorted, 50))}, p99 ${fmt(percentile(sorted, 99))}, ` +
    `max ${fmt(sorted.at(-1))} over ${sorted.length} round trips (shell clock, 1 ns); ${pageClock}`;
}

async function main() {
  for (const [what, file] of [['program', programPath()], ['bare window', bareBinary], ['UI', uiRoot]]) {
    if (!fs.existsSync(file)) throw new Error(`${what} not found: ${file}`);
  }
  console.log(`program: ${programPath()}\nbare:    ${bareBinary} (page: ${uiRoot})\nrounds:  ${rounds}\n`);
  const webDriver = await startDriver({ ...process.env, QV_IPC_TRACE: ipcTrace });
  const program = [];
  const bare = [];
  let ipc;
  let traceOffset = 0;
  try {
    for (let round = 0; round < rounds; ++round) {
      // Alternate, so that cache warmth favours neither side.
      const p = await measureLaunch(webDriver.url, programPath(), ['--automation']);
      if (round === rounds - 1) {
        traceOffset = fs.existsSync(ipcTrace) ? fs.statSync(ipcTrace).size : 0;
        ipc = await measureIpc(p.driver);
      }
      await p.driver.quit();
      program.push(p);
      const b = await measureLaunch(webDriver.url, bareBinary, ['--automation', `--root=${uiRoot}`]);
      await b.driver.quit();
      bare.push(b);
      console.log(
        `round ${round + 1}: program ${fmt(p.toPaint)} to ${p.paintName} (${mib(p.memory.rss)} RSS), ` +
          `bare ${fmt(b.toPaint)} to ${b.paintName} (${mib(b.memory.rss)} RSS)`,
      );
    }
  } finally {
    await webDriver.stop();
  }

  const line = (label, pick, show) => {
    const pm = median(program.map(pick));
    const bm = median(bare.map(pick));
    console.log(`${label.padEnd(34)} program ${show(pm).padStart(10)}   bare ${show(bm).padStart(10)}   ratio ${(pm / bm).toFixed(2)}`);
  };
  console.log('\n== launch (medians over rounds; from the process start, /proc clock ticks) ==');
  line('driver: session request to exec', (r) => r.sessionToProcess, fmt);
  line('to navigation start', (r) => r.toNavigationStart, fmt);
  line('to DOMContentLoaded', (r) => r.toDomContentLoaded, fmt);
  line('to first paint', (r) => r.toPaint, fmt);
  console.log('\n== resident memory after start (process tree) ==');
  line('RSS (sum)', (r) => r.memory.rss, mib);
  line('PSS (sum)', (r) => r.memory.pss, mib);
  console.log(`program processes: ${program.at(-1).memory.names.join(', ')}`);
  console.log(`bare processes:    ${bare.at(-1).memory.names.join(', ')}`);
  console.log('\n== IPC round trip through the bridge (sequential awaits in the page) ==');
  if (ipc.error) throw new Error(ipc.error);
  console.log(summary('plugin:app|version', roundTripsFromTrace('plugin:app|version', traceOffset), ipc['plugin:app|version']));
  console.log(summary('unknown command (dispatcher)', roundTripsFromTrace('nope', traceOffset), ipc.nope));
  fs.rmSync(path.dirname(ipcTrace), { recursive: true, force: true });
}

main().catch((error) => {
  console.error(error);
  process.exitCode = 1;
});
