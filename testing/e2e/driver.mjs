// Shared by the end-to-end suite and the benchmarks: starts WebKitWebDriver on a free port
// and opens a session that launches the real program with --automation.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { Builder } from 'selenium-webdriver';

const here = path.dirname(fileURLToPath(import.meta.url));
export const repoRoot = path.resolve(here, '..', '..');

export function programPath() {
  return path.resolve(process.env.QV_E2E_BINARY || path.join(repoRoot, 'build/release/shell/quorvantix'));
}

export function sleep(ms) {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

export function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.unref();
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

// Polls `probe` until it returns a truthy value; generous, so that a slow 2-core machine passes.
export async function waitFor(probe, { timeoutMs = 60000, intervalMs = 100, what = 'condition' } = {}) {
  const deadline = Date.now() + timeoutMs;
  let lastError;
  while (Date.now() < deadline) {
    try {
      const value = await probe();
      if (value) return value;
    } catch (error) {
      lastError = error;
    }
    await sleep(intervalMs);
  }
  throw new Error(`timed out waiting for ${what}${lastError ? `: ${lastError.message}` : ''}`);
}

// `env`: the environment the driver and the program it starts get (default: this process's).
export async function startDriver(env = process.env) {
  const port = await freePort();
  const child = spawn('WebKitWebDriver', [`--port=${port}`, '--replace-on-new-session'], {
    stdio: ['ignore', 'ignore', 'pipe'],
    env,
  });
  let stderr = '';
  child.stderr.on('data', (chunk) => {
    stderr += chunk;
  });
  const url = `http://127.0.0.1:${port}`;
  await waitFor(async () => (await fetch(`${url}/status`)).ok, { timeoutMs: 30000, what: 'WebKitWebDriver' });
  return {
    url,
    pid: child.pid,
    stderr: () => stderr,
    async stop() {
      if (child.exitCode !== null) return;
      child.kill('SIGTERM');
      await Promise.race([new Promise((resolve) => child.once('exit', resolve)), sleep(5000)]);
    },
  };
}

export async function openProgram(driverUrl, binary = programPath()) {
  const capabilities = {
    browserName: 'Quorvantix',
    'webkitgtk:browserOptions': { binary, args: ['--automation'] },
  };
  const driver = await new Builder().usingServer(driverUrl).withCapabilities(capabilities).build();
  await driver.manage().setTimeouts({ script: 60000, pageLoad: 120000 });
  // The bridge is injected at document start; the page is ours once it is there.
  await waitFor(() => driver.executeScript('return document.readyState === "complete" && !!window.__QV_IPC__'), {
    what: 'the page and its bridge',
  });
  return driver;
}

// Runs `window.__QV_IPC__.invoke(cmd, args)` in the page: {ok: true, value} or {ok: false, error}.
export function invoke(driver, cmd, args) {
  return driver.executeAsyncScript(
    `const [cmd, args, done] = arguments;
     window.__QV_IPC__.invoke(cmd, args).then(
       (value) => done({ ok: true, value: value === undefined ? null : value }),
       (error) => done({ ok: false, error }));`,
    cmd,
    args ?? {},
  );
}

// Every process of the tree under `pid` (the program spawns WebKit's web and network processes).
export function processTree(pid) {
  const parents = new Map();
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${entry}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      parents.set(Number(entry), ppid);
    } catch {
      // the process ended meanwhile
    }
  }
  const tree = [pid];
  for (let i = 0; i < tree.length; ++i) {
    for (const [child, parent] of parents) if (parent === tree[i]) tree.push(child);
  }
  return tree;
}

// The newest running process whose program is `binary`; with `under` (a process id, such as
// a WebKitWebDriver's), only among that process's descendants: other suites running at the
// same time start the same program.
export function findProcess(binary, { under } = {}) {
  const wanted = fs.realpathSync(binary);
  const candidates = under === undefined ? fs.readdirSync('/proc').filter((entry) => /^\d+$/.test(entry)).map(Number) : processTree(under);
  const found = [];
  for (const pid of candidates) {
    try {
      if (fs.readlinkSync(`/proc/${pid}/exe`) === wanted) found.push(pid);
    } catch {
      // not ours to read, or gone
    }
  }
  return found.sort((a, b) => b - a)[0];
}


// The case runner of every suite: `test` runs one case and prints "ok" or "FAIL" with the
// error; `fail` records a failure outside any case (a session that could not go on);
// `finish` prints the closing "N passed, N failed" line and gives the exit code (a suite
// that ran nothing fails).
export function createCaseRunner() {
  const results = [];
  function fail(name, error) {
    results.push({ name, ok: false });
    console.log(`FAIL ${name}: ${error && error.stack ? error.stack : error}`);
  }
  async function test(name, body) {
    const started = Date.now();
    try {
      await body();
      results.push({ name, ok: true });
      console.log(`ok   ${name} (${Date.now() - started} ms)`);
    } catch (error) {
      results.push({ name, ok: false });
      console.log(`FAIL ${name}\n     ${String(error && error.stack ? error.stack : error).replace(/\n/g, '\n     ')}`);
    }
  }
  function finish() {
    const passed = results.filter((result) => result.ok).length;
    console.log(`${passed} passed, ${results.length - passed} failed`);
    return results.length > 0 && passed === results.length ? 0 : 1;
  }
  return { results, test, fail, finish };
}

export function valueOf(reply) {
  assert.equal(reply.ok, true, `expected a value, got ${JSON.stringify(reply)}`);
  return reply.value;
}

// A minimal one-page PDF whose last comment carries `label`.
export function samplePdf(label) {
  return Buffer.from(
    `%PDF-1.4\n1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj\n2 0 obj<</Type/Pages/Kids[3 0 R]/Count 1>>endobj\n` +
      `3 0 obj<</Type/Page/Parent 2 0 R/MediaBox[0 0 200 200]>>endobj\ntrailer<</Root 1 0 R>>\n%${label}\n%%EOF\n`,
  );
}

// Launches the program once more with `args` (a second instance) and answers how it ended.
export function runSecondLaunch(args) {
  return new Promise((resolve, reject) => {
    const child = spawn(programPath(), args, { stdio: ['ignore', 'pipe', 'pipe'] });
    let output = '';
    child.stdout.on('data', (chunk) => (output += chunk));
    child.stderr.on('data', (chunk) => (output += chunk));
    const timer = setTimeout(() => {
      child.kill('SIGKILL');
      reject(new Error(`the second launch did not end: ${output}`));
    }, 60000);
    child.on('error', reject);
    child.on('exit', (code, signal) => {
      clearTimeout(timer);
      resolve({ code, signal, output });
    });
  });
}
