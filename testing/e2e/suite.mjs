// End-to-end suite of the real program: WebKitWebDriver starts it with --automation under
// Xvfb and every case talks to the page's bridge the way the UI does.
import { execFileSync, spawn } from 'node:child_process';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import {
  createCaseRunner, findProcess, invoke, openProgram, processTree, programPath, repoRoot, runSecondLaunch, samplePdf, sleep, startDriver, valueOf, waitFor,
} from './driver.mjs';

const artifacts = path.join(process.env.QV_ARTIFACTS || path.join(repoRoot, 'artifacts'), 'e2e');
const home = os.homedir();
const { test, fail, finish } = createCaseRunner();

function rejectionOf(reply) {
  assert.equal(reply.ok, false, `expected a rejection, got ${JSON.stringify(reply)}`);
  return reply.error;
}

function startUpdateHost(root) {
  return new Promise((resolve, reject) => {
    const child = spawn('python3', [path.join(repoRoot, 'testing/update_host.py'), root], {
      stdio: ['pipe', 'pipe', 'inherit'],
    });
    child.on('error', reject);
    child.stdout.once('data', (chunk) => {
      const port = Number.parseInt(String(chunk), 10);
      resolve({ url: `http://127.0.0.1:${port}`, stop: () => child.kill('SIGTERM') });
    });
  });
}

// Types into the window titled `title` once it shows (keyboard only: Xvfb has no window manager).
function xdotool(...args) {
  return new Promise((resolve, reject) => {
    const child = spawn('xdotool', args, { stdio: ['ignore', 'pipe', 'pipe'] });
    let output = '';
    child.stdout.on('data', (chunk) => (output += chunk));
    child.stderr.on('data', (chunk) => (output += chunk));
    const timer = setTimeout(() => child.kill('SIGKILL'), 60000);
    child.on('exit', (code) => {
      clearTimeout(timer);
      if (code === 0) resolve(output);
      else reject(new Error(`xdotool ${args.join(' ')}: ${code} ${output}`));
    });
  });
}

// What the dialog titled `title` shows (testing/e2e/gtk_dialog.py): null while it is not
// showing, else { focused: null | { role, text } }.
function dialogState(title) {
  const out = execFileSync('/usr/bin/python3', [path.join(repoRoot, 'testing/e2e/gtk_dialog.py'), title], {
    encoding: 'utf8',
    timeout: 60000,
  });
  const state = JSON.parse(out);
  return state && state.error ? null : state;
}

// Whether the window `window` is still mapped.
async function windowShowing(title, window) {
  const found = await xdotool('search', '--onlyvisible', '--name', `^${title}$`).catch(() => '');
  return found.trim().split('\n').includes(window);
}

// Answers the dialog titled `title` once it shows, from the keyboard. Each step is a key or a
// text to type. A step with `then` is waited on until the focused widget matches it
// ({ role } or { text }); a key the dialog was not yet ready for is sent again. The last key
// answers the dialog: it is sent again while the dialog stays (the file chooser's location
// field may take a Return for its completion list instead).
async function answerDialog(title, steps) {
  const focusedIn = () => dialogState(title)?.focused ?? null;
  const matches = (then) => {
    const focused = focusedIn();
    return focused !== null && Object.entries(then).every(([key, value]) => focused[key] === value);
  };
  // Only mapped windows: the previous dialog of the same title may still exist, hidden, until
  // GTK destroys it.
  const found = (await xdotool('search', '--sync', '--onlyvisible', '--name', `^${title}$`)).trim().split('\n');
  const window = found[found.length - 1];
  await xdotool('windowfocus', '--sync', window);
  for (const step of steps) {
    const send = () =>
      step.type
        ? xdotool('type', '--window', window, '--delay', '20', step.type)
        : xdotool('key', '--window', window, step.key);
    await send();
    if (step === steps[steps.length - 1] && step.key) {
      await waitFor(async () => {
        const closed = () => windowShowing(title, window).then((showing) => !showing);
        if (await waitFor(closed, { timeoutMs: 5000, what: 'the dialog to close' }).catch(() => false)) return true;
        await send().catch(() => {}); // the window may have gone meanwhile
        return false;
      }, { what: `the dialog "${title}" to close` });
      continue;
    }
    if (!step.then) continue;
    if (step.type) {
      await waitFor(() => matches(step.then), { what: `the dialog "${title}" to show ${JSON.stringify(step.then)}` });
      continue;
    }
    // A key is sent again while the dialog shows no effect of it (pressing it twice does no harm).
    await waitFor(async () => {
      if (await waitFor(() => matches(step.then), { timeoutMs: 5000, what: 'the key' }).catch(() => false)) return true;
      await send();
      return false;
    }, { what: `the dialog "${title}" to show ${JSON.stringify(step.then)}` });
  }
}

