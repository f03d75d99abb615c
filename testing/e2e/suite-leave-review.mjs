// Nothing of a review is thrown away without asking, in the real program on the stand-ins:
// leaving the review through the side bar asks (cancel keeps the review and its edit), the
// window's close asks, and a close confirmed during processing ends the program, after which
// the next start releases the reservation that was left. The window manager's close is sent
// as X11 does it (a WM_DELETE_WINDOW message). Screenshots: artifacts/e2e/leave-*.png.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { createCaseRunner, findProcess, openProgram, sleep, startDriver, waitFor } from './driver.mjs';
import {
  clickByName, findByName, makeKoreanPdf, openReadyProgram, screenshot, startStandins, typeAtEndOfReview, waitForText,
} from './standins.mjs';

const home = os.homedir();
const { test, fail, finish } = createCaseRunner();

const REVIEW_TITLE = '검수 중인 문서를 닫을까요?';
const PROCESSING_TITLE = '처리 중인 문서를 두고 나갈까요?';

// Sends the window manager's close to the program's window "Quorvantix".
const DELETE_WINDOW = `
import ctypes, sys
x11 = ctypes.cdll.LoadLibrary("libX11.so.6")
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XInternAtom.restype = ctypes.c_ulong
x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
class ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("l", ctypes.c_long * 5)]
class Event(ctypes.Union):
    _fields_ = [("xclient", ClientMessage), ("pad", ctypes.c_long * 24)]
x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.POINTER(Event)]
display = x11.XOpenDisplay(None)
window = int(sys.argv[1])
event = Event()
event.xclient.type = 33  # ClientMessage
event.xclient.window = window
event.xclient.message_type = x11.XInternAtom(display, b"WM_PROTOCOLS", 0)
event.xclient.format = 32
event.xclient.l[0] = x11.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
event.xclient.l[1] = 0  # CurrentTime
assert x11.XSendEvent(display, window, 0, 0, ctypes.byref(event)) != 0
x11.XFlush(display)
x11.XCloseDisplay(display)
`;

function closeWindow(pid) {
  const found = execFileSync('xdotool', ['search', '--onlyvisible', '--pid', String(pid), '--name', '^Quorvantix$'], {
    encoding: 'utf8',
    timeout: 15000,
  }).trim().split('\n').filter(Boolean);
  assert.equal(found.length, 1, `one window of the program: ${found.join(' ')}`);
  execFileSync('/usr/bin/python3', ['-c', DELETE_WINDOW, found[0]], { timeout: 15000 });
}

async function shot(driver, name) {
  console.log(`     screenshot: ${await screenshot(driver, name)}`);
}

const confirmation = (driver) =>
  driver.executeScript(
    `const dialog = document.querySelector('[role="alertdialog"]');
     if (!dialog) return null;
     const title = dialog.querySelector('h2');
     return { title: title ? title.textContent : '', buttons: [...dialog.querySelectorAll('button')].map((b) => b.textContent.trim()) };`,
  );

async function waitForConfirmation(driver, title) {
  return waitFor(async () => {
    const found = await confirmation(driver);
    return found && found.title === title ? found : null;
  }, { timeoutMs: 30000, what: `the confirmation "${title}"` });
}

async function answer(driver, label) {
  await clickByName(driver, '[role="alertdialog"] button', label, { timeoutMs: 15000 });
}

const editorText = (driver) =>
  driver.executeScript('const e = document.querySelector(".redaction-prose"); return e ? e.innerText : null;');

async function processToReview(driver) {
  await clickByName(driver, 'button', 'PDF 선택', { timeoutMs: 60000 });
  await clickByName(driver, 'button', '비식별화 진행', { timeoutMs: 120000 });
  await waitFor(() => findByName(driver, 'button', '내보내기'), { timeoutMs: 120000, what: 'the review stage' });
  await waitFor(() => driver.executeScript('return document.querySelectorAll(".redaction-chip__label").length > 0'), {
    timeoutMs: 60000,
    what: 'the chips in the editor',
  });
}

