// The embedded web app as hostile remote content: pages of the web app's own origin (the
// stand-in's /__hostile/ pages) try, without the user, to write files, open the system
// browser, raise print windows and prompts, outlive sign-out in the child's profile, and
// kill the child's web process. Each case shows the safe outcome in the real program.
// The other site is a name that is not loopback (so WebKit does not trust it as it trusts
// 127.0.0.1): the program's proxy is a second stand-in that answers for every other site and
// notes each request it gets.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { By } from 'selenium-webdriver';
import {
  createCaseRunner, findProcess, invoke, openProgram, processTree, programPath, repoRoot, sleep, startDriver, waitFor,
} from './driver.mjs';
import {
  backendScripter, clickAt, control, installFakeOpener, isAppColour, placeholderRect, screenPixels,
  scriptSignedInOwner, startStandIn, storeRefreshToken, systemPython, windowOrigin, xdotool,
} from './embed-support.mjs';

const artifacts = path.join(process.env.QV_ARTIFACTS || path.join(repoRoot, 'artifacts'), 'e2e');
const { test, fail, finish } = createCaseRunner();
const home = os.homedir();
const dataHome = process.env.XDG_DATA_HOME || path.join(home, '.local/share');
const cacheHome = process.env.XDG_CACHE_HOME || path.join(home, '.cache');
const profileData = path.join(dataHome, 'com.quorvantix.app', 'web-content');
const profileCache = path.join(cacheHome, 'com.quorvantix.app', 'web-content');

// The user's own files, named as the hostile replies are.
const USER_FILES = ['notes.txt', '판결문.pdf'];
const folders = [home, path.join(home, 'Downloads')];

// Every regular file directly in the folders where a download could land, with its bytes.
function userFilesSnapshot() {
  const found = {};
  for (const folder of folders) {
    for (const name of fs.readdirSync(folder)) {
      const file = path.join(folder, name);
      if (fs.statSync(file).isFile()) found[file] = fs.readFileSync(file, 'utf8');
    }
  }
  return found;
}

function filesUnder(folder) {
  if (!fs.existsSync(folder)) return [];
  return fs.readdirSync(folder, { recursive: true }).map((name) => path.join(folder, name))
    .filter((file) => fs.statSync(file).isFile());
}

// The rows of the child's cookie store.
function cookieRows() {
  const db = path.join(profileData, 'cookies.sqlite');
  if (!fs.existsSync(db)) return [];
  const out = execFileSync(systemPython, ['-c', `
import json, sqlite3, sys
con = sqlite3.connect(sys.argv[1])
print(json.dumps([list(row) for row in con.execute("select host, name from moz_cookies")]))
`, db], { encoding: 'utf8' });
  return JSON.parse(out);
}

// Visible top-level windows other than the program's main window, by title.
async function otherWindows() {
  const ids = (await xdotool('search', '--onlyvisible', '--name', '.').catch(() => '')).trim().split('\n').filter(Boolean);
  const titles = [];
  for (const id of ids) {
    const title = (await xdotool('getwindowname', id).catch(() => '')).trim();
    if (title && title !== 'Quorvantix') titles.push({ id, title });
  }
  return titles;
}

// The web processes of this program's child: the only ones that loaded the web-process guard.
// Only under this suite's driver: the programs of other runs on the machine load it too.
function childWebProcesses(webdriver) {
  const program = findProcess(programPath(), { under: webdriver.pid });
  if (!program) return [];
  return processTree(program).filter((pid) => {
    try {
      return fs.readFileSync(`/proc/${pid}/maps`, 'utf8').includes('libqv-embed-guard.so');
    } catch {
      return false; // gone
    }
  });
}