// Starts a dialog command in the page without waiting; `collect` reads its answer later.
async function startInPage(driver, cmd, args) {
  await driver.executeScript(
    `const [cmd, args] = arguments;
     window.__e2eDialog = null;
     window.__QV_IPC__.invoke(cmd, args).then((value) => (window.__e2eDialog = { ok: true, value }),
                                               (error) => (window.__e2eDialog = { ok: false, error }));`,
    cmd,
    args,
  );
  return () => waitFor(() => driver.executeScript('return window.__e2eDialog'), { what: `the answer of ${cmd}` });
}

// The real GTK dialogs, answered from the keyboard (a session without the scripted answers).
async function nativeDialogCases() {
  const env = { ...process.env };
  delete env.QV_TEST_DIALOG_RESPONSE;
  const webDriver = await startDriver(env);
  let driver;
  try {
    driver = await openProgram(webDriver.url);
    await test('native open dialog: a typed path is answered, cancel answers null', async () => {
      const target = path.join(home, 'Documents', 'picked by keyboard.pdf');
      fs.mkdirSync(path.dirname(target), { recursive: true });
      fs.writeFileSync(target, samplePdf('picked'));
      const options = { title: 'E2E open', filters: [{ name: 'PDF', extensions: ['pdf'] }] };
      let collect = await startInPage(driver, 'plugin:dialog|open', { options });
      await answerDialog('E2E open', [
        { key: 'ctrl+l', then: { role: 'text' } },
        { type: target, then: { text: target } },
        { key: 'Return' },
      ]);
      assert.equal(valueOf(await collect()), target);

      collect = await startInPage(driver, 'plugin:dialog|open', { options });
      await answerDialog('E2E open', [{ key: 'Escape' }]);
      assert.equal(valueOf(await collect()), null);
    });

    await test('native save dialog starts at the default path; message dialog answers "Ok"', async () => {
      const folder = path.join(home, 'exports');
      fs.mkdirSync(folder, { recursive: true });
      const options = { title: 'E2E save', defaultPath: path.join(folder, 'result.md') };
      const collect = await startInPage(driver, 'plugin:dialog|save', { options });
      await answerDialog('E2E save', [{ key: 'Return' }]);
      assert.equal(valueOf(await collect()), path.join(folder, 'result.md'));

      const message = await startInPage(driver, 'plugin:dialog|message', { message: '확인', title: 'E2E message' });
      await answerDialog('E2E message', [{ key: 'Return' }]);
      assert.equal(valueOf(await message()), 'Ok');
    });
  } catch (error) {
    fail('native dialog session', error);
  } finally {
    if (driver) await Promise.race([driver.quit().catch(() => {}), sleep(20000)]);
    await webDriver.stop();
  }
}

