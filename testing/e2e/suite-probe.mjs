// End-to-end cases found by probing the program from outside: frames of the page and raw
// messages must not reach the commands, ".PDF" files load through the asset protocol, and a
// build without the engine's public key fails its provisioning at once and shows the gate's
// failure card.
import { execFileSync, spawn } from 'node:child_process';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import {
  createCaseRunner, invoke, openProgram, programPath, repoRoot, runSecondLaunch, samplePdf, sleep, startDriver, valueOf, waitFor,
} from './driver.mjs';

const artifacts = path.join(process.env.QV_ARTIFACTS || path.join(repoRoot, 'artifacts'), 'e2e');
const home = os.homedir();
const { test, fail, finish } = createCaseRunner();

// The scriptable stand-in for the auth service and the backend.
function startFakeBackend() {
  return new Promise((resolve, reject) => {
    const child = spawn('python3', [path.join(repoRoot, 'testing/fake_backend.py')], {
      stdio: ['pipe', 'pipe', 'inherit'],
    });
    child.on('error', reject);
    child.stdout.once('data', (chunk) => {
      const port = Number.parseInt(String(chunk).replace('PORT ', ''), 10);
      const url = `http://127.0.0.1:${port}`;
      resolve({
        url,
        async script(method, target, status, body) {
          const reply = await fetch(`${url}/__control/script`, {
            method: 'POST',
            body: JSON.stringify({ method, path: target, status, body: JSON.stringify(body) }),
          });
          assert.equal(reply.status, 204);
        },
        async requests() {
          return (await fetch(`${url}/__control/requests`)).json();
        },
        stop: () => child.stdin.end(),
      });
    });
  });
}

