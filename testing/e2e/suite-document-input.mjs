// Files the document screen must survive in the real program on the stand-ins: a damaged PDF,
// an empty file, a text file named .pdf, a PDF outside the home folder, names with spaces,
// quotes and Korean, and a path of about 4,000 bytes. Each is chosen the way a drop reaches
// the page (the shell's drop event), must show either its drawn first page or the viewer's
// failure text with processing still offered, and never a blank screen. A PDF the preview
// cannot show is still processed and metered. Screenshots: artifacts/e2e/document-input-*.png.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { createCaseRunner, repoRoot, waitFor } from './driver.mjs';
import {
  bodyText, clickByName, findByName, makeKoreanPdf, openReadyProgram, screenshot, startStandins, waitForText,
} from './standins.mjs';

const home = os.homedir();
const { test, fail, finish } = createCaseRunner();

function makePdf(file, pages = 2) {
  return makeKoreanPdf(file, '--pages', String(pages));
}

// A folder chain under HOME that makes the file's path about 4,000 bytes long (Korean names, 3 bytes a letter).
function longPath(name) {
  let folder = path.join(home, 'long');
  while (Buffer.byteLength(path.join(folder, name)) < 3900) folder = path.join(folder, '사건기록보관함'.repeat(10).slice(0, 60));
  return path.join(folder, name);
}

// Chooses a file as a native drop does: the shell's drop event with the path.
async function drop(driver, file) {
  await waitFor(() => findByName(driver, 'button', 'PDF 선택'), { what: 'the upload stage' });
  await driver.executeScript(`window.__QV_IPC__.__dispatch('qv://drag-drop', { paths: [arguments[0]], position: { x: 10, y: 10 } });`, file);
}

// Page 1 drawn, or the failure text; either way the screen and "비식별화 진행" are there.
async function previewOutcome(driver) {
  const outcome = await waitFor(
    () =>
      driver.executeScript(`
        if (document.querySelector('.pdf-page-wrapper[data-page-number="1"][data-page-drawn]')) return 'drawn';
        if (document.body.innerText.includes('원문 PDF를 불러오지 못했습니다.')) return 'failed';
        return null;`),
    { timeoutMs: 60000, what: 'page 1 or the failure text' },
  );
  const text = await bodyText(driver);
  assert.ok(text.includes('문서 비식별화'), 'the screen is there');
  assert.ok(await findByName(driver, 'button', '비식별화 진행'), '"비식별화 진행" is offered');
  return outcome;
}

async function backToUpload(driver) {
  await clickByName(driver, 'button', '다른 파일 선택');
  await waitForText(driver, 'PDF를 올려주세요');
}

async function main() {
  const files = {
    spaced: makePdf(path.join(home, 'Documents', '손해배상 "최종" 판결문 (2024).pdf')),
    long: makePdf(longPath('판결문.pdf')),
    outside: makePdf(path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'qv-outside-')), 'outside.pdf')),
    damaged: path.join(home, 'Documents', 'damaged.pdf'),
    empty: path.join(home, 'Documents', 'empty.pdf'),
    text: path.join(home, 'Documents', 'memo.pdf'),
  };
  const whole = fs.readFileSync(files.spaced);
  fs.writeFileSync(files.damaged, whole.subarray(0, Math.floor(whole.length / 3)));
  fs.writeFileSync(files.empty, '');
  fs.writeFileSync(files.text, '이 파일은 PDF가 아닙니다.\n');
  assert.ok(Buffer.byteLength(files.long) >= 3900 && Buffer.byteLength(files.long) < 4096, String(Buffer.byteLength(files.long)));

  const standins = await startStandins();
  let session;
  try {
    session = await openReadyProgram(standins, { role: 'member' });
    const { driver } = session;

    await test('a name with spaces, quotes and Korean is previewed with its page count', async () => {
      await drop(driver, files.spaced);
      assert.equal(await previewOutcome(driver), 'drawn');
      await waitForText(driver, '손해배상 "최종" 판결문 (2024).pdf');
      await waitForText(driver, '2페이지 · 처리 전');
      await screenshot(driver, 'document-input-spaced-name');
      await backToUpload(driver);
    });

    await test('a path of about 4,000 bytes is previewed', async () => {
      await drop(driver, files.long);
      assert.equal(await previewOutcome(driver), 'drawn');
      await screenshot(driver, 'document-input-long-path');
      await backToUpload(driver);
    });

    for (const [name, label] of [['damaged', 'a damaged PDF'], ['empty', 'an empty file'], ['text', 'a text file named .pdf']]) {
      await test(`${label} shows the viewer's failure text and the one-page estimate`, async () => {
        await drop(driver, files[name]);
        assert.equal(await previewOutcome(driver), 'failed');
        await waitForText(driver, '예상 차감: 텍스트 1페이지 (페이지 수 확인 중)');
        await screenshot(driver, `document-input-${name}`);
        await backToUpload(driver);
      });
    }

    await test('a damaged PDF can still be sent: the run ends in a card, and its reservation is released', async () => {
      await drop(driver, files.damaged);
      await previewOutcome(driver);
      const before = (await standins.records()).reservations.length;
      await clickByName(driver, 'button', '비식별화 진행');
      await waitFor(async () => {
        const text = await bodyText(driver);
        return text.includes('처리가 중단되었습니다') || text.includes('개인식별정보 후보 목록');
      }, { timeoutMs: 120000, what: 'the end of the run' });
      const reservations = (await standins.records()).reservations.slice(before);
      assert.equal(reservations.length, 1);
      assert.equal(reservations[0].units, 1);
      await waitFor(async () => ['released', 'confirmed'].includes((await standins.records()).reservations.at(-1).status), {
        what: 'the settlement',
      });
      await screenshot(driver, 'document-input-damaged-processed');
      await clickByName(driver, 'button', '다른 파일 선택');
      await waitForText(driver, 'PDF를 올려주세요');
    });

    await test('a PDF outside the home folder is not previewed but is processed and confirmed', async () => {
      await drop(driver, files.outside);
      assert.equal(await previewOutcome(driver), 'failed');
      await clickByName(driver, 'button', '비식별화 진행');
      await waitForText(driver, '개인식별정보 후보 목록', { timeoutMs: 120000 });
      await waitFor(async () => (await standins.records()).reservations.at(-1).status === 'confirmed', { what: 'the confirmation' });
      await screenshot(driver, 'document-input-outside-home');
    });
  } catch (error) {
    fail('session', error);
  } finally {
    await session?.close();
    await standins.stop();
  }
  return finish();
}

process.exitCode = await main();
