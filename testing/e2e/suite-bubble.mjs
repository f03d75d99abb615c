// The selection bubble over the review's narrow editor column, pressed the way a user presses it:
// WebDriver's own pointer clicks on "더보기" and on an option of its panel, with the selection at
// the right end of a line, near the bottom and near the top of the visible editor, at the
// window's opening size and at its smallest. Screenshots go to artifacts/e2e/bubble-*.png.
import assert from 'node:assert/strict';
import os from 'node:os';
import path from 'node:path';
import { createCaseRunner, waitFor } from './driver.mjs';
import {
  clickByName, findByName, makeKoreanPdf, openReadyProgram, screenshot, startStandins, waitForText,
} from './standins.mjs';

const home = os.homedir();
const { test, fail, finish } = createCaseRunner();

const OPENING_SIZE = { width: 1280, height: 832 };
const SMALLEST_SIZE = { width: 1200, height: 720 };

const innerSize = (driver) => driver.executeScript('return { width: window.innerWidth, height: window.innerHeight };');

// Gives the page `size` (the window's inner size): the outer rectangle adds the frame, if any.
async function setInnerSize(driver, size) {
  const current = await innerSize(driver);
  if (current.width === size.width && current.height === size.height) return;
  const outer = await driver.manage().window().getRect();
  await driver.manage().window().setRect({
    width: size.width + (outer.width - current.width),
    height: size.height + (outer.height - current.height),
  });
  await waitFor(async () => {
    const now = await innerSize(driver);
    return now.width === size.width && now.height === size.height;
  }, { timeoutMs: 15000, what: `the page at ${size.width} × ${size.height}` });
}

// Selects a whole word of the editor's plain text (not a chip) that lies, fully visible, at
// `where` of the editor's visible area: "middle" (away from the top and bottom), "right" (in the
// middle, ending a line at the column's right edge), "bottom" (on the last fully visible line)
// or "top" (on the first).
// Answers the word and its rectangle, or null when no word lies there.
function selectWordAt(driver, where) {
  return driver.executeScript(
    `const [where] = arguments;
     const root = document.querySelector('.redaction-prose');
     const area = root.closest('.redaction-editor__scroll').getBoundingClientRect();
     const prose = root.getBoundingClientRect();
     const inView = (r) => r.top >= area.top + 2 && r.bottom <= area.bottom - 2;
     const middle = (r) => inView(r) && r.top > area.top + area.height / 4 && r.bottom < area.bottom - area.height / 4;
     const score = {
       middle: (r) => middle(r) ? 0 : null,
       right: (r) => middle(r) && r.right > prose.right - 48 ? r.right : null,
       bottom: (r) => inView(r) && r.bottom > area.bottom - 60 ? r.bottom : null,
       top: (r) => inView(r) && r.top < area.top + 60 ? -r.top : null,
     }[where];
     let best = null;
     const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
     for (let node = walker.nextNode(); node; node = walker.nextNode()) {
       if (node.parentElement.closest('.redaction-chip, a')) continue;
       for (const match of node.data.matchAll(/[가-힣]{2,}/g)) {
         const range = document.createRange();
         range.setStart(node, match.index);
         range.setEnd(node, match.index + match[0].length);
         const rects = range.getClientRects();
         if (rects.length !== 1) continue;
         const value = score(rects[0]);
         if (value !== null && (best === null || value > best.value)) best = { value, range, word: match[0] };
       }
     }
     if (!best) return null;
     root.focus({ preventScroll: true });
     const selection = document.getSelection();
     selection.removeAllRanges();
     selection.addRange(best.range);
     document.dispatchEvent(new Event('selectionchange'));
     const r = best.range.getBoundingClientRect();
     return { word: best.word, rect: { left: r.left, top: r.top, right: r.right, bottom: r.bottom } };`,
    where,
  );
}

// The bubble's rectangle once it is shown and has stopped moving (it is placed after a short delay).
async function settledBubble(driver) {
  let last = null;
  return waitFor(async () => {
    const rect = await driver.executeScript(
      `const bubble = document.querySelector('.redaction-bubble');
       if (!bubble || !bubble.checkVisibility({ visibilityProperty: true })) return null;
       const r = bubble.getBoundingClientRect();
       return { left: r.left, top: r.top, right: r.right, bottom: r.bottom };`,
    );
    const same = rect && last && JSON.stringify(rect) === JSON.stringify(last);
    last = rect;
    return same ? rect : null;
  }, { timeoutMs: 15000, intervalMs: 150, what: 'the selection bubble to settle' });
}

// Every button of the bar and of the open panel: inside the window and the element that the
// pointer hits at its centre. The panel is scrolled to each option in turn, as a user would.
// Answers the faults found.
function unreachableButtons(driver) {
  return driver.executeScript(
    `const faults = [];
     const name = (el) => el ? (el.textContent || el.className || el.tagName).trim().slice(0, 40) : 'nothing';
     const bubble = document.querySelector('.redaction-bubble');
     for (const button of bubble.querySelectorAll('button')) {
       const panel = button.closest('.redaction-bubble__panel');
       if (panel) {
         const b = button.getBoundingClientRect();
         const p = panel.getBoundingClientRect();
         if (b.top < p.top) panel.scrollTop -= p.top - b.top;
         else if (b.bottom > p.bottom) panel.scrollTop += b.bottom - p.bottom;
       }
       const r = button.getBoundingClientRect();
       const label = name(button);
       if (r.left < 0 || r.top < 0 || r.right > window.innerWidth || r.bottom > window.innerHeight) {
         faults.push(label + ' lies outside the window');
         continue;
       }
       const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
       if (!hit || !button.contains(hit)) faults.push(label + ': the pointer hits ' + name(hit));
     }
     const panel = bubble.querySelector('.redaction-bubble__panel');
     if (panel) panel.scrollTop = 0;
     return faults;`,
  );
}

