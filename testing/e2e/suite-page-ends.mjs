// The main view's web process ends from outside (SIGKILL, as a crash ends it): the window shows
// the program again on the same session, and a process that keeps ending is not started again
// and again. WebDriver's session ends with the page's web process, so after the first end the
// suite reads the window through the accessibility bus (window_a11y.py), the screen's pixels
// and the program's process tree.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { By } from 'selenium-webdriver';
import { createCaseRunner, findProcess, openProgram, processTree, programPath, repoRoot, sleep, startDriver, waitFor } from './driver.mjs';
import {
  backendScripter, control, isAppColour, placeholderRect, screenPixels, scriptSignedInOwner, startStandIn,
  storeRefreshToken, windowOrigin,
} from './embed-support.mjs';

const artifacts = path.join(process.env.QV_ARTIFACTS || path.join(repoRoot, 'artifacts'), 'e2e');
const { test, fail, finish } = createCaseRunner();
const TITLE = 'Quorvantix';
const MESSAGE_TITLE = '화면을 표시하는 프로세스가 반복해서 종료되었습니다.';
const CLOSE_BUTTON = '프로그램 닫기';
const MINUTE = 60000;

function a11y(...args) {
  const out = execFileSync('/usr/bin/python3', [path.join(repoRoot, 'testing/e2e/window_a11y.py'), ...args], {
    encoding: 'utf8',
    timeout: 60000,
  });
  const value = JSON.parse(out);
  return value && value.error ? null : value;
}

// The named parts the window shows now ([] while it shows none).
function shownNames() {
  return (a11y('texts', TITLE) ?? []).map((part) => `${part.role}:${part.name}`);
}

// The program's web processes (its network process has another name).
function webProcesses(pid) {
  return processTree(pid).filter((child) => {
    try {
      return path.basename(fs.readlinkSync(`/proc/${child}/exe`)) === 'WebKitWebProcess';
    } catch {
      return false;
    }
  });
}

function alive(pid) {
  try {
    return !fs.readFileSync(`/proc/${pid}/stat`, 'utf8').includes(') Z ');
  } catch {
    return false;
  }
}

