// The whole road of a document through the real program and the local stand-ins: browser
// sign-in, provisioning, a Korean PDF picked, previewed, processed and metered, reviewed,
// exported, archived and shown in the embedded web app, then sign-out; and its failure roads.
// Screenshots of every stage go to artifacts/e2e/road-*.png.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import {
  createCaseRunner, findProcess, invoke, openProgram, repoRoot, sleep, startDriver, waitFor,
} from './driver.mjs';
import {
  armToastAction, bodyText, buildProgram, clickByName, findByName, makeKoreanPdf, prepareDesktop, provisionStatus, screenshot,
  selectInEditor, startStandins, waitForText,
} from './standins.mjs';

const artifacts = path.join(process.env.QV_ARTIFACTS || path.join(repoRoot, 'artifacts'), 'e2e');
const home = os.homedir();
const { test, fail, finish } = createCaseRunner();
const figures = [];

// A picture of the whole virtual display: the embedded web app is a second web view that the
// WebDriver screenshot (of the main view only) does not show. Answers how many pixels have the
// web-app stand-in's page colour (its body background), which nothing of the program's own UI uses.
const webAppColour = (() => {
  const source = fs.readFileSync(path.join(repoRoot, 'testing/fake_webapp.py'), 'utf8');
  const hex = /body \{\{[^}]*background: #([0-9a-fA-F]{6})/.exec(source)[1];
  return [0, 2, 4].map((i) => Number.parseInt(hex.slice(i, i + 2), 16));
})();
const GRAB = `
import sys
from PIL import ImageGrab
image = ImageGrab.grab(xdisplay=None).convert("RGB")
image.save(sys.argv[1])
colour = tuple(int(part) for part in sys.argv[2].split(","))
print(sum(1 for pixel in image.getdata() if pixel == colour))
`;
function displayShot(name) {
  const file = path.join(artifacts, `${name}.png`);
  const count = Number(execFileSync('/usr/bin/python3', ['-c', GRAB, file, webAppColour.join(',')], { encoding: 'utf8' }).trim());
  console.log(`     display: ${file} (${count} pixels of the web app's colour #${webAppColour.map((c) => c.toString(16).padStart(2, '0')).join('')})`);
  return count;
}

// Takes pictures of the display until `wanted` holds for the count of the web app's pixels:
// the child web view is drawn (or taken away) some time after the page says so.
function waitForDisplay(name, wanted, what) {
  return waitFor(() => wanted(displayShot(name)), { intervalMs: 500, what });
}

const REVIEW_LEAVE_TITLE = '검수 중인 문서를 닫을까요?';
const answerConfirmation = (driver, label) => clickByName(driver, '[role="alertdialog"] button', label, { timeoutMs: 15000 });

async function shot(driver, name) {
  const file = await screenshot(driver, name);
  console.log(`     screenshot: ${file}`);
}

// Fresh data folders for one program run (the keyring of the suite's session is shared); the
// desktop's link handlers (prepareDesktop) are carried over.
function freshDataFolders(label) {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), `qv-road-${label}-`));
  const env = {};
  for (const [name, folder] of [['XDG_DATA_HOME', 'data'], ['XDG_CONFIG_HOME', 'config'], ['XDG_CACHE_HOME', 'cache'], ['XDG_STATE_HOME', 'state']]) {
    env[name] = path.join(root, folder);
    fs.mkdirSync(env[name], { recursive: true });
  }
  const dataHome = process.env.XDG_DATA_HOME || path.join(home, '.local/share');
  const configHome = process.env.XDG_CONFIG_HOME || path.join(home, '.config');
  fs.symlinkSync(path.join(dataHome, 'applications'), path.join(env.XDG_DATA_HOME, 'applications'));
  fs.copyFileSync(path.join(configHome, 'mimeapps.list'), path.join(env.XDG_CONFIG_HOME, 'mimeapps.list'));
  return env;
}

async function openSession(binary, env) {
  const webDriver = await startDriver({ ...process.env, ...env });
  try {
    const driver = await openProgram(webDriver.url, binary);
    return {
      driver,
      webDriver,
      async close() {
        await Promise.race([driver.quit().catch(() => {}), sleep(20000)]);
        await webDriver.stop();
      },
    };
  } catch (error) {
    await webDriver.stop();
    throw error;
  }
}