async function run(standins) {
  const pdf = makeKoreanPdf(path.join(home, 'Documents', '임대차 판결문.pdf'), '--pages', '2');
  const engineControl = path.join(home, 'engine-control.json');
  fs.writeFileSync(engineControl, '{}');
  const trace = path.join(home, 'ipc-trace.txt');
  const env = { QV_TEST_DIALOG_RESPONSE: pdf, QV_STANDIN_ENGINE_CONTROL: engineControl, QV_IPC_TRACE: trace };
  const session = await openReadyProgram(standins, { env });
  const { driver } = session;
  let exited = false;
  let reservation;
  try {
    const typed = ' 검수 메모: 원고 측 주장 확인';
    await test('leave: a side-bar item during review asks; "취소" keeps the review and its edit, "나가기" leaves', async () => {
      await processToReview(driver);
      await typeAtEndOfReview(driver, typed);
      await clickByName(driver, 'button', '콘텐츠 목록');
      const asked = await waitForConfirmation(driver, REVIEW_TITLE);
      assert.deepEqual(asked.buttons, ['취소', '나가기']);
      await shot(driver, 'leave-01-confirm-review');
      await answer(driver, '취소');
      await waitFor(async () => (await confirmation(driver)) === null, { what: 'the confirmation to close' });
      assert.ok((await editorText(driver)).includes(typed.trim()), 'the edit is still in the editor');
      assert.ok(await findByName(driver, 'button', '내보내기'), 'the review is still shown');

      await clickByName(driver, 'button', '콘텐츠 목록');
      await waitForConfirmation(driver, REVIEW_TITLE);
      await answer(driver, '나가기');
      await waitForText(driver, '콘텐츠 화면을 이 영역에 표시합니다.');
      assert.equal(await driver.executeScript('return document.querySelector(".redaction-prose")'), null);
    });

    await test('close: closing the window during review asks, and "취소" keeps the program and the review', async () => {
      await clickByName(driver, 'button', '문서 비식별화');
      await processToReview(driver);
      const pid = findProcess(session.binary);
      closeWindow(pid);
      const asked = await waitForConfirmation(driver, REVIEW_TITLE);
      assert.deepEqual(asked.buttons, ['취소', '종료하기']);
      await shot(driver, 'leave-02-confirm-close');
      await answer(driver, '취소');
      await waitFor(async () => (await confirmation(driver)) === null, { what: 'the confirmation to close' });
      // Past the shell's wait for an answer: the window stays.
      await sleep(6000);
      assert.ok(fs.existsSync(`/proc/${pid}`), 'the program still runs');
      assert.ok(await findByName(driver, 'button', '내보내기'), 'the review is still shown');
    });

    await test('close during processing: confirming ends the program with the reservation still open', async () => {
      await clickByName(driver, 'button', '다른 파일 선택');
      await waitForConfirmation(driver, REVIEW_TITLE);
      await answer(driver, '나가기');
      await waitForText(driver, 'PDF를 올려주세요');
      fs.writeFileSync(engineControl, JSON.stringify({ delay_s: 60 }));
      const before = (await standins.records()).reservations.length;
      await clickByName(driver, 'button', 'PDF 선택');
      await clickByName(driver, 'button', '비식별화 진행', { timeoutMs: 120000 });
      await waitFor(async () => (await standins.records()).reservations.length > before, { what: 'the reservation' });
      await waitForText(driver, '문서를 분석·비식별화하는 중…');
      reservation = (await standins.records()).reservations.at(-1);

      const pid = findProcess(session.binary);
      closeWindow(pid);
      const asked = await waitForConfirmation(driver, PROCESSING_TITLE);
      assert.deepEqual(asked.buttons, ['취소', '종료하기']);
      await shot(driver, 'leave-03-confirm-close-processing');
      // The program ends under the click: the driver may lose its answer.
      await answer(driver, '종료하기').catch(() => {});
      await waitFor(() => !fs.existsSync(`/proc/${pid}`), { timeoutMs: 30000, what: 'the program to end' });
      exited = true;
      const left = (await standins.records()).reservations.find((r) => r.reservationId === reservation.reservationId);
      assert.equal(left.status, 'reserved', 'nothing settled it before the end');
    });
  } finally {
    if (exited) await session.webDriver.stop();
    else await session.close();
  }
  fs.writeFileSync(engineControl, '{}');

  await test('next start: the reservation left by the close is released, and a close with nothing to lose needs no answer from the user', async () => {
    assert.ok(reservation, 'a reservation was left by the previous case');
    fs.rmSync(trace, { force: true });
    const webDriver = await startDriver({ ...process.env, ...env });
    let ended = false;
    try {
      const restarted = await openProgram(webDriver.url, session.binary);
      await waitFor(async () => {
        const found = (await standins.records()).reservations.find((r) => r.reservationId === reservation.reservationId);
        return found.status === 'released';
      }, { timeoutMs: 120000, what: 'the release by the recovery' });
      const release = (await standins.records()).events.find(
        (e) => e.kind === 'usage_release' && e.body.reservationId === reservation.reservationId,
      );
      assert.equal(release.body.reason, 'session_interrupted');
      await waitForText(restarted, 'PDF를 올려주세요', { timeoutMs: 120000 });
      await shot(restarted, 'leave-04-restarted');

      const pid = findProcess(session.binary);
      closeWindow(pid);
      await waitFor(() => !fs.existsSync(`/proc/${pid}`), { timeoutMs: 30000, what: 'the program to end' });
      ended = true;
      const calls = fs.readFileSync(trace, 'utf8').split('\n').map((line) => line.split(' ')[1]);
      assert.ok(calls.includes('window_close_respond'), 'the page answered the close itself');
    } finally {
      if (!ended) {
        const pid = findProcess(session.binary);
        if (pid) process.kill(pid, 'SIGTERM');
      }
      await webDriver.stop();
    }
  });
}

async function main() {
  const standins = await startStandins();
  try {
    await run(standins);
  } catch (error) {
    fail('leave-review session', error);
  } finally {
    await standins.stop();
  }
  return finish();
}

process.exitCode = await main();