// The system's handler for web addresses: a stand-in that records what it was given.
function installBrowserRecorder() {
  const dataHome = process.env.XDG_DATA_HOME || path.join(home, '.local', 'share');
  const configHome = process.env.XDG_CONFIG_HOME || path.join(home, '.config');
  const record = path.join(home, 'opened-urls.txt');
  const recorder = path.join(home, 'record-url');
  fs.writeFileSync(recorder, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${record}'\n`, { mode: 0o755 });
  fs.mkdirSync(path.join(dataHome, 'applications'), { recursive: true });
  fs.writeFileSync(
    path.join(dataHome, 'applications', 'qv-e2e-browser.desktop'),
    `[Desktop Entry]\nType=Application\nName=Recorder\nExec=${recorder} %u\n` +
      'MimeType=x-scheme-handler/https;x-scheme-handler/http;\n',
  );
  fs.mkdirSync(configHome, { recursive: true });
  fs.writeFileSync(
    path.join(configHome, 'mimeapps.list'),
    '[Default Applications]\nx-scheme-handler/https=qv-e2e-browser.desktop\n' +
      'x-scheme-handler/http=qv-e2e-browser.desktop\n',
  );
  return () => (fs.existsSync(record) ? fs.readFileSync(record, 'utf8').split('\n').filter(Boolean) : []);
}

// The refresh token the program keeps in the credential store (null when none is there).
function storedRefreshToken() {
  const out = execFileSync('/usr/bin/python3', ['-c', `
import gi
gi.require_version('Secret', '1')
from gi.repository import Secret
schema = Secret.Schema.new('com.quorvantix.app.Credential', Secret.SchemaFlags.NONE,
    {'service': Secret.SchemaAttributeType.STRING, 'account': Secret.SchemaAttributeType.STRING})
print(Secret.password_lookup_sync(schema, {'service': 'com.quorvantix.app', 'account': 'supabase-refresh-token'}, None) or '')
`], { encoding: 'utf8', timeout: 30000 });
  return out.trim() || null;
}

async function screenshot(driver, name) {
  await driver.executeAsyncScript(
    'const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done()));',
  );
  const file = path.join(artifacts, name);
  fs.writeFileSync(file, Buffer.from(await driver.takeScreenshot(), 'base64'));
  console.log(`     screenshot: ${file}`);
}

// Frames of the page post straight to the message handler, as an attacker's frame would;
// each reports what it found and what came back. The data: frame is refused by the
// navigation policy and never runs.
async function probeFrames(driver, targetFolder) {
  return driver.executeAsyncScript(
    `const [folder, done] = arguments;
     const frameScript = (name) => '<title>' + name + '</title><script>' +
       'const report = (r) => parent.postMessage(Object.assign({frame: document.title}, r), "*");' +
       'const handlers = window.webkit && window.webkit.messageHandlers;' +
       'const port = handlers && handlers.qvIpc;' +
       'const found = {bridge: typeof window.__QV_IPC__, port: !!port};' +
       'if (!port) report(found); else port.postMessage(JSON.stringify({cmd: "write_text_file", args: ' +
       '{path: ' + JSON.stringify(folder + '/frame-' + name + '.md') + ', contents: "from a frame"}}))' +
       '.then((text) => report(Object.assign(found, {answer: JSON.parse(text)})),' +
       '      (e) => report(Object.assign(found, {error: String(e)})));' +
       '</scr' + 'ipt>';
     const reports = {};
     window.addEventListener('message', (e) => { if (e.data && e.data.frame) reports[e.data.frame] = e.data; });
     const add = (attributes) => {
       const frame = document.createElement('iframe');
       frame.className = 'qv-e2e-probe';
       for (const [name, value] of Object.entries(attributes)) frame.setAttribute(name, value);
       document.body.appendChild(frame);
     };
     add({ sandbox: 'allow-scripts', srcdoc: frameScript('sandboxed') });
     add({ srcdoc: frameScript('same-origin') });
     add({ src: 'data:text/html,' + encodeURIComponent(frameScript('data')) });
     const started = Date.now();
     const check = () => {
       if ((reports.sandboxed && reports['same-origin'] && Date.now() - started > 2000) || Date.now() - started > 30000) {
         document.querySelectorAll('iframe.qv-e2e-probe').forEach((f) => f.remove());
         done(reports);
       } else {
         setTimeout(check, 100);
       }
     };
     check();`,
    targetFolder,
  );
}

async function main() {
  fs.mkdirSync(artifacts, { recursive: true });
  if (!fs.existsSync(programPath())) {
    console.log(`FAIL the program is missing: ${programPath()} (build the release preset or set QV_E2E_BINARY)`);
    console.log('0 passed, 1 failed');
    return 1;
  }
  const backend = await startFakeBackend();
  const openedUrls = installBrowserRecorder();
  const env = {
    ...process.env,
    SUPABASE_URL: backend.url,
    BACKEND_URL: backend.url,
    WEB_AUTH_URL: `${backend.url}/web`,
    WEB_APP_URL: `${backend.url}/app`,
  };
  delete env.QV_TEST_DIALOG_RESPONSE;
  Object.assign(process.env, env);  // the second launch gets the same
  const webDriver = await startDriver(env);
  let driver;
  try {
    driver = await openProgram(webDriver.url);

    await test('frames of the page cannot reach any command; the page itself still can', async () => {
      const folder = fs.mkdtempSync(path.join(home, 'frames-'));
      const reports = await probeFrames(driver, folder);
      const refused = { ok: false, error: 'IPC is not allowed from this page' };
      assert.deepEqual(reports, {
        sandboxed: { frame: 'sandboxed', bridge: 'undefined', port: true, answer: refused },
        'same-origin': { frame: 'same-origin', bridge: 'undefined', port: true, answer: refused },
      });
      assert.deepEqual(fs.readdirSync(folder), [], 'no frame may write a file');
      const own = path.join(folder, 'from-the-page.md');
      assert.equal(valueOf(await invoke(driver, 'write_text_file', { path: own, contents: '페이지' })), null);
      assert.equal(fs.readFileSync(own, 'utf8'), '페이지');
    });

    await test('raw messages of the top frame without the bridge secret are refused unread', async () => {
      const target = path.join(home, 'raw-message.md');
      const answers = await driver.executeAsyncScript(
        `const [target, done] = arguments;
         const port = window.webkit.messageHandlers.qvIpc;
         const call = { cmd: 'write_text_file', args: { path: target, contents: 'raw' } };
         const deep = '{"cmd":"write_text_file","args":{"path":' + JSON.stringify(target) + ',"contents":' +
           '['.repeat(1000000) + ']'.repeat(1000000) + '}}';
         Promise.all([JSON.stringify(call), call, 'f'.repeat(64) + JSON.stringify(call), deep].map((message) =>
           port.postMessage(message).then((text) => JSON.parse(text), (e) => ({ thrown: String(e) }))))
           .then(done);`,
        target,
      );
      for (const answer of answers) assert.deepEqual(answer, { ok: false, error: 'IPC is not allowed from this page' });
      assert.equal(fs.existsSync(target), false);
      assert.equal(valueOf(await invoke(driver, 'plugin:app|name')), 'Quorvantix');
    });

    await test('the bridge secret is in no source or text the page can read', async () => {
      const texts = await driver.executeScript(`
        const ipc = window.__QV_IPC__;
        const port = window.webkit.messageHandlers.qvIpc;
        return [document.documentElement.outerHTML,
                ...Object.getOwnPropertyNames(ipc).map((name) => String(ipc[name])),
                ...Object.getOwnPropertyNames(port).map((name) => String(port[name]))];`);
      assert.ok(texts.some((text) => text.includes('invoke')), 'the bridge functions were read');
      for (const text of texts) assert.doesNotMatch(text, /[0-9a-f]{64}/);
    });

    await test('PDFs named in upper or mixed case load through the asset protocol; outside home they do not', async () => {
      const documents = path.join(home, 'Documents');
      fs.mkdirSync(documents, { recursive: true });
      const upper = path.join(documents, '판결문.PDF');
      const mixed = path.join(documents, '사건 기록.Pdf');
      fs.writeFileSync(upper, samplePdf('upper'));
      fs.writeFileSync(mixed, samplePdf('mixed'));
      const outsideDir = fs.mkdtempSync(path.join(os.tmpdir(), 'qv-e2e-outside-'));
      const outside = path.join(outsideDir, 'OUTSIDE.PDF');
      fs.writeFileSync(outside, samplePdf('outside'));
      try {
        const fetchScript = `
          const [file, done] = arguments;
          fetch(window.__QV_IPC__.convertFileSrc(file))
            .then(async (r) => done({ ok: r.ok, status: r.status, type: r.headers.get('content-type'),
                                      bytes: r.ok ? Array.from(new Uint8Array(await r.arrayBuffer())) : [] }),
                  (e) => done({ ok: false, status: 0, error: String(e) }));`;
        for (const [file, label] of [[upper, 'upper'], [mixed, 'mixed']]) {
          const got = await driver.executeAsyncScript(fetchScript, file);
          assert.equal(got.ok, true, `${file}: ${JSON.stringify({ ...got, bytes: undefined })}`);
          assert.equal(got.type, 'application/pdf');
          assert.deepEqual(Buffer.from(got.bytes), samplePdf(label));
        }
        const refused = await driver.executeAsyncScript(fetchScript, outside);
        assert.equal(refused.ok, false, 'a PDF outside the home folder must not load');
      } finally {
        fs.rmSync(outsideDir, { recursive: true, force: true });
      }
    });

    await test('without a base key provisioning fails at once with BASE_KEY_MISSING and downloads nothing', async () => {
      const failed = {
        phase: 'failed',
        code: 'BASE_KEY_MISSING',
        message: '이 빌드에는 처리 엔진을 검증할 공개키가 없어 처리 엔진을 내려받을 수 없습니다.',
        retryable: false,
      };
      const status = await waitFor(
        async () => {
          const current = valueOf(await invoke(driver, 'base_provision_status'));
          return current.phase === 'failed' ? current : null;
        },
        { timeoutMs: 30000, what: 'a failed provisioning status' },
      );
      assert.deepEqual(status, failed);
      // A retry fails the same way, again without a download.
      assert.equal(valueOf(await invoke(driver, 'retry_base_provision')), null);
      const again = await waitFor(
        async () => {
          const current = valueOf(await invoke(driver, 'base_provision_status'));
          return current.phase === 'failed' ? current : null;
        },
        { timeoutMs: 30000, what: 'the retry to fail' },
      );
      assert.deepEqual(again, failed);
      const baseRoot = path.join(process.env.XDG_DATA_HOME || path.join(home, '.local', 'share'), 'com.quorvantix.app', 'base');
      const partials = fs.existsSync(baseRoot) ? fs.readdirSync(baseRoot).filter((name) => name.includes('partial')) : [];
      assert.deepEqual(partials, []);
    });

    await test('a signed-in member sees the gate\'s guidance for a build without a key, without a retry button', async () => {
      const period = { periodStart: '2026-12-01T00:00:00Z', periodEnd: '2026-12-31T23:59:59Z' };
      await backend.script('POST', '/auth/desktop/token', 200, { access_token: 'access-1', refresh_token: 'refresh-1' });
      await backend.script('POST', '/auth/v1/token?grant_type=refresh_token', 200, {
        access_token: 'access-2',
        refresh_token: 'refresh-2',
      });
      await backend.script('GET', '/me/state', 200, {
        user: { id: 'u-1', email: 'member@example.com', displayName: '김변호' },
        organization: {
          name: '법무법인 예시',
          role: 'member',
          seatsUsed: 2,
          entitlement: { status: 'active', planName: '팀', seatLimit: 5, ...period },
          quotas: [],
        },
      });
      // Sign in through the system browser (the recorder) and the deep link of a second launch.
      assert.equal(valueOf(await invoke(driver, 'auth_start_browser_signin')), null);
      const signinUrl = new URL(
        await waitFor(() => openedUrls().find((url) => url.includes('/desktop-auth?')), { what: 'the sign-in page' }),
      );
      const link = `quorvantix://auth/callback?code=e2e-code&state=${signinUrl.searchParams.get('state')}`;
      assert.equal((await runSecondLaunch([link])).code, 0);
      await waitFor(async () => (await backend.requests()).some((r) => r.path === '/auth/desktop/token'), {
        what: 'the code exchange',
      });
      await waitFor(() => storedRefreshToken() === 'refresh-1', { what: 'the refresh token in the credential store' });
      // A fresh start of the page restores the session from the credential store.
      await driver.executeScript('location.reload()');
      await waitFor(() => driver.executeScript('return document.readyState === "complete" && !!window.__QV_IPC__'), {
        what: 'the reloaded page',
      });
      const card = await waitFor(
        () => driver.executeScript(`
          const heading = [...document.querySelectorAll('h2, [role="heading"]')]
            .find((h) => h.textContent.includes('공개키가 없는 빌드입니다'));
          if (!heading) return null;
          const buttons = [...document.querySelectorAll('button')].map((b) => b.textContent.trim());
          return { text: document.body.innerText, buttons };`),
        { what: 'the failure card' },
      );
      assert.match(card.text, /이 빌드에는 처리 엔진을 검증할 공개키가 없어 처리 엔진을 내려받을 수 없습니다\./);
      assert.match(card.text, /처리 엔진을 확인할 공개키가 이 빌드에 들어 있지 않아 아무것도 내려받지 않았어요\./);
      // Nothing was downloaded, so nothing can have been damaged or tampered with.
      assert.doesNotMatch(card.text, /손상되었거나 변조되었을 수 있어요/);
      assert.match(card.text, /문제가 계속되면 고객지원에 문의해 주세요\./);
      assert.ok(!card.buttons.includes('다시 시도'), `no retry for this failure: ${card.buttons.join(', ')}`);
      await screenshot(driver, 'probe-gate-without-base-key.png');
    });
  } catch (error) {
    fail('session', error);
    const log = webDriver.stderr();
    if (log) console.log(`     WebKitWebDriver said:\n${log}`);
  } finally {
    if (driver) await Promise.race([driver.quit().catch(() => {}), sleep(20000)]);
    await webDriver.stop();
    backend.stop();
  }

  return finish();
}

process.exitCode = await main();