const editorText = (driver) =>
  driver.executeScript('const e = document.querySelector(".redaction-prose"); return e ? e.innerText : null;');
const chipTokens = (driver) =>
  driver.executeScript('return [...document.querySelectorAll(".redaction-chip__label")].map((b) => b.textContent.trim());');

const usageEvents = async (standins, kind) =>
  (await standins.records()).events.filter((e) => e.kind === `usage_${kind}` && !e.replayed);

// Waits for the start-up to settle and signs in through the browser when the program asks.
async function signedIn(driver, standins) {
  const where = await waitFor(async () => {
    if (await findByName(driver, 'button', '브라우저에서 로그인')) return 'sign-in';
    return (await bodyText(driver)).includes('문서 비식별화') ? 'in' : null;
  }, { what: 'the sign-in screen or the signed-in shell' });
  if (where === 'in') return;
  const exchanges = async () => (await standins.records()).events.filter((e) => e.kind === 'code_exchange' && e.ok).length;
  const before = await exchanges();
  await clickByName(driver, 'button', '브라우저에서 로그인');
  await waitFor(async () => (await exchanges()) > before, { what: 'the code exchange at the backend' });
}

async function waitForWorkbench(driver) {
  await waitFor(async () => (await chipTokens(driver)).length > 0, { timeoutMs: 120000, what: 'the workbench with chips' });
  await waitForText(driver, '개인식별정보 후보 목록');
}

// ---------------------------------------------------------------------------------------