const overlaps = (a, b) => a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;

const chipLabels = (driver) =>
  driver.executeScript('return [...document.querySelectorAll(".redaction-prose .redaction-chip__label")].map((c) => c.textContent);');

// One case: select at `where`, press "더보기" and `option` with the pointer, see the chip come.
async function redactThroughMore(driver, { where, option, shot }) {
  const selected = await waitFor(() => selectWordAt(driver, where), { timeoutMs: 15000, what: `a word at the ${where}` });
  const bar = await settledBubble(driver);
  assert.ok(!overlaps(bar, selected.rect), `the bar ${JSON.stringify(bar)} leaves the selection ${JSON.stringify(selected.rect)} visible`);
  const before = (await chipLabels(driver)).filter((label) => label.startsWith(`«${option}_`)).length;

  const more = await findByName(driver, '.redaction-bubble button', '더보기');
  assert.ok(more, 'the bar offers "더보기"');
  await more.click();
  await waitFor(() => findByName(driver, '.redaction-bubble__panel button', option), { timeoutMs: 15000, what: 'the "더보기" panel' });
  await settledBubble(driver);
  assert.deepEqual(await unreachableButtons(driver), [], 'every button of the bar and panel can be pressed');
  await screenshot(driver, shot);

  await (await findByName(driver, '.redaction-bubble__panel button', option)).click();
  await waitFor(async () => (await chipLabels(driver)).filter((label) => label.startsWith(`«${option}_`)).length > before, {
    timeoutMs: 15000,
    what: `a «${option}_…» chip for "${selected.word}"`,
  });
  assert.ok(!(await driver.executeScript('return document.querySelector(".redaction-prose").textContent')).includes(selected.word),
    `"${selected.word}" is redacted everywhere`);
}

async function run(standins) {
  const pdf = makeKoreanPdf(path.join(home, 'Documents', '물품대금 판결문.pdf'), '--pages', '4');
  const session = await openReadyProgram(standins, { env: { QV_TEST_DIALOG_RESPONSE: pdf } });
  const { driver } = session;
  try {
    await test('bubble: the window opens at its own size and the review shows the document', async () => {
      const size = await innerSize(driver);
      console.log(`     the page opened at ${size.width} × ${size.height}`);
      await setInnerSize(driver, OPENING_SIZE);
      await clickByName(driver, 'button', 'PDF 선택', { timeoutMs: 60000 });
      await waitForText(driver, '물품대금 판결문.pdf');
      await waitFor(() => driver.executeScript('return !document.body.innerText.includes("페이지 수 확인 중");'), {
        what: 'the page count',
      });
      await clickByName(driver, 'button', '비식별화 진행');
      await waitFor(async () => (await chipLabels(driver)).length > 0, { timeoutMs: 120000, what: 'the editor with its chips' });
      const column = await driver.executeScript('return document.querySelector(".redaction-editor__scroll").getBoundingClientRect().width');
      console.log(`     editor column ${Math.round(column)} px wide`);
    });

    const cases = [
      { size: OPENING_SIZE, where: 'right', option: '전화번호' },
      { size: OPENING_SIZE, where: 'bottom', option: '차량번호' },
      { size: OPENING_SIZE, where: 'top', option: '이메일주소' },
      { size: SMALLEST_SIZE, where: 'right', option: 'URL' },
      { size: SMALLEST_SIZE, where: 'bottom', option: 'IP주소' },
    ];
    for (const { size, where, option } of cases) {
      const tag = `${size.width}x${size.height}`;
      await test(`bubble: at ${tag}, a selection at the ${where} is redacted as "${option}" through "더보기"`, async () => {
        await setInnerSize(driver, size);
        await redactThroughMore(driver, { where, option, shot: `bubble-${tag}-${where}` });
      });
    }

    await test('bubble: the bar follows its selection when the editor scrolls, and leaves with it', async () => {
      await setInnerSize(driver, OPENING_SIZE);
      await driver.executeScript('document.querySelector(".redaction-editor__scroll").scrollTop = 0;');
      await waitFor(() => selectWordAt(driver, 'middle'), { timeoutMs: 15000, what: 'a word in the middle' });
      const before = await settledBubble(driver);
      const scrollBy = (pixels) => driver.executeScript(
        'const area = document.querySelector(".redaction-editor__scroll"); area.scrollTop += arguments[0]; return area.scrollTop;',
        pixels,
      );
      const moved = await scrollBy(60);
      assert.ok(moved > 0, 'the editor scrolls');
      // The bar is placed again a moment after the scrolling: wait for it there.
      const barTop = () => driver.executeScript(
        `const bubble = document.querySelector('.redaction-bubble');
         return bubble.checkVisibility({ visibilityProperty: true }) ? bubble.getBoundingClientRect().top : null;`,
      );
      const followed = before.top - moved;
      await waitFor(async () => {
        const top = await barTop();
        return top !== null && Math.abs(top - followed) <= 1;
      }, { timeoutMs: 15000, what: `the bar at ${followed} after the text moved by ${moved}` });
      await scrollBy(5000);
      await waitFor(async () => (await barTop()) === null, { timeoutMs: 15000, what: 'the bar to leave with its selection' });
      await driver.executeScript(`document.querySelector(".redaction-editor__scroll").scrollTop = ${moved};`);
      await waitFor(async () => {
        const top = await barTop();
        return top !== null && Math.abs(top - followed) <= 1;
      }, { timeoutMs: 15000, what: 'the bar back with its selection' });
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
    fail('bubble session', error);
  } finally {
    await standins.stop();
  }
  return finish();
}

process.exitCode = await main();
