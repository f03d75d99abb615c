// The web app inside the main window, end to end: the real program signed in against the fake
// backend, the fake web app in the child web view "web-content". The child is remote content
// that WebDriver cannot see, so the suite looks at it the way a user would: pixels on the
// screen, real clicks and keys (xdotool), and what the fake web app's pages report.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { By } from 'selenium-webdriver';
import { createCaseRunner, invoke, openProgram, repoRoot, sleep, startDriver, waitFor } from './driver.mjs';
import {
  backendScripter, clickAt, control, installFakeOpener, isAppColour, placeholderRect, screenPixels,
  scriptSignedInOwner, startStandIn, storeRefreshToken, windowOrigin, xdotool,
} from './embed-support.mjs';

const artifacts = path.join(process.env.QV_ARTIFACTS || path.join(repoRoot, 'artifacts'), 'e2e');
const { test, fail, finish } = createCaseRunner();

async function main() {
  fs.mkdirSync(artifacts, { recursive: true });
  const backend = await startStandIn('fake_backend.py');
  const webapp = await startStandIn('fake_webapp.py', ['--backend', backend.url]);
  const script = backendScripter(backend.url);
  const backendRequests = () => control(backend.url, 'GET', '/__control/requests');
  const authorizeRequests = async () => (await backendRequests()).filter((r) => r.path === '/auth/web/authorize');
  const appState = () => control(webapp.url, 'GET', '/__control/state');
  const reports = async (kind) => (await appState()).reports.filter((r) => !kind || r.kind === kind);
  const header = (request, name) => request.headers.find(([key]) => key.toLowerCase() === name)?.[1];

  const openedUrls = installFakeOpener();
  await scriptSignedInOwner(script);
  await script('POST', '/auth/web/authorize', 200, { handoffCode: 'code-1' }, { times: 1 });
  await script('POST', '/__standin/handoff/redeem', 200, {}, { times: 1 });
  await storeRefreshToken('refresh-0');

  const pdfPath = path.join(os.homedir(), 'private', 'case.pdf');
  fs.mkdirSync(path.dirname(pdfPath), { recursive: true });
  fs.writeFileSync(pdfPath, '%PDF-1.4\n%%EOF\n');
  const assetUrl = `qv-asset://localhost/${encodeURIComponent(pdfPath)}`;

  const env = {
    ...process.env,
    SUPABASE_URL: backend.url, SUPABASE_ANON_KEY: 'anon-key', BACKEND_URL: backend.url, WEB_APP_URL: webapp.url,
  };
  const webdriver = await startDriver(env);
  let driver;
  try {
    driver = await openProgram(webdriver.url);
    const origin = await windowOrigin();
    let rect;
    let firstLoad;
    const screen = (x, y) => [origin.x + x, origin.y + y];
    const childPoint = (dx, dy) => screen(rect.x + dx, rect.y + dy);

    await test('the content view shows the web app in place: one authorize request, /handoff, then the page', async () => {
      const item = await waitFor(async () => {
        const found = await driver.findElements(By.xpath("//*[normalize-space(text())='콘텐츠 작성']"));
        return found[0];
      }, { what: 'the side bar item' });
      // The UI on screen first: its side bar is drawn.
      await waitFor(async () => {
        const grid = [];
        for (let x = 10; x < 250; x += 3) for (let y = 20; y < 320; y += 3) grid.push(screen(x, y));
        return (await screenPixels(grid)).some((pixel) => pixel.some((value) => value < 160));
      }, { timeoutMs: 60000, intervalMs: 500, what: 'the UI on screen' });
      await screenPixels([[1, 1]], path.join(artifacts, 'embed-before-show.png'));
      await item.click();
      firstLoad = await waitFor(async () => (await reports('load'))[0], { what: 'the web app page' });
      assert.equal(firstLoad.path, '/content/new');
      const authorize = await authorizeRequests();
      assert.equal(authorize.length, 1);
      assert.equal(header(authorize[0], 'authorization'), 'Bearer access-1');
      assert.equal(authorize[0].body, '{}');
      assert.deepEqual((await appState()).redeemed, ['code-1']);
      // Nothing of the program inside: no bridge object, no message handlers.
      assert.equal(firstLoad.bridge, 'undefined');
      assert.equal(firstLoad.webkit, 'undefined');

      rect = await placeholderRect(driver);
      const [viewportWidth, viewportHeight] = await driver.executeScript('return [window.innerWidth, window.innerHeight]');
      assert.ok(rect && rect.width > 300, `placeholder ${JSON.stringify(rect)}`);
      const [inside, farCorner, sidebar] = await waitFor(async () => {
        const pixels = await screenPixels([childPoint(rect.width / 2, 100), childPoint(Math.min(rect.width, viewportWidth - rect.x) - 5, Math.min(rect.height, viewportHeight - rect.y) - 5),
          screen(Math.max(rect.x - 20, 2), 300)], path.join(artifacts, 'embed-content-view.png'));
        return isAppColour(pixels[0]) ? pixels : null;
      }, { what: 'the child web view over the placeholder' });
      assert.ok(isAppColour(inside) && isAppColour(farCorner), `child pixels ${inside} ${farCorner}`);
      assert.ok(!isAppColour(sidebar), 'the side bar stays uncovered');
    });

    await test('another web-app item moves the page in place, without a reload', async () => {
      const loadsBefore = (await appState()).loads;
      await (await driver.findElement(By.xpath("//*[normalize-space(text())='콘텐츠 목록']"))).click();
      const moved = await waitFor(async () => (await reports('navigate')).find((r) => r.path === '/content'),
        { what: 'the in-place navigation' });
      assert.equal(moved.loadId, firstLoad.loadId);
      assert.equal((await appState()).loads, loadsBefore);
      assert.equal((await authorizeRequests()).length, 1, 'a later show asks for no code');
    });

    await test('set-bounds moves and resizes the child', async () => {
      const moved = { x: rect.x + 200, y: rect.y + 150, width: 400, height: 300 };
      assert.deepEqual(await invoke(driver, 'content_embed_set_bounds', { rect: moved }), { ok: true, value: null });
      const [oldSpot, newSpot, outside] = await waitFor(async () => {
        const pixels = await screenPixels([childPoint(50, 50), screen(moved.x + 200, moved.y + 150),
          screen(moved.x + 410, moved.y + 150)], path.join(artifacts, 'embed-set-bounds.png'));
        // The old place may be uncovered a frame before the new one is painted.
        return !isAppColour(pixels[0]) && isAppColour(pixels[1]) ? pixels : null;
      }, { what: 'the child at its new place' });
      assert.ok(isAppColour(newSpot), `moved child ${newSpot}`);
      assert.ok(!isAppColour(oldSpot) && !isAppColour(outside));
      assert.deepEqual(await invoke(driver, 'content_embed_set_bounds', { rect: [rect.x, rect.y, rect.width, rect.height] }),
        { ok: true, value: null });
      await waitFor(async () => isAppColour((await screenPixels([childPoint(50, 50)]))[0]), { what: 'the child back' });
    });

    await test('hiding keeps the form input and the page', async () => {
      await clickAt(...childPoint(16 + 100, 200 + 16));
      await xdotool('type', '--delay', '30', 'keep me 123');
      await waitFor(async () => (await reports('input')).some((r) => r.note === 'keep me 123'), { what: 'typed text' });
      assert.deepEqual(await invoke(driver, 'content_embed_hide'), { ok: true, value: null });
      await waitFor(async () => !isAppColour((await screenPixels([childPoint(50, 50)]))[0]), { what: 'the child hidden' });
      const shown = await invoke(driver, 'content_embed_show', { path: '/profile', rect });
      assert.deepEqual(shown, { ok: true, value: null });
      const back = await waitFor(async () => (await reports('navigate')).find((r) => r.path === '/profile'),
        { what: 'the page after show' });
      assert.equal(back.note, 'keep me 123');
      assert.equal(back.loadId, firstLoad.loadId);
      assert.ok(isAppColour((await screenPixels([childPoint(50, 50)]))[0]));
    });

    const linkPoint = (index) => childPoint(16 + index * 230 + 110, 260 + 20);

    await test('a link to another site goes to the system browser and the child stays', async () => {
      const loads = (await appState()).loads;
      await clickAt(...linkPoint(0));
      await waitFor(async () => openedUrls().includes('http://external.invalid/docs?from=webapp'), { what: 'the opener' });
      await sleep(500);
      assert.equal((await appState()).loads, loads);
      assert.ok(isAppColour((await screenPixels([childPoint(50, 50)]))[0]), 'the child is still shown');
    });

    await test('a mailto link opens nothing', async () => {
      const before = openedUrls().length;
      const loads = (await appState()).loads;
      await clickAt(...linkPoint(1));
      await sleep(1500);
      assert.deepEqual(openedUrls().slice(before), []);
      assert.equal((await appState()).loads, loads);
    });

    await test('the child reaches neither the bridge nor the program schemes; its own site with the port written out stays inside', async () => {
      // The same URL works for the main view: the refusal is about who asks.
      const fromMain = await driver.executeAsyncScript(
        'const done = arguments[1]; fetch(arguments[0]).then((r) => done(r.status), (e) => done(String(e)));', assetUrl);
      assert.equal(fromMain, 200);
      await control(webapp.url, 'POST', '/__control/probe', { urls: [assetUrl, 'qv-app://localhost/index.html'] });
      const before = openedUrls().length;
      const loads = (await appState()).loads;
      await clickAt(...linkPoint(2));
      const loaded = await waitFor(async () => (await reports('load')).find((r) => r.loadId > loads), { what: 'the link' });
      assert.equal(loaded.path, '/profile');
      assert.deepEqual(openedUrls().slice(before), []);
      const probes = await waitFor(async () => {
        const found = (await reports('probe')).filter((r) => r.loadId === loaded.loadId);
        return found.length === 3 ? found : null;
      }, { what: 'the probes' });
      for (const probe of probes) {
        assert.ok(!probe.outcome.startsWith('ok'), `${probe.url}: ${probe.outcome}`);
      }
      assert.equal(probes.find((p) => p.url === 'bridge').outcome, 'absent');
      await control(webapp.url, 'POST', '/__control/probe', { urls: [] });
    });

    await test('sign-out closes the child; signed out, show answers NOT_AUTHENTICATED without a request', async () => {
      assert.deepEqual(await invoke(driver, 'auth_sign_out'), { ok: true, value: null });
      await waitFor(async () => !isAppColour((await screenPixels([childPoint(50, 50)]))[0]), { what: 'the child closed' });
      const count = (await authorizeRequests()).length;
      const reply = await invoke(driver, 'content_embed_show', { path: '/archive', rect });
      assert.equal(reply.ok, false);
      assert.equal(reply.error.code, 'NOT_AUTHENTICATED');
      assert.equal((await authorizeRequests()).length, count);
      assert.deepEqual(await invoke(driver, 'content_embed_set_bounds', { rect }), { ok: true, value: null });
      assert.deepEqual(await invoke(driver, 'content_embed_hide'), { ok: true, value: null });
    });

    await test('after a new sign-in the next show asks for a new code and starts a new web session', async () => {
      await script('POST', '/auth/v1/token?grant_type=refresh_token', 200, { access_token: 'access-2', refresh_token: 'refresh-2' });
      await script('POST', '/auth/web/authorize', 200, { handoffCode: 'code-2' }, { times: 1 });
      await script('POST', '/__standin/handoff/redeem', 200, {}, { times: 1 });
      await storeRefreshToken('refresh-1');
      assert.deepEqual(await invoke(driver, 'auth_restore_session'), { ok: true, value: true });
      const loads = (await appState()).loads;
      assert.deepEqual(await invoke(driver, 'content_embed_show', { path: '/archive', rect }), { ok: true, value: null });
      const authorize = await authorizeRequests();
      assert.equal(authorize.length, 2);
      assert.equal(header(authorize[1], 'authorization'), 'Bearer access-2');
      const loaded = await waitFor(async () => (await reports('load')).find((r) => r.loadId > loads), { what: 'the new page' });
      assert.equal(loaded.path, '/archive');
      assert.notEqual(loaded.session, firstLoad.session);
      assert.deepEqual((await appState()).redeemed, ['code-1', 'code-2']);
      await waitFor(async () => isAppColour((await screenPixels([childPoint(50, 50)]))[0]), { what: 'the new child' });
      await screenPixels([], path.join(artifacts, 'embed-after-resignin.png'));
    });

    // A user without an organisation: the onboarding screen lays the web app over its upper
    // part and keeps its own sign-out bar; the child follows the window's size.
    await driver.quit();
    driver = undefined;
    await script('GET', '/me/state', 200, { user: { id: 'u2', email: 'new@example.com', displayName: null }, organization: null });
    await script('POST', '/auth/web/authorize', 200, { handoffCode: 'code-3' }, { times: 1 });
    await script('POST', '/__standin/handoff/redeem', 200, {}, { times: 1 });
    await storeRefreshToken('refresh-2');
    const loadsBefore = (await appState()).loads;
    driver = await openProgram(webdriver.url);

    await test('onboarding shows the web app at /onboarding above its sign-out bar', async () => {
      const loaded = await waitFor(async () => (await reports('load')).find((r) => r.loadId > loadsBefore),
        { what: 'the onboarding page' });
      assert.equal(loaded.path, '/onboarding');
      assert.deepEqual((await appState()).redeemed.at(-1), 'code-3');
      rect = await placeholderRect(driver, '작업공간 설정 화면을 이 영역에 표시합니다.', 0.7);
      const bar = await driver.executeScript(`
        const button = [...document.querySelectorAll('button')].find((b) => b.textContent.includes('다른 계정으로 로그인'));
        const r = button.getBoundingClientRect();
        return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) };`);
      assert.ok(bar.y > rect.y + rect.height, 'the bar lies below the web app');
      await waitFor(async () => isAppColour((await screenPixels([childPoint(rect.width / 2, rect.height - 5)]))[0]),
        { what: 'the child over the onboarding area' });
      const [barPixel] = await screenPixels([screen(bar.x, bar.y)], path.join(artifacts, 'embed-onboarding.png'));
      assert.ok(!isAppColour(barPixel), 'the sign-out bar stays uncovered');
    });

    await test('the child follows its placeholder when the window is resized', async () => {
      const id = (await xdotool('search', '--name', '^Quorvantix$')).trim().split('\n');
      for (const window of id) await xdotool('windowsize', window, '1500', '950').catch(() => {});
      const grown = await waitFor(async () => {
        const next = await placeholderRect(driver, '작업공간 설정 화면을 이 영역에 표시합니다.', 0.7);
        return next && next.width > rect.width ? next : null;
      }, { what: 'a wider placeholder' });
      rect = grown;
      await waitFor(async () => {
        const [corner] = await screenPixels([childPoint(rect.width - 5, rect.height - 5)]);
        return isAppColour(corner);
      }, { what: 'the child at the new size' });
      await screenPixels([], path.join(artifacts, 'embed-onboarding-resized.png'));
    });
  } finally {
    if (driver) await driver.quit().catch(() => {});
    await webdriver.stop();
    // The program's own lines (a crash of the child's web process among them).
    fs.writeFileSync(path.join(artifacts, 'embed-program.log'), webdriver.stderr());
    webapp.stop();
    backend.stop();
  }
}

try {
  await main();
} catch (error) {
  fail('suite set-up', error);
}
process.exit(finish());