async function road(standins, binary, desktop) {
  const roadPdf = makeKoreanPdf(path.join(home, 'Documents', '손해배상 판결문.pdf'), '--pages', '20');
  const exportPath = path.join(home, 'exports', '손해배상 판결문-비식별화.md');
  fs.mkdirSync(path.dirname(exportPath), { recursive: true });
  const hold = path.join(home, 'hold-browser');
  const env = {
    ...freshDataFolders('main'),
    QV_TEST_DIALOG_RESPONSE: roadPdf,
    QV_TEST_SAVE_DIALOG_RESPONSE: exportPath,
    QV_SCRIPTED_BROWSER_HOLD: hold,
  };
  const archiveBytes = standins.addresses.baseArchiveBytes;
  // Slow enough that the provisioning gate can be seen after the sign-in (about twelve seconds).
  const rate = Math.ceil(archiveBytes / 12);
  await standins.hostControl({ reset: 1, rate });

  const session = await openSession(binary, env);
  const { driver } = session;
  const phases = [];
  let watching = true;
  const watcher = (async () => {
    while (watching) {
      const status = await provisionStatus(driver).catch(() => null);
      const last = phases.at(-1);
      if (status && (!last || JSON.stringify({ ...last, at: undefined }) !== JSON.stringify({ ...status, at: undefined }))) {
        phases.push({ ...status, at: Date.now() });
      }
      await sleep(50);
    }
  })();
  try {
    await test('road: sign-in through the system browser and the deep link', async () => {
      await waitFor(() => findByName(driver, 'button', '브라우저에서 로그인'), { what: 'the sign-in button' });
      await shot(driver, 'road-01-sign-in');
      fs.writeFileSync(hold, '');
      await clickByName(driver, 'button', '브라우저에서 로그인');
      await waitForText(driver, '브라우저에서 로그인을 완료하세요');
      await shot(driver, 'road-02-waiting-for-browser');
      fs.rmSync(hold);
      await waitFor(
        async () => (await standins.records()).events.some((e) => e.kind === 'code_exchange' && e.ok),
        { what: 'the code exchange at the backend' },
      );
      // gio may return after the program has already taken the link.
      await waitFor(() => desktop.entries().some((entry) => entry.step === 'handed-to-desktop'), {
        what: 'the scripted browser to hand the link over',
      });
      const steps = desktop.entries().map((entry) => entry.step);
      assert.deepEqual(steps.slice(-3), ['opened', 'approved', 'handed-to-desktop']);
      assert.equal(desktop.entries().at(-1).code, 0, JSON.stringify(desktop.entries().at(-1)));
      const opened = new URL(desktop.entries().find((e) => e.step === 'opened').url);
      assert.equal(opened.origin + opened.pathname, `${standins.addresses.webAuthUrl}/desktop-auth`);
      assert.deepEqual([...opened.searchParams.keys()], ['state', 'code_challenge']);
    });

    await test('road: the base is provisioned from the stand-in host to "ready" with progress seen', async () => {
      await waitFor(() => phases.some((p) => p.phase === 'downloading' && p.downloaded > 0), {
        what: 'download progress',
      });
      // The gate over the document screen, while the download still runs.
      await waitFor(async () => (await bodyText(driver)).includes('처리 엔진') || (await provisionStatus(driver))?.phase === 'ready', {
        what: 'the provisioning gate',
      });
      await shot(driver, 'road-03-provisioning');
      await waitFor(() => phases.some((p) => p.phase === 'ready'), { timeoutMs: 120000, what: '"ready"' });
      // Polled every 50 ms: the short verifying and extracting phases of a small base may pass
      // unseen, but what is seen comes in the provisioning's order.
      const order = ['idle', 'downloading', 'verifying', 'extracting', 'ready'];
      const seen = phases.map((p) => p.phase);
      assert.ok(seen.every((phase, i) => i === 0 || order.indexOf(phase) >= order.indexOf(seen[i - 1])), seen.join(' '));
      const partway = phases.find((p) => p.phase === 'downloading' && p.downloaded > 0 && p.downloaded < archiveBytes);
      assert.ok(partway, `a count between 0 and the total: ${JSON.stringify(phases)}`);
      assert.equal(partway.total, archiveBytes);
      const fetched = (await standins.hostRequests()).map((r) => path.basename(r.path));
      const version = standins.addresses.baseVersion;
      for (const name of [`sidecar-base-${version}.tar.gz`, `sidecar-base-${version}.tar.gz.minisig`]) {
        assert.ok(fetched.includes(name), fetched.join(' '));
      }
      await waitFor(async () => (await invoke(driver, 'check_sidecar_health', {})).ok, { what: 'the engine to answer' });
    });
    watching = false;
    await watcher;
    await standins.hostControl({ reset: 1 });

    await test('road: a Korean PDF is picked through the dialog and its preview is drawn', async () => {
      await clickByName(driver, 'button', 'PDF 선택', { timeoutMs: 60000 });
      await waitFor(() => findByName(driver, 'button', '비식별화 진행'), { what: 'the "비식별화 진행" button' });
      await waitForText(driver, '손해배상 판결문.pdf');
      await waitFor(
        () => driver.executeScript(
          `return [...document.querySelectorAll('canvas')].some((c) => c.width > 100 && c.height > 100) &&
                  !document.body.innerText.includes('페이지를 그리는 중…');`),
        { timeoutMs: 60000, what: 'a drawn page' },
      );
      await waitForText(driver, '20페이지');
      await shot(driver, 'road-04-preview');
    });

    let reservation;
    await test('road: processing reserves and confirms usage, and the workbench shows chips and candidates', async () => {
      const reservesBefore = (await usageEvents(standins, 'reserve')).length;
      const startedAt = Date.now();
      await clickByName(driver, 'button', '비식별화 진행');
      await shot(driver, 'road-05-processing');
      await waitForWorkbench(driver);
      figures.push(`"비식별화 진행" to the workbench, 20-page PDF: ${Date.now() - startedAt} ms`);
      await shot(driver, 'road-06-workbench');
      const reserves = (await usageEvents(standins, 'reserve')).slice(reservesBefore);
      assert.equal(reserves.length, 1);
      assert.equal(reserves[0].body.pageCount, 20);
      assert.equal(reserves[0].body.pdfType, 'text_pdf');
      const records = await standins.records();
      reservation = records.reservations.at(-1);
      await waitFor(async () => (await standins.records()).reservations.at(-1).status === 'confirmed', {
        what: 'the confirmation',
      });
      const confirm = (await usageEvents(standins, 'confirm')).at(-1);
      assert.equal(confirm.body.reservationId, reservation.reservationId);
      assert.notEqual(confirm.body.requestId, reserves[0].body.requestId);
      const tokens = await chipTokens(driver);
      for (const token of ['«성명_1»', '«성명_2»', '«주민등록번호_1»', '«전화번호_1»', '«이메일주소_1»', '«계좌번호_1»']) {
        assert.ok(tokens.includes(token), `${token} in ${tokens.join(' ')}`);
      }
      const text = await editorText(driver);
      for (const original of ['김민준', '이서연', '850101-1234567', 'seoyeon.lee@example.com']) {
        assert.ok(!text.includes(original), `${original} must be replaced`);
      }
      const page = await bodyText(driver);
      for (const group of ['인명', '연락처']) assert.ok(page.includes(group), `the group ${group}`);
    });

    await test('road: a name is redacted by hand and one token is deanonymised', async () => {
      assert.ok((await editorText(driver)).includes('최우진'));
      assert.ok(await selectInEditor(driver, '최우진'), 'the judge\'s name is in the editor');
      await clickByName(driver, 'button', '성명', { timeoutMs: 15000 });
      await waitFor(async () => !(await editorText(driver)).includes('최우진'), { what: 'the manual redaction' });
      await shot(driver, 'road-07-manual-redaction');
      await clickByName(driver, 'button', '«전화번호_2» 비식별화 해제');
      await waitFor(async () => (await editorText(driver)).includes('02-3456-7890'), { what: 'the deanonymisation' });
      assert.ok(!(await chipTokens(driver)).includes('«전화번호_2»'));
      await shot(driver, 'road-08-deanonymised');
    });

    await test('road: the export file holds the tokens and none of the replaced originals', async () => {
      fs.rmSync(exportPath, { force: true });
      await clickByName(driver, 'button', '내보내기');
      await clickByName(driver, '[role="menuitem"], button', '.md 파일로 저장', { timeoutMs: 15000 });
      await waitFor(() => fs.existsSync(exportPath) && fs.statSync(exportPath).size > 0, { what: 'the export file' });
      await waitForText(driver, '비식별화 문서를 저장했습니다.');
      await shot(driver, 'road-09-exported');
      const markdown = fs.readFileSync(exportPath, 'utf8');
      for (const token of ['«성명_1»', '«주민등록번호_1»', '«이메일주소_1»', '«계좌번호_1»']) assert.ok(markdown.includes(token), token);
      for (const original of ['김민준', '이서연', '박지훈', '최우진', '850101-1234567', '010-2345-6789', 'seoyeon.lee@example.com', '123-456-789012']) {
        assert.ok(!markdown.includes(original), `${original} must not be exported`);
      }
      assert.ok(markdown.includes('02-3456-7890'), 'the deanonymised number is back as text');
    });

    let resultId;
    await test('road: archiving promotes the result once (201) with the reviewed Markdown', async () => {
      await clickByName(driver, 'button', '보관');
      await waitForText(driver, '보관함에 저장');
      await shot(driver, 'road-10-promotion-form');
      // The export's toast sits over the form's footer until it goes.
      await waitFor(async () => !(await bodyText(driver)).includes('비식별화 문서를 저장했습니다.'), {
        timeoutMs: 30000, what: 'the export toast to go',
      });
      // The toast's "비식별 문서에서 보기" is the only way to the archived result, and the toast
      // goes by itself: its action is taken as soon as it shows, and the review asks first.
      const toastAction = await armToastAction(driver, '비식별 문서에서 보기');
      await clickByName(driver, 'button', '보관하기');
      assert.match(await toastAction.taken(), /비식별 문서에 저장했어요\./);
      await waitForText(driver, REVIEW_LEAVE_TITLE);
      await shot(driver, 'road-11-archived');
      const promotions = (await standins.records()).events.filter((e) => e.kind === 'promotion');
      assert.equal(promotions.length, 1);
      assert.equal(promotions[0].status, 201);
      assert.equal(promotions[0].body.documentId, reservation.documentId);
      assert.ok(!promotions[0].body.markdown.includes('최우진'));
      resultId = (await standins.records()).results.at(-1).id;
      await waitFor(() => findByName(driver, 'button', '보관됨'), { what: '"보관됨"' });
    });

    await test('road: the embedded web app opens at "/archive/" and the result\'s id', async () => {
      // The archive toast's action was taken by the case before; the web app takes the place
      // of the review, which asked first.
      await answerConfirmation(driver, '나가기');
      await waitFor(
        async () => (await standins.records()).events.some((e) => e.kind === 'handoff_redeemed'),
        { what: 'the web app to redeem its handoff code' },
      );
      const shown = await waitFor(async () => {
        const state = await standins.webappState();
        return state.reports.find((r) => ['load', 'navigate'].includes(r.kind) && r.path === `/archive/${resultId}`);
      }, { what: `the web app at /archive/${resultId}` });
      assert.equal(shown.bridge ?? 'undefined', 'undefined', 'the web app has no way into the program');
      await waitForDisplay('road-12-embed-display', (count) => count > 10000, 'the web app on the screen');
      await shot(driver, 'road-12-embed-main-view');
    });

    await test('road: sign-out closes the embedded web app and returns to the sign-in screen', async () => {
      // Sign-out asks first only while a review is open: that is, when the case before failed.
      const reviewOpen = await driver.executeScript('return document.querySelector(".redaction-prose") !== null');
      await clickByName(driver, 'button', '조직 전환 및 계정 메뉴');
      await clickByName(driver, '[role="menuitem"], button, [role="button"], li', '로그아웃', { timeoutMs: 15000 });
      if (reviewOpen) {
        await waitForText(driver, REVIEW_LEAVE_TITLE);
        await answerConfirmation(driver, '나가기');
      }
      await waitFor(() => findByName(driver, 'button', '브라우저에서 로그인'), { what: 'the sign-in screen' });
      await waitForDisplay('road-13-signed-out-display', (count) => count === 0, 'no web-app page left on the screen');
      await shot(driver, 'road-13-signed-out');
    });
  } finally {
    watching = false;
    await watcher;
    await session.close();
  }
}

