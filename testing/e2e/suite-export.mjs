// Export and promotion from the review stage of the real program, against the local stand-ins:
// copy to the clipboard, save through the (scripted) save dialog, archive while the backend is
// unreachable and then reachable, a success story for the archived result, which opens the
// embedded web app on it, and the owner's management home counting the processed pages.
// Screenshots go to artifacts/e2e/export-*.png.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { By, Key } from 'selenium-webdriver';
import { createCaseRunner, repoRoot, waitFor } from './driver.mjs';
import {
  bodyText, clickByName, findByName, makeKoreanPdf, openReadyProgram, screenshot, selectInEditor, startStandins,
  typeAtEndOfReview, waitForText,
} from './standins.mjs';

const home = os.homedir();
const { test, fail, finish } = createCaseRunner();

// The text the program put on the display's clipboard (the X selection "CLIPBOARD").
function clipboardText() {
  return execFileSync('xclip', ['-selection', 'clipboard', '-out'], { encoding: 'utf8', timeout: 10000 });
}

const toastTexts = (driver) =>
  driver.executeScript('return [...document.querySelectorAll("[data-sonner-toast]")].map((t) => t.innerText);');

async function waitForToast(driver, text) {
  return waitFor(async () => (await toastTexts(driver)).find((t) => t.includes(text)), { what: `the toast "${text}"` });
}

async function waitForNoToast(driver) {
  await waitFor(async () => (await toastTexts(driver)).length === 0, { what: 'the toasts to go' });
}

// Exports to the clipboard through the header's menu; answers what the clipboard then holds.
async function copyExport(driver) {
  await clickByName(driver, 'button', '내보내기');
  await clickByName(driver, '[role="menuitem"]', '클립보드에 복사', { timeoutMs: 15000 });
  await waitForToast(driver, '비식별화 문서를 클립보드에 복사했습니다.');
  return clipboardText();
}

// Enter in the form's title field submits it (the toasts may cover the submit button).
async function submitPromotionForm(driver) {
  const title = await driver.findElement(By.css('.qv-promotion-panel input'));
  await title.sendKeys(Key.ENTER);
}

const promotions = async (standins) => (await standins.records()).events.filter((e) => e.kind === 'promotion');