async function main() {
  fs.mkdirSync(artifacts, { recursive: true });
  if (!fs.existsSync(programPath())) {
    console.log(`FAIL the program is missing: ${programPath()} (build the release preset or set QV_E2E_BINARY)`);
    console.log('0 passed, 1 failed');
    return 1;
  }
  // Dialogs answer from this path instead of opening (honoured with --automation only).
  const dialogAnswer = path.join(home, 'Documents', 'chosen.pdf');
  process.env.QV_TEST_DIALOG_RESPONSE = dialogAnswer;

  // The updater reads its manifest from a local fake host (endpoint override: automation only).
  const updateRoot = fs.mkdtempSync(path.join(os.tmpdir(), 'qv-e2e-updates-'));
  const updateHost = await startUpdateHost(updateRoot);
  process.env.QV_UPDATER_ENDPOINT = `${updateHost.url}/latest.json`;

  const webDriver = await startDriver();
  let driver;
  try {
    driver = await openProgram(webDriver.url);

    await test('the page loads with no failed request', async () => {
      await waitFor(() => driver.executeScript('return document.getElementById("root")?.childElementCount > 0'), {
        what: 'the UI to render into #root',
      });
      const failed = await driver.executeAsyncScript(`
        const done = arguments[arguments.length - 1];
        const urls = [location.href, ...performance.getEntriesByType('resource').map((entry) => entry.name)];
        Promise.all(urls.map((url) => fetch(url).then((r) => (r.ok ? null : url + ' -> ' + r.status),
                                                      (e) => url + ' -> ' + e)))
          .then((list) => done(list.filter(Boolean)));`);
      assert.deepEqual(failed, []);
      const statuses = await driver.executeScript(
        `return performance.getEntriesByType('resource')
           .filter((e) => typeof e.responseStatus === 'number' && e.responseStatus >= 400)
           .map((e) => e.name + ' -> ' + e.responseStatus);`,
      );
      assert.deepEqual(statuses, []);
    });

    await test('an unknown command rejects with "Command nope not found"', async () => {
      assert.equal(rejectionOf(await invoke(driver, 'nope', {})), 'Command nope not found');
    });

    await test('a missing argument rejects with the framework text', async () => {
      assert.equal(
        rejectionOf(await invoke(driver, 'write_text_file', { contents: 'x' })),
        'invalid args `path` for command `write_text_file`: command write_text_file missing required key path',
      );
    });

    await test('write_text_file writes the file', async () => {
      const target = path.join(home, 'export-e2e.md');
      const text = '# 비식별화 문서\n«성명_1» 씨\n';
      assert.equal(valueOf(await invoke(driver, 'write_text_file', { path: target, contents: text })), null);
      assert.equal(fs.readFileSync(target, 'utf8'), text);
    });

    await test('plugin commands the window is not granted are refused', async () => {
      for (const cmd of ['plugin:process|exit', 'plugin:opener|open_url', 'plugin:deep-link|get_current']) {
        assert.equal(rejectionOf(await invoke(driver, cmd, { url: 'https://example.com' })), `${cmd} not allowed`);
      }
    });

    await test('plugin:app answers version, name and identifier', async () => {
      assert.equal(valueOf(await invoke(driver, 'plugin:app|version')), '0.1.1');
      assert.equal(valueOf(await invoke(driver, 'plugin:app|name')), 'Quorvantix');
      assert.equal(valueOf(await invoke(driver, 'plugin:app|identifier')), 'com.quorvantix.app');
    });

    await test('dialogs answer the scripted path in automation runs', async () => {
      const open = { options: { multiple: false, directory: false, filters: [{ name: 'PDF', extensions: ['pdf'] }] } };
      assert.equal(valueOf(await invoke(driver, 'plugin:dialog|open', open)), dialogAnswer);
      const save = { options: { defaultPath: 'doc.md', filters: [{ name: 'Markdown', extensions: ['md'] }] } };
      assert.equal(valueOf(await invoke(driver, 'plugin:dialog|save', save)), dialogAnswer);
      assert.equal(
        rejectionOf(await invoke(driver, 'plugin:dialog|open', {})),
        'invalid args `options` for command `open`: command open missing required key options',
      );
    });

    await test('a PDF under the home folder loads through the asset protocol; one outside is refused', async () => {
      const inside = path.join(home, 'Documents', 'e2e sample (1).pdf');
      fs.mkdirSync(path.dirname(inside), { recursive: true });
      const bytes = samplePdf('inside');
      fs.writeFileSync(inside, bytes);
      const outsideDir = fs.mkdtempSync(path.join(os.tmpdir(), 'qv-e2e-outside-'));
      const outside = path.join(outsideDir, 'outside.pdf');
      fs.writeFileSync(outside, samplePdf('outside'));
      try {
        const fetchScript = `
          const [file, done] = arguments;
          fetch(window.__QV_IPC__.convertFileSrc(file))
            .then(async (r) => done({ ok: r.ok, status: r.status,
                                      bytes: r.ok ? Array.from(new Uint8Array(await r.arrayBuffer())) : [] }),
                  (e) => done({ ok: false, status: 0, error: String(e) }));`;
        const got = await driver.executeAsyncScript(fetchScript, inside);
        assert.equal(got.ok, true, JSON.stringify({ ...got, bytes: undefined }));
        assert.deepEqual(Buffer.from(got.bytes), bytes);
        const refused = await driver.executeAsyncScript(fetchScript, outside);
        assert.equal(refused.ok, false, 'a PDF outside the home folder must not load');
      } finally {
        fs.rmSync(outsideDir, { recursive: true, force: true });
      }
    });

    await test('a second launch with a sign-in link reaches the page and exits 0', async () => {
      await driver.executeAsyncScript(`
        const done = arguments[0];
        window.__e2eDeepLinks = [];
        window.__QV_IPC__.listen('deep-link://new-url', (e) => window.__e2eDeepLinks.push(e.payload)).then(() => done());`);
      const link = 'quorvantix://auth/callback?code=x&state=y';
      const second = await runSecondLaunch([link]);
      assert.equal(second.code, 0, `second launch: code ${second.code} signal ${second.signal}\n${second.output}`);
      const received = await waitFor(
        () => driver.executeScript('return window.__e2eDeepLinks.length ? window.__e2eDeepLinks : null'),
        { what: 'deep-link://new-url in the page' },
      );
      assert.deepEqual(received, [[link]]);
    });

    await test('the updater reads the manifest and refuses a package the built-in key did not sign', async () => {
      const manifest = (version) => ({
        version,
        notes: 'e2e',
        platforms: { 'linux-x86_64': { url: `${updateHost.url}/package.tar.gz`, signature: 'bm90IGEgc2lnbmF0dXJl' } },
      });
      fs.writeFileSync(path.join(updateRoot, 'package.tar.gz'), 'not a package');
      fs.writeFileSync(path.join(updateRoot, 'latest.json'), JSON.stringify(manifest('0.1.1')));
      assert.equal(valueOf(await invoke(driver, 'plugin:updater|check')), null);
      fs.writeFileSync(path.join(updateRoot, 'latest.json'), JSON.stringify(manifest('0.2.0')));
      const update = valueOf(await invoke(driver, 'plugin:updater|check'));
      assert.equal(update.version, '0.2.0');
      assert.equal(update.currentVersion, '0.1.1');
      const programBefore = fs.readFileSync(programPath());
      const refused = rejectionOf(await invoke(driver, 'plugin:updater|download_and_install', { rid: update.rid }));
      assert.match(refused, /^the update package was refused: /);
      assert.ok(programBefore.equals(fs.readFileSync(programPath())), 'the program must be unchanged');
    });

    await test('a screenshot of the window is kept', async () => {
      // Two animation frames, so that the last change has been presented.
      await driver.executeAsyncScript(
        'const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done()));',
      );
      const png = Buffer.from(await driver.takeScreenshot(), 'base64');
      assert.equal(png.subarray(1, 4).toString('latin1'), 'PNG');
      const file = path.join(artifacts, 'main-window.png');
      fs.writeFileSync(file, png);
      console.log(`     screenshot: ${file} (${png.length} bytes)`);
    });

    // Last: the session does not survive it.
    await test('plugin:process|restart starts the program again with the same arguments', async () => {
      const pid = findProcess(programPath(), { under: webDriver.pid });
      assert.ok(pid, 'the program is running');
      const cmdline = fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8');
      const childrenBefore = new Set(processTree(pid).slice(1));
      // Not awaited in the page: the program ends the session while it answers.
      await driver
        .executeScript("setTimeout(() => window.__QV_IPC__.invoke('plugin:process|restart'), 300); return true;")
        .catch(() => {});
      try {
        // execv keeps the process id: the new image starts new WebKit processes of its own.
        await waitFor(() => processTree(pid).slice(1).some((child) => !childrenBefore.has(child)), {
          what: 'the restarted program',
        });
        assert.equal(fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8'), cmdline);
        assert.equal(fs.realpathSync(`/proc/${pid}/exe`), fs.realpathSync(programPath()));
      } finally {
        try {
          process.kill(pid, 'SIGTERM');
        } catch {
          // already gone
        }
        await waitFor(() => !fs.existsSync(`/proc/${pid}`), { timeoutMs: 30000, what: 'the program to end' }).catch(
          () => process.kill(pid, 'SIGKILL'),
        );
      }
    });
  } catch (error) {
    fail('session', error);
    const log = webDriver.stderr();
    if (log) console.log(`     WebKitWebDriver said:\n${log}`);
  } finally {
    if (driver) await Promise.race([driver.quit().catch(() => {}), sleep(20000)]);
    await webDriver.stop();
    updateHost.stop();
    fs.rmSync(updateRoot, { recursive: true, force: true });
  }

  await nativeDialogCases();

  return finish();
}

process.exitCode = await main();