// ---------------------------------------------------------------------------------------

async function failureRoads(standins, binary) {
  const scannedPdf = makeKoreanPdf(path.join(home, 'Documents', '스캔본.pdf'), '--scanned');
  const textPdf = makeKoreanPdf(path.join(home, 'Documents', '짧은 판결문.pdf'), '--pages', '2');
  const engineControl = path.join(home, 'engine-control.json');
  fs.writeFileSync(engineControl, '{}');

  // The road to the prepared PDF, in a program that restores the session from the keyring.
  async function prepared(driver, name) {
    await signedIn(driver, standins);
    await waitFor(async () => (await provisionStatus(driver))?.phase === 'ready', { timeoutMs: 120000, what: '"ready"' });
    await clickByName(driver, 'button', 'PDF 선택', { timeoutMs: 60000 });
    await waitForText(driver, name);
    await waitFor(() => findByName(driver, 'button', '비식별화 진행'), { what: '"비식별화 진행"' });
    await waitFor(() => driver.executeScript('return !document.body.innerText.includes("페이지 수 확인 중");'), {
      what: 'the page count',
    });
  }

  const main = freshDataFolders('failures');
  {
    const launchedAt = Date.now();
    const session = await openSession(binary, { ...main, QV_TEST_DIALOG_RESPONSE: scannedPdf, QV_STANDIN_ENGINE_CONTROL: engineControl });
    const { driver } = session;
    try {
      await waitFor(async () => (await provisionStatus(driver))?.phase === 'ready', {
        timeoutMs: 120000, intervalMs: 20, what: '"ready"',
      });
      figures.push(`launch to "ready" with fresh data folders, stand-in base (${standins.addresses.baseArchiveBytes} bytes) at full speed: ${Date.now() - launchedAt} ms`);
      await test('failure road: the engine answers "ok" false: error card, release "local_processing_failed"', async () => {
        await prepared(driver, '스캔본.pdf');
        await clickByName(driver, 'button', '비식별화 진행');
        await waitForText(driver, '처리가 중단되었습니다');
        await waitForText(driver, '텍스트 레이어가 없는 PDF입니다.');
        await shot(driver, 'road-f1-engine-refused');
        const reservation = (await standins.records()).reservations.at(-1);
        await waitFor(async () => (await standins.records()).reservations.at(-1).status === 'released', { what: 'the release' });
        const release = (await usageEvents(standins, 'release')).at(-1);
        assert.equal(release.body.reservationId, reservation.reservationId);
        assert.equal(release.body.reason, 'local_processing_failed');
      });

      await test('failure road: offline at the start: the "offline" block, nothing reserved', async () => {
        await clickByName(driver, 'button', '다른 파일 선택');
        await standins.control({ offline: true });
        const reservationsBefore = (await standins.records()).reservations.length;
        try {
          await prepared(driver, '스캔본.pdf');
          await clickByName(driver, 'button', '비식별화 진행');
          await waitForText(driver, '오프라인 상태예요');
          await shot(driver, 'road-f2-offline');
          assert.equal((await standins.records()).reservations.length, reservationsBefore);
        } finally {
          await standins.control({ offline: false });
        }
        await waitFor(() => findByName(driver, 'button', '다시 시도'), { what: '"다시 시도"' });
      });
    } finally {
      await session.close();
    }
  }

  await test('failure road: the program killed during processing; the next start releases "session_interrupted"', async () => {
    const env = { ...main, QV_TEST_DIALOG_RESPONSE: textPdf, QV_STANDIN_ENGINE_CONTROL: engineControl };
    fs.writeFileSync(engineControl, JSON.stringify({ delay_s: 60 }));
    let session = await openSession(binary, env);
    let reservation;
    try {
      await prepared(session.driver, '짧은 판결문.pdf');
      const before = (await standins.records()).reservations.length;
      await clickByName(session.driver, 'button', '비식별화 진행');
      await waitFor(async () => (await standins.records()).reservations.length > before, { what: 'the reservation' });
      await waitForText(session.driver, '문서를 분석·비식별화하는 중…');
      await shot(session.driver, 'road-f3-processing-before-kill');
      reservation = (await standins.records()).reservations.at(-1);
      const pid = findProcess(binary);
      assert.ok(pid, 'the program is running');
      process.kill(pid, 'SIGKILL');
      await waitFor(() => !fs.existsSync(`/proc/${pid}`), { what: 'the program to end' });
    } finally {
      await session.webDriver.stop();
    }
    fs.writeFileSync(engineControl, '{}');
    assert.equal(reservation.status, 'reserved');
    session = await openSession(binary, env);
    try {
      await waitFor(async () => {
        const found = (await standins.records()).reservations.find((r) => r.reservationId === reservation.reservationId);
        return found.status === 'released';
      }, { what: 'the release by the recovery' });
      const release = (await usageEvents(standins, 'release')).find((e) => e.body.reservationId === reservation.reservationId);
      assert.equal(release.body.reason, 'session_interrupted');
      await shot(session.driver, 'road-f3-restarted');
    } finally {
      await session.close();
    }
  });

  await test('failure road: a download cut halfway is resumed with a range request', async () => {
    const archiveBytes = standins.addresses.baseArchiveBytes;
    await standins.hostControl({ reset: 1, cut_after: Math.floor(archiveBytes / 2) });
    await fetch(`${standins.addresses.downloadHostUrl}/_requests?clear=1`);
    const session = await openSession(binary, { ...freshDataFolders('cut'), QV_TEST_DIALOG_RESPONSE: textPdf });
    const { driver } = session;
    try {
      await signedIn(driver, standins);
      await waitFor(async () => (await provisionStatus(driver))?.phase === 'failed', { timeoutMs: 120000, what: '"failed"' });
      const failed = await provisionStatus(driver);
      assert.equal(failed.code, 'BASE_DOWNLOAD_FAILED');
      assert.equal(failed.retryable, true);
      await waitForText(driver, '처리 엔진을 내려받지 못했습니다');
      await shot(driver, 'road-f4-download-cut');
      await standins.hostControl({ reset: 1 });
      await clickByName(driver, 'button', '다시 시도');
      await waitFor(async () => (await provisionStatus(driver))?.phase === 'ready', { timeoutMs: 120000, what: '"ready"' });
      const archiveGets = (await standins.hostRequests()).filter((r) => r.path.endsWith('.tar.gz'));
      assert.equal(archiveGets.length, 2, JSON.stringify(archiveGets));
      assert.equal(archiveGets[0].range, null);
      assert.equal(archiveGets[1].range, `bytes=${Math.floor(archiveBytes / 2)}-`);
      assert.ok(archiveGets[1].if_range, 'If-Range carries the saved tag');
      await waitFor(() => findByName(driver, 'button', 'PDF 선택'), { what: 'the document screen' });
      await shot(driver, 'road-f4-resumed');
    } finally {
      await session.close();
    }
  });
}

async function main() {
  fs.mkdirSync(artifacts, { recursive: true });
  const standins = await startStandins();
  try {
    const binary = buildProgram();
    const desktop = prepareDesktop(binary);
    await standins.control({ role: 'member' });
    try {
      await road(standins, binary, desktop);
    } catch (error) {
      fail('road session', error);
    }
    try {
      await failureRoads(standins, binary);
    } catch (error) {
      fail('failure roads', error);
    }
  } finally {
    await standins.stop();
  }
  for (const figure of figures) console.log(`figure: ${figure}`);
  return finish();
}

process.exitCode = await main();