async function run(standins) {
  const webAddress = 'https://cafe.example/younghee';
  const pdf = makeKoreanPdf(path.join(home, 'Documents', '대여금 판결문.pdf'), '--pages', '2', '--line', `블로그 ${webAddress} 참고`);
  const exportPath = path.join(home, 'exports', '대여금 판결문-비식별화.md');
  fs.mkdirSync(path.dirname(exportPath), { recursive: true });
  // The open dialog answers the PDF, the save dialog the export path.
  // An owner, who starts on the management home and can come back to it.
  const session = await openReadyProgram(standins, {
    role: 'owner',
    env: { QV_TEST_DIALOG_RESPONSE: pdf, QV_TEST_SAVE_DIALOG_RESPONSE: exportPath },
  });
  const { driver } = session;
  try {
    const usageLine = async () => `${(await standins.records()).used.text_pdf} / 500페이지`;
    await test('export: a processed document reaches review with the header actions', async () => {
      await waitForText(driver, await usageLine());
      await clickByName(driver, 'button', '문서 비식별화');
      await clickByName(driver, 'button', 'PDF 선택', { timeoutMs: 60000 });
      await clickByName(driver, 'button', '비식별화 진행', { timeoutMs: 120000 });
      await waitFor(() => findByName(driver, 'button', '내보내기'), { timeoutMs: 120000, what: 'the review stage' });
      // The header comes first; the editor with its chips follows, later on a busy machine.
      await waitFor(() => driver.executeScript('return document.querySelectorAll(".redaction-prose .redaction-chip__label").length > 0'), {
        what: 'the editor with its chips',
      });
      for (const name of ['보관', '성공사례 만들기']) {
        const button = await findByName(driver, 'button', name);
        assert.ok(button && (await button.isEnabled()), `${name} is offered`);
      }
      await screenshot(driver, 'export-01-review');
    });

    await test('export: a redacted web address stays neither in the text nor in its link', async () => {
      // The engine leaves a web address as it stands; the editor reads it as a link to itself.
      const link = await waitFor(() => driver.executeScript(
        'return [...document.querySelectorAll(".redaction-prose a")].find((a) => a.textContent === arguments[0]) || null;',
        webAddress,
      ), { what: 'the web address as a link' });
      assert.equal(await link.getAttribute('href'), webAddress);
      assert.ok(await selectInEditor(driver, webAddress), 'the web address is in the editor');
      await waitFor(() => driver.executeScript(
        `const bubble = document.querySelector('.redaction-bubble');
         return bubble != null && bubble.checkVisibility({ visibilityProperty: true });`,
      ), { timeoutMs: 15000, what: 'the selection bubble' });
      await screenshot(driver, 'export-01a-address-selected');
      // Pressed with WebDriver's own pointer, where a user presses them.
      for (const name of ['더보기', 'URL']) {
        const button = await waitFor(() => findByName(driver, '.redaction-bubble button', name), { what: `"${name}"` });
        await button.click();
      }
      await waitFor(() => driver.executeScript(
        'return [...document.querySelectorAll(".redaction-prose .redaction-chip__label")].some((c) => c.textContent.startsWith("«URL_"));',
      ), { what: 'the web address as a chip' });
      await screenshot(driver, 'export-01b-address-redacted');
      const copied = await copyExport(driver);
      assert.ok(!copied.includes('cafe.example'), `no trace of the address in: ${copied.split('\n').find((line) => line.includes('cafe.example'))}`);
      assert.match(copied, /블로그 «URL_\d+» 참고/);
      await waitForNoToast(driver);
    });

    const typed = ' 검수 완료';
    await test('export: copying and saving give exactly the editor\'s current Markdown', async () => {
      // The review stage is shown, so its editor must be there: without it the edit below
      // would never be made and the export would be checked against the engine's text alone.
      const editors = await driver.findElements(By.css('.redaction-prose'));
      assert.equal(editors.length, 1, 'the review shows one editor');
      // No pause after typing: the editor hands its text over when the header's button takes the focus.
      await typeAtEndOfReview(driver, typed);
      const copied = await copyExport(driver);
      await waitForNoToast(driver);

      fs.rmSync(exportPath, { force: true });
      await clickByName(driver, 'button', '내보내기');
      await clickByName(driver, '[role="menuitem"]', '.md 파일로 저장', { timeoutMs: 15000 });
      await waitForToast(driver, '비식별화 문서를 저장했습니다.');
      await screenshot(driver, 'export-02-saved');
      const saved = fs.readFileSync(exportPath, 'utf8');
      assert.equal(saved, copied, 'the file holds what the copy put on the clipboard');
      assert.ok(/«[^»]+_\d+»/.test(saved), 'the tokens are written as they are');
      assert.ok(saved.includes(typed.trim()), 'the latest edit is in the file');
      await waitForNoToast(driver);
    });

    await test('export: archiving while the backend is unreachable keeps the form and sends nothing', async () => {
      await clickByName(driver, 'button', '보관');
      await waitForText(driver, '보관함에 저장');
      // The form focuses its title by itself; typing waits for that.
      await waitFor(() => driver.executeScript('return document.activeElement?.closest(".qv-promotion-panel") != null'), {
        what: 'the form to take the focus',
      });
      const memo = await driver.findElement(By.css('.qv-promotion-panel textarea'));
      await memo.sendKeys('1심 전부 승소');
      await standins.control({ offline: true });
      try {
        await submitPromotionForm(driver);
        await waitForToast(driver, '오프라인 상태예요.');
      } finally {
        await standins.control({ offline: false });
      }
      assert.equal((await promotions(standins)).length, 0);
      assert.equal(await memo.getAttribute('value'), '1심 전부 승소');
      await screenshot(driver, 'export-03-offline');
      await waitForNoToast(driver);
    });

    let resultId;
    await test('export: archiving stores the result once, then the button reads "보관됨"', async () => {
      await submitPromotionForm(driver);
      await waitForToast(driver, '비식별 문서에 저장했어요.');
      const sent = await promotions(standins);
      assert.equal(sent.length, 1);
      assert.equal(sent[0].status, 201);
      assert.equal(sent[0].body.memo, '1심 전부 승소');
      assert.ok(!JSON.stringify(sent[0].body).includes('.pdf'), 'the file name stays local');
      assert.equal(sent[0].body.markdown, fs.readFileSync(exportPath, 'utf8'));
      assert.ok(!sent[0].body.markdown.includes('cafe.example'), 'the redacted web address is not promoted');
      resultId = (await standins.records()).results.at(-1).id;
      const archived = await waitFor(() => findByName(driver, 'button', '보관됨'), { what: '"보관됨"' });
      assert.equal(await archived.isEnabled(), false);
      assert.ok(!(await bodyText(driver)).includes('보관함에 저장'), 'the form closed');
      await screenshot(driver, 'export-04-archived');
      await waitForNoToast(driver);
    });

    await test('export: a success story after archiving opens the web app on the existing result', async () => {
      await clickByName(driver, 'button', '성공사례 만들기');
      await waitFor(() => findByName(driver, 'button', '닫기'), { what: 'the success-story form' });
      await screenshot(driver, 'export-05-content-form');
      await submitPromotionForm(driver);
      // A success story leaves the review for the web app, which asks first.
      await waitForText(driver, '검수 중인 문서를 닫을까요?');
      await clickByName(driver, 'button', '나가기');
      const path = `/content/new?processingResultId=${resultId}`;
      try {
        await waitFor(async () => {
          const state = await standins.webappState();
          return state.reports.some((r) => ['load', 'navigate'].includes(r.kind) && r.path === path);
        }, { what: `the web app at ${path}` });
      } catch (error) {
        await screenshot(driver, 'export-06-content-embed');
        const pages = (await standins.webappState()).reports.map((r) => `${r.kind} ${r.path}`);
        throw new Error(`${error.message}; the web app reported: ${pages.slice(-8).join(' | ')}`);
      }
      const sent = await promotions(standins);
      assert.equal(sent.length, 2);
      assert.equal(sent[1].status, 409);
      await waitForText(driver, '콘텐츠 화면을 이 영역에 표시합니다.');
      assert.equal(await findByName(driver, 'button', '내보내기'), null, 'the document screen was left for the embed');
      await screenshot(driver, 'export-06-content-embed');
    });

    await test('export: the management home shows the pages used as the backend counts them now', async () => {
      const used = (await standins.records()).used.text_pdf;
      assert.ok(used > 0, 'the backend counted the processed pages');
      const line = await usageLine();
      await clickByName(driver, 'button', '조직 전환 및 계정 메뉴');
      await clickByName(driver, 'button', '관리 홈', { timeoutMs: 15000 });
      await waitForText(driver, line, { timeoutMs: 15000 });
      await screenshot(driver, 'export-07-management-usage');
    });
  } finally {
    await session.close();
  }
}

async function main() {
  const standins = await startStandins();
  try {
    await run(standins);
  } catch (error) {
    fail('export session', error);
    const browserLog = process.env.QV_SCRIPTED_BROWSER_LOG;
    if (browserLog && fs.existsSync(browserLog)) console.log(`     browser log:\n${fs.readFileSync(browserLog, 'utf8')}`);
  } finally {
    await standins.stop();
  }
  return finish();
}

process.exitCode = await main();
