// Platform benchmarks (figures, not pass/fail): the IPC round trip through the real bridge,
// launch to first paint of the UI beside a bare WebKitGTK window loading the same page,
// and resident memory after start. Run it through ./run-bench (Xvfb + private session).
import fs from 'node:fs';
import path from 'node:path';
import { Builder } from 'selenium-webdriver';
import { findProcess, processTree, programPath, repoRoot, sleep, startDriver, waitFor } from './driver.mjs';

const rounds = Number(process.env.QV_BENCH_ROUNDS || 5);
const ipcCalls = 1000;
const bareBinary = path.resolve(
  process.env.QV_BENCH_BARE || path.join(path.dirname(path.dirname(programPath())), 'shell/bench/bare_webview'),
);
const uiRoot = path.resolve(process.env.QV_BENCH_UI || path.join(repoRoot, 'ui/dist'));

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

// The page clock (performance.now) is coarsened to 1 ms in WebKit, so single calls are
// timed for the tail (p99) and batches of ten calls for the median and the mean.
async function measureIpc(driver) {
  return driver.executeAsyncScript(
    `const [count, done] = arguments;
     (async () => {
       const ipc = window.__QV_IPC__;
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
         result[cmd] = { single: await timeCalls(cmd, count, 1), batched: await timeCalls(cmd, count, 10) };
       }
       done(result);
     })().catch((e) => done({ error: String(e) }));`,
    ipcCalls,
  );
}

function summary(label, { single, batched }) {
  const singles = [...single].sort((a, b) => a - b);
  const batches = [...batched].sort((a, b) => a - b);
  const mean = batched.reduce((sum, v) => sum + v, 0) / batched.length;
  return `${label.padEnd(30)} median ${fmt(percentile(batches, 50))} (batches of 10), mean ${fmt(mean)}, ` +
    `p99 ${fmt(percentile(singles, 99))} (single calls, 1 ms clock), max ${fmt(singles.at(-1))}; ` +
    `${single.length} + ${batched.length * 10} calls`;
}

async function main() {
  for (const [what, file] of [['program', programPath()], ['bare window', bareBinary], ['UI', uiRoot]]) {
    if (!fs.existsSync(file)) throw new Error(`${what} not found: ${file}`);
  }
  console.log(`program: ${programPath()}\nbare:    ${bareBinary} (page: ${uiRoot})\nrounds:  ${rounds}\n`);
  const webDriver = await startDriver();
  const program = [];
  const bare = [];
  let ipc;
  try {
    for (let round = 0; round < rounds; ++round) {
      // Alternate, so that cache warmth favours neither side.
      const p = await measureLaunch(webDriver.url, programPath(), ['--automation']);
      if (round === rounds - 1) ipc = await measureIpc(p.driver);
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
  console.log(summary('plugin:app|version', ipc['plugin:app|version']));
  console.log(summary('unknown command (dispatcher)', ipc.nope));
}

main().catch((error) => {
  console.error(error);
  process.exitCode = 1;
});