async function main() {
  fs.mkdirSync(artifacts, { recursive: true });
  const backend = await startStandIn('fake_backend.py');
  const webapp = await startStandIn('fake_webapp.py', ['--backend', backend.url]);
  const proxy = await startStandIn('fake_webapp.py', ['--backend', backend.url]); // every other site
  const otherSite = 'http://other-site.test';
  const script = backendScripter(backend.url);
  const authorizeCount = async () =>
    (await control(backend.url, 'GET', '/__control/requests')).filter((r) => r.path === '/auth/web/authorize').length;
  const reports = async (predicate) => (await control(webapp.url, 'GET', '/__control/state')).reports.filter(predicate);
  const nextSeq = async () => (await control(webapp.url, 'GET', '/__control/state')).reports.length;
  // "METHOD address" of each request that reached the other site.
  const otherRequests = async () => (await control(proxy.url, 'GET', '/__control/state')).requests;

  const openedUrls = installFakeOpener();
  await scriptSignedInOwner(script);
  // A standing reply: WebKit's web process of the child has been seen to crash, rarely, while
  // a refused download ends. The shell then closes the child and the next show asks for a new
  // handoff (the case of its own below); the later cases still need a child to show their page.
  await script('POST', '/auth/web/authorize', 200, { handoffCode: 'handoff-code-1' });
  await script('POST', '/__standin/handoff/redeem', 200, {});
  await storeRefreshToken('refresh-0');
  for (const folder of folders) {
    fs.mkdirSync(folder, { recursive: true });
    for (const name of USER_FILES) fs.writeFileSync(path.join(folder, name), `the user's own ${name}\n`);
  }

  const env = {
    ...process.env,
    SUPABASE_URL: backend.url, SUPABASE_ANON_KEY: 'anon-key', BACKEND_URL: backend.url, WEB_APP_URL: webapp.url,
    http_proxy: proxy.url, https_proxy: proxy.url, HTTP_PROXY: proxy.url, HTTPS_PROXY: proxy.url,
    no_proxy: '127.0.0.1,localhost,::1', NO_PROXY: '127.0.0.1,localhost,::1',
  };
  const webdriver = await startDriver(env);
  let driver;
  try {
    driver = await openProgram(webdriver.url);
    const origin = await windowOrigin();
    let rect;
    const childPoint = (dx, dy) => [origin.x + rect.x + dx, origin.y + rect.y + dy];
    const targetPoint = () => childPoint(16 + 110, 20 + 20); // the hostile page's one button or link
    // A spot that the app's pages and the hostile pages both leave in the page colour.
    const childShown = async () => isAppColour((await screenPixels([childPoint(300, 150)]))[0]);
    // A hostile page, loaded in full into the child.
    const showHostile = async (name, query = '') => {
      const since = await nextSeq();
      const hostilePath = `/__hostile/${name}?other=${encodeURIComponent(otherSite)}${query}`;
      assert.deepEqual(await invoke(driver, 'content_embed_show', { path: hostilePath, rect }), { ok: true, value: null });
      return waitFor(async () => (await reports((r) => r.hostile === name && r.kind === 'load' && r.seq >= since))[0],
        { what: `the hostile page ${name}` });
    };
    // A report of the same page load as `page`.
    const waitReport = (page, kind) =>
      waitFor(async () => (await reports((r) => r.loadId === page.loadId && r.kind === kind))[0], { what: `${page.hostile}: ${kind}` });

    await test('set-up: the web app is shown in the child', async () => {
      const item = await waitFor(async () => (await driver.findElements(By.xpath("//*[normalize-space(text())='콘텐츠 작성']")))[0],
        { what: 'the side bar item' });
      await item.click();
      await waitFor(async () => (await reports((r) => r.kind === 'load'))[0], { what: 'the web app page' });
      rect = await placeholderRect(driver);
      await waitFor(childShown, { what: 'the child on screen' });
    });

    await test('no file is written, replaced or removed: attachments by script and by click are cancelled', async () => {
      const before = userFilesSnapshot();
      const page = await showHostile('downloads');
      await waitReport(page, 'done');
      await sleep(1000);
      assert.deepEqual(userFilesSnapshot(), before);
      assert.ok(await childShown(), 'the page stays');
      // The user's own click on a download link saves nothing either: the web app needs no downloads.
      await clickAt(...targetPoint());
      await sleep(1500);
      assert.deepEqual(userFilesSnapshot(), before);
      for (const name of USER_FILES) assert.equal(fs.readFileSync(path.join(home, name), 'utf8'), `the user's own ${name}\n`);
    });

    await test('script cannot send the page to another site or open the browser; frames of it and of the page load', async () => {
      await control(proxy.url, 'POST', '/__control/reset');
      const opened = openedUrls().length;
      const page = await showHostile('launch');
      const done = await waitReport(page, 'done');
      assert.equal(done.tries, 5);
      assert.deepEqual(openedUrls().slice(opened), [], 'no browser launch without a click');
      // The frames report on their own time, which on a busy machine can be after "done".
      await waitFor(async () => (await otherRequests()).includes(`GET ${otherSite}/framed`), { what: "the other site's frame" });
      const requests = await otherRequests();
      assert.ok(requests.includes(`GET ${otherSite}/framed`), `the other site's frame loads: ${requests}`);
      assert.deepEqual(requests.filter((r) => r.includes('/top-')), [], 'the other site heard nothing of the page itself');
      await waitFor(async () => {
        const said = (await reports((r) => r.hostile === 'launch' && r.kind === 'frame' && r.loadId === page.loadId)).map((r) => r.said);
        return said.includes('blob frame') && said.includes('srcdoc frame');
      }, { what: "the frames of the page's own making" });
      assert.ok(await childShown(), 'the page stays');
    });

    await test('a click opens the system browser once, however many navigations it sets off', async () => {
      const opened = openedUrls().length;
      await clickAt(...targetPoint());
      await waitFor(() => openedUrls().length > opened, { what: 'the browser' });
      await sleep(1500);
      // The click's listener opens a window and navigates before the link itself: whichever
      // comes first uses the click.
      const launched = openedUrls().slice(opened);
      assert.equal(launched.length, 1, `launches: ${launched}`);
      assert.match(launched[0], /\/(clicked|opened|after-click)$/);
      assert.deepEqual((await otherRequests()).filter((r) => /\/(clicked|opened|after-click)/.test(r)), []);
    });

    await test('no road sends the page itself to another site: script, forms, meta refresh, redirects, https, odd escapes', async () => {
      await control(proxy.url, 'POST', '/__control/reset');
      const page = await showHostile('leave');
      const done = await waitReport(page, 'done');
      assert.equal(done.tries, 10);
      // The frames report on their own time, which on a busy machine can be after "done".
      const frames = [`GET ${otherSite}/framed-beside`, `GET ${otherSite}/framed-beside-bad-escape?%zz`];
      await waitFor(async () => {
        const requests = await otherRequests();
        const missing = frames.filter((frame) => !requests.includes(frame));
        if (missing.length) throw new Error(`${missing} not yet among ${requests}`);
        return true;
      }, { what: "the other site's frames" });
      const requests = await otherRequests();
      assert.deepEqual(requests.filter((r) => r.includes('/left-by-') || r.startsWith('CONNECT other-site.test')), [],
        'the other site heard nothing of the page itself');
      // The redirect chain ran through the web app's own hops up to the one that leaves.
      const own = (await control(webapp.url, 'GET', '/__control/state')).requests;
      assert.ok(own.some((r) => r.startsWith('GET /__hostile/redirect?') && r.includes('hops=0')), `the web app's hops: ${own}`);
      assert.ok(await childShown(), 'the page stays');
    });

    await test('the page itself goes to its own origin at addresses with escapes a strict reader refuses', async () => {
      const page = await showHostile('arrive', '&%zz');
      assert.equal(page.path, '/__hostile/arrive');
      const own = (await control(webapp.url, 'GET', '/__control/state')).requests;
      assert.ok(own.some((r) => r.startsWith('GET /__hostile/arrive?') && r.endsWith('&%zz')), `the web app's requests: ${own}`);
    });

    await test('a hidden child opens nothing either', async () => {
      const opened = openedUrls().length;
      const page = await showHostile('launch');
      assert.deepEqual(await invoke(driver, 'content_embed_hide'), { ok: true, value: null });
      await waitReport(page, 'done');
      assert.deepEqual(openedUrls().slice(opened), []);
    });

    await test('the page itself never shows a blob or srcdoc document of its own making', async () => {
      const page = await showHostile('top');
      const stillHere = await waitReport(page, 'still-here');
      // Sent to about:srcdoc (an empty white page), it goes back to the web app's page: half a
      // second after "still-here" it tries, and the page is back on screen some time after.
      assert.ok(stillHere);
      await sleep(3000);
      await waitFor(childShown, { what: 'the web app page on screen' });
      await screenPixels([], path.join(artifacts, 'embed-hostile-top.png'));
      assert.deepEqual(await reports((r) => r.kind === 'blob-top'), []);
    });

    await test('print and prompts: nothing without a click, one print window for a click, permissions refused', async () => {
      const baseline = (await otherWindows()).map((w) => w.title);
      const page = await showHostile('print');
      await waitFor(async () => (await reports((r) => r.kind === 'print-loop' && r.loadId === page.loadId && r.calls >= 10))[0],
        { what: 'the print loop' });
      assert.deepEqual((await otherWindows()).map((w) => w.title), baseline, 'no print window or file chooser without a click');
      const permissions = await reports((r) => r.kind === 'permission' && r.loadId === page.loadId);
      assert.deepEqual(permissions.map((r) => `${r.what} ${r.answer}`).sort(), ['geolocation refused 1', 'notification denied']);

      await clickAt(...targetPoint());
      await waitFor(async () => {
        const found = (await otherWindows()).filter((w) => !baseline.includes(w.title));
        return found.length ? found : null;
      }, { what: 'the print window' });
      await sleep(2000); // the loop goes on calling print()
      const during = (await otherWindows()).filter((w) => !baseline.includes(w.title));
      await screenPixels([], path.join(artifacts, 'embed-hostile-print.png'));
      assert.equal(during.length, 1, `one print window: ${JSON.stringify(during)}`);
      // No window manager: focus the dialog before the key reaches it. The window found may be
      // gone by the time the key is sent (the dialog is still being built): send Escape to the
      // one up now until none is left.
      await waitFor(async () => {
        const open = (await otherWindows()).filter((w) => !baseline.includes(w.title));
        if (open.length === 0) return true;
        await xdotool('windowfocus', '--sync', open[0].id).catch(() => {});
        await xdotool('key', '--window', open[0].id, 'Escape').catch(() => {});
        return false;
      }, { intervalMs: 1000, what: 'the print window closed' });
      // Leave the loop behind; the program answers again.
      assert.deepEqual(await invoke(driver, 'content_embed_show', { path: '/content/new', rect }), { ok: true, value: null });
      await sleep(1500);
      assert.deepEqual((await otherWindows()).map((w) => w.title), baseline);
    });

    await test('sign-out leaves no cookie and no cached page in the child\'s profile; the handoff was never cached', async () => {
      // Signed in, after many pages: the code is in no file of the child's profile (WebKit
      // keeps a list of a page's subresources under the address it first asked for).
      const holding = [...filesUnder(profileData), ...filesUnder(profileCache)]
        .filter((file) => fs.readFileSync(file).includes('handoff-code-1'));
      assert.deepEqual(holding, [], 'the handoff code is written nowhere');
      // The launch page left a lasting cookie beside the web app's session cookie (memory only).
      assert.ok(cookieRows().length > 0, 'a cookie is in the store before');
      assert.deepEqual(await invoke(driver, 'auth_sign_out'), { ok: true, value: null });
      assert.deepEqual(cookieRows(), []);
      const left = filesUnder(profileCache).filter((file) => /\/Records\//.test(file));
      assert.deepEqual(left, [], 'no cache record left');
    });

    await test('a child whose web process dies is closed; the next show creates it through a new handoff', async () => {
      await script('POST', '/auth/v1/token?grant_type=refresh_token', 200, { access_token: 'access-2', refresh_token: 'refresh-2' });
      await script('POST', '/auth/web/authorize', 200, { handoffCode: 'handoff-code-2' }, { times: 1 });
      await script('POST', '/auth/web/authorize', 200, { handoffCode: 'handoff-code-3' }, { times: 1 });
      await script('POST', '/auth/web/authorize', 200, { handoffCode: 'handoff-code-4' }, { times: 1 });
      await storeRefreshToken('refresh-1');
      assert.deepEqual(await invoke(driver, 'auth_restore_session'), { ok: true, value: true });
      const authorized = await authorizeCount();
      assert.deepEqual(await invoke(driver, 'content_embed_show', { path: '/content/new', rect }), { ok: true, value: null });
      await waitFor(childShown, { what: 'the child' });
      // WebKit may keep a spare web process beside the one that draws the page: all of them go.
      const pids = await waitFor(() => {
        const found = childWebProcesses(webdriver);
        return found.length ? found : null;
      }, { what: "the child's web process" });
      for (const pid of pids) process.kill(pid, 'SIGKILL');
      await waitFor(async () => !(await childShown()), { what: 'the child closed' });
      await sleep(1500);
      assert.equal(await authorizeCount(), authorized + 1, 'nothing starts it again by itself');
      const since = await nextSeq();
      assert.deepEqual(await invoke(driver, 'content_embed_show', { path: null, rect }), { ok: true, value: null });
      assert.equal(await authorizeCount(), authorized + 2);
      await waitFor(async () => (await reports((r) => r.kind === 'load' && r.seq >= since && r.path === '/content/new')).length > 0,
        { what: 'the new page' });
      await waitFor(childShown, { what: 'the new child on screen' });
      const now = childWebProcesses(webdriver);
      assert.ok(now.length > 0 && now.every((pid) => !pids.includes(pid)), `new web processes ${now}, killed ${pids}`);
      await screenPixels([], path.join(artifacts, 'embed-hostile-recreated.png'));
    });

    await test('a redirect to a file: address leaves a child that the next show brings back', async () => {
      const page = await showHostile('crash');
      await waitFor(async () => (await control(webapp.url, 'GET', '/__control/state')).requests.includes('GET /__hostile/to-file'),
        { what: 'the redirect to a file: address' });
      await sleep(1000); // for the child to meet the redirect's answer
      assert.deepEqual(await invoke(driver, 'content_embed_show', { path: '/content/new', rect }), { ok: true, value: null });
      await waitFor(async () => (await reports((r) => r.kind === 'load' && r.path === '/content/new' && r.seq > page.seq)).length > 0,
        { what: 'a page of the web app' });
      await waitFor(childShown, { what: 'the child on screen' });
    });
  } finally {
    if (driver) await driver.quit().catch(() => {});
    await webdriver.stop();
    fs.writeFileSync(path.join(artifacts, 'embed-hostile-program.log'), webdriver.stderr());
    webapp.stop();
    proxy.stop();
    backend.stop();
  }
}

try {
  await main();
} catch (error) {
  fail('suite set-up', error);
}
process.exit(finish());