async function main() {
  fs.mkdirSync(artifacts, { recursive: true });
  const backend = await startStandIn('fake_backend.py');
  const webapp = await startStandIn('fake_webapp.py', ['--backend', backend.url]);
  const script = backendScripter(backend.url);
  const requests = async (wanted) => (await control(backend.url, 'GET', '/__control/requests')).filter((r) => r.path.startsWith(wanted));
  const appState = () => control(webapp.url, 'GET', '/__control/state');

  await scriptSignedInOwner(script);
  await script('POST', '/auth/web/authorize', 200, { handoffCode: 'code-1' }, { times: 1 });
  await script('POST', '/__standin/handoff/redeem', 200, {}, { times: 1 });
  await storeRefreshToken('refresh-0');

  const env = {
    ...process.env,
    SUPABASE_URL: backend.url, SUPABASE_ANON_KEY: 'anon-key', BACKEND_URL: backend.url, WEB_APP_URL: webapp.url,
  };
  const webdriver = await startDriver(env);
  const log = () => webdriver.stderr();
  let driver;
  let program;
  try {
    driver = await openProgram(webdriver.url);
    program = findProcess(programPath(), { under: webdriver.pid });
    // The signed-in owner's home, as it is drawn after start.
    const home = ['heading:조직 관리', 'push button:콘텐츠 작성'];
    const showsHome = () => {
      const names = shownNames();
      return home.every((name) => names.includes(name)) ? names : null;
    };
    // The UI drawn, whichever screen it is on: its side bar.
    const showsUi = () => shownNames().includes('push button:콘텐츠 작성');
    const kills = []; // times of the ends the suite caused
    let embedProcess;
    let mainProcess;

    await test('a killed page comes back on the same session; the web app\'s view waits hidden until the UI shows it', async () => {
      const item = await waitFor(async () => (await driver.findElements(By.xpath("//*[normalize-space(text())='콘텐츠 작성']")))[0],
        { what: 'the side bar item' });
      await waitFor(showsHome, { what: 'the home on the accessibility bus' });
      // Before the web app is ever shown the main view's web process is the program's only one.
      const before = webProcesses(program);
      assert.equal(before.length, 1, `web processes ${before}`);
      mainProcess = before[0];

      await item.click();
      await waitFor(async () => (await appState()).reports.some((r) => r.kind === 'load'), { what: 'the web app page' });
      embedProcess = await waitFor(() => webProcesses(program).find((pid) => pid !== mainProcess), { what: 'the web app\'s process' });
      const rect = await placeholderRect(driver);
      const origin = await windowOrigin();
      const childPoint = [origin.x + rect.x + rect.width / 2, origin.y + rect.y + 100];
      await waitFor(async () => isAppColour((await screenPixels([childPoint]))[0]), { what: 'the web app over the placeholder' });
      const refreshes = (await requests('/auth/v1/token')).length;
      const loads = (await appState()).loads;

      process.kill(mainProcess, 'SIGKILL');
      kills.push(Date.now());
      const reloaded = await waitFor(() => webProcesses(program).find((pid) => pid !== mainProcess && pid !== embedProcess),
        { timeoutMs: 120000, what: 'a new web process for the main view' });
      assert.ok(!alive(mainProcess));
      assert.ok(alive(program), 'the program runs on');
      await waitFor(() => /main view: the web process ended \(crashed\); loading the UI again/.test(log()), { what: 'the log line' });
      mainProcess = reloaded;

      // The UI is drawn again, signed in: it read the session again as at start.
      await waitFor(showsHome, { timeoutMs: 120000, what: 'the home again' });
      assert.ok((await requests('/auth/v1/token')).length > refreshes, 'the session was read again');
      // The web app's view no longer lies over a UI that does not know it.
      await waitFor(async () => !isAppColour((await screenPixels([childPoint], path.join(artifacts, 'page-ends-ui-back.png')))[0]),
        { what: 'the web app\'s view hidden' });

      // The UI answers: its side bar shows the web app again, the same page with its session
      // (no second handoff, no new load).
      await waitFor(() => a11y('press', TITLE, '콘텐츠 작성'), { what: 'pressing the side bar item' });
      await waitFor(async () => isAppColour((await screenPixels([childPoint], path.join(artifacts, 'page-ends-web-app-again.png')))[0]),
        { what: 'the web app shown again' });
      assert.equal((await requests('/auth/web/authorize')).length, 1);
      assert.equal((await appState()).loads, loads);
      assert.deepEqual(webProcesses(program).sort(), [mainProcess, embedProcess].sort());
    });

    await test('the third end within a minute loads nothing again: a native message says what to do, its button closes', async () => {
      assert.ok(mainProcess, 'the first case found the main view\'s process');
      // Each end of a page that is drawn again. The end that makes three within a minute (by
      // the suite's clock, which may run a hair ahead of the program's) brings the message.
      let message = null;
      while (!message) {
        assert.ok(kills.length < 5, `no message after ${kills.length} ends`);
        await waitFor(showsUi, { timeoutMs: 120000, what: 'the UI drawn before the next end' });
        process.kill(mainProcess, 'SIGKILL');
        const now = Date.now();
        kills.push(now);
        const within = kills.filter((at) => now - at <= MINUTE).length;
        const nearEdge = kills.some((at) => Math.abs(now - at - MINUTE) < 2000);
        const outcome = await waitFor(() => {
          if (shownNames().includes(`label:${MESSAGE_TITLE}`)) return { message: true };
          const next = webProcesses(program).find((pid) => pid !== mainProcess && pid !== embedProcess);
          return next ? { next } : null;
        }, { timeoutMs: 120000, what: 'the page again or the message' });
        if (!nearEdge) assert.equal(Boolean(outcome.message), within >= 3, `${within} ends within a minute: ${JSON.stringify(outcome)}`);
        if (outcome.message) message = outcome;
        else mainProcess = outcome.next;
      }
      await waitFor(() => /main view: the web process ended \(crashed\), 3 times within 60 s; not loading the UI again/.test(log()),
        { what: 'the log line' });
      const names = shownNames();
      assert.ok(names.includes(`push button:${CLOSE_BUTTON}`), names.join(' | '));
      assert.ok(names.some((name) => name.includes('프로그램을 닫고 다시 시작해 주세요.')), names.join(' | '));
      assert.ok(!names.includes('push button:콘텐츠 작성'), 'nothing of the page shows');
      assert.deepEqual(webProcesses(program), [embedProcess], 'no web process for the main view');
      await screenPixels([[1, 1]], path.join(artifacts, 'page-ends-message.png'));

      await waitFor(() => a11y('press', TITLE, CLOSE_BUTTON), { what: 'pressing the close button' });
      await waitFor(() => !alive(program), { what: 'the program to end' });
    });
  } catch (error) {
    fail('page ends', error);
  } finally {
    if (program && alive(program)) process.kill(program, 'SIGTERM');
    if (driver) await Promise.race([driver.quit().catch(() => {}), sleep(20000)]);
    await webdriver.stop();
    backend.stop();
    webapp.stop();
  }
  return finish();
}

main().then(
  (code) => process.exit(code),
  (error) => {
    console.error(error);
    process.exit(1);
  },
);
