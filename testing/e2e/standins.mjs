// End-to-end helpers for the road through the stand-ins (testing/standins): start them, build
// the program pointed at them, make the scripted browser this desktop's web browser, and open
// the real program signed in with its base "ready".
//
//   const standins = await startStandins();
//   const session = await openReadyProgram(standins);   // { driver, webDriver, binary, close() }
//   ... session.driver is on the document screen ("문서 비식별화") ...
//   await session.close(); await standins.stop();
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { invoke, openProgram, repoRoot, sleep, startDriver, waitFor } from './driver.mjs';

export const standinsBinary = path.join(repoRoot, 'build/standins/shell/quorvantix');
const stateDir = process.env.QV_STANDINS_STATE || path.join(repoRoot, 'build/standins-state');

// Starts every stand-in (testing/standins/start) and answers once they listen.
export async function startStandins({ fillerBytes } = {}) {
  const args = [path.join(repoRoot, 'testing/standins/start'), '--state', stateDir, '--until-stdin-closes'];
  if (fillerBytes !== undefined) args.push('--filler-bytes', String(fillerBytes));
  const child = spawn('python3', args, { stdio: ['pipe', 'pipe', 'inherit'] });
  const addresses = await new Promise((resolve, reject) => {
    let text = '';
    const timer = setTimeout(() => reject(new Error(`the stand-ins did not start: ${text}`)), 120000);
    child.on('error', reject);
    child.on('exit', (code) => reject(new Error(`the stand-ins ended (${code}): ${text}`)));
    child.stdout.on('data', (chunk) => {
      text += chunk;
      const line = text.split('\n').find((l) => l.startsWith('READY '));
      if (line) {
        clearTimeout(timer);
        resolve(JSON.parse(line.slice('READY '.length)));
      }
    });
  });
  child.removeAllListeners('exit');
  const backend = addresses.backendUrl;
  const json = async (url, init) => {
    const reply = await fetch(url, init);
    const text = await reply.text();
    return text ? JSON.parse(text) : null;
  };
  return {
    addresses,
    // What the backend recorded: { events, reservations, results, handoffs, used }.
    records: () => json(`${backend}/__standin/records`),
    // { offline: bool, organizationStatus: "active"|"disabled", role: "owner"|"member" }
    control: (body) =>
      json(`${backend}/__standin/control`, { method: 'POST', body: JSON.stringify(body), headers: { 'content-type': 'application/json' } }),
    // The download host's switches (testing/download_host.py), e.g. { reset: 1, cut_after: 1000 }.
    hostControl: async (settings) => {
      const query = new URLSearchParams(Object.entries(settings).map(([k, v]) => [k, String(v)]));
      await fetch(`${addresses.downloadHostUrl}/_control?${query}`);
    },
    hostRequests: () => json(`${addresses.downloadHostUrl}/_requests`),
    // The web-app stand-in's own record: { loads, sessions, redeemed, reports }.
    webappState: () => json(`${addresses.webAppUrl}/__control/state`),
    async stop() {
      if (child.exitCode !== null) return;
      child.stdin.end();
      await Promise.race([new Promise((resolve) => child.once('exit', resolve)), sleep(10000)]);
      if (child.exitCode === null) child.kill('SIGKILL');
    },
  };
}

// Builds build/standins with the running stand-ins' addresses and base key (incremental).
export function buildProgram() {
  execFileSync(path.join(repoRoot, 'testing/standins/build'), [path.join(stateDir, 'addresses.json')], {
    stdio: ['ignore', 'ignore', 'inherit'],
  });
  return standinsBinary;
}

// Makes the scripted browser the handler of http(s) links and `binary` the handler of
// quorvantix: links, for this (temporary) HOME.
export function prepareDesktop(binary = standinsBinary, { browserLog } = {}) {
  const home = os.homedir();
  const dataHome = process.env.XDG_DATA_HOME || path.join(home, '.local/share');
  const applications = path.join(dataHome, 'applications');
  fs.mkdirSync(applications, { recursive: true });
  const browser = path.join(repoRoot, 'testing/e2e/scripted_browser.py');
  fs.writeFileSync(
    path.join(applications, 'qv-scripted-browser.desktop'),
    `[Desktop Entry]\nType=Application\nName=Scripted browser\nExec=${browser} %u\n` +
      'MimeType=x-scheme-handler/http;x-scheme-handler/https;\nNoDisplay=true\n',
  );
  execFileSync('xdg-mime', ['default', 'qv-scripted-browser.desktop', 'x-scheme-handler/http'], { env: process.env });
  execFileSync('xdg-mime', ['default', 'qv-scripted-browser.desktop', 'x-scheme-handler/https'], { env: process.env });
  execFileSync(path.join(repoRoot, 'scripts/register-deep-link'), [binary], { stdio: 'ignore' });
  const log = browserLog || path.join(home, 'scripted-browser.log');
  process.env.QV_SCRIPTED_BROWSER_LOG = log;
  return {
    log,
    entries: () =>
      fs.existsSync(log)
        ? fs.readFileSync(log, 'utf8').split('\n').filter(Boolean).map((line) => JSON.parse(line))
        : [],
  };
}

// Finds the first element matching a CSS selector whose accessible-ish name (aria-label,
// title or text) equals `name`; returns it or null.
export function findByName(driver, selector, name) {
  return driver.executeScript(
    `const [selector, name] = arguments;
     const norm = (s) => (s || '').replace(/\\s+/g, ' ').trim();
     return [...document.querySelectorAll(selector)].find((el) =>
       norm(el.getAttribute('aria-label')) === name || norm(el.textContent) === name ||
       norm(el.getAttribute('title')) === name) || null;`,
    selector,
    name,
  );
}

export async function clickByName(driver, selector, name, { timeoutMs = 60000 } = {}) {
  const element = await waitFor(() => findByName(driver, selector, name), { timeoutMs, what: `${selector} "${name}"` });
  await element.click();
  return element;
}

export function bodyText(driver) {
  return driver.executeScript('return document.body ? document.body.innerText : ""');
}

export async function waitForText(driver, text, { timeoutMs = 60000 } = {}) {
  return waitFor(async () => (await bodyText(driver)).includes(text), { timeoutMs, what: `the text "${text}"` });
}

// A toast leaves by itself after a few seconds, which a busy machine can spend on a single
// WebDriver round trip: its action is clicked inside the page the moment the toast shows.
// Arm this before the step that raises the toast; `taken()` waits until the action was
// clicked and answers the toast's text. The caller checks what the action should have done.
export async function armToastAction(driver, label) {
  await driver.executeScript(
    `const [label] = arguments;
     const norm = (s) => (s || '').replace(/\\s+/g, ' ').trim();
     window.__qvToastAction = null;
     const observer = new MutationObserver(() => take());
     const take = () => {
       for (const toast of document.querySelectorAll('[data-sonner-toast]')) {
         const button = [...toast.querySelectorAll('button')].find((b) => norm(b.textContent) === label);
         if (!button) continue;
         observer.disconnect();
         window.__qvToastAction = norm(toast.textContent);
         button.click();
         return;
       }
     };
     observer.observe(document.body, { childList: true, subtree: true });
     take();`,
    label,
  );
  return {
    taken: (options = {}) =>
      waitFor(() => driver.executeScript('return window.__qvToastAction'), { ...options, what: `the toast action "${label}"` }),
  };
}

// Types at the end of the review's document, as a reviewer adding a closing line would, and
// waits until the editor shows it.
export async function typeAtEndOfReview(driver, text) {
  const editor = await driver.findElement({ css: '.redaction-prose' });
  await driver.executeScript(
    `const root = arguments[0];
     root.focus();
     const range = document.createRange();
     range.selectNodeContents(root.lastElementChild ?? root);
     range.collapse(false);
     document.getSelection().removeAllRanges();
     document.getSelection().addRange(range);`,
    editor,
  );
  await editor.sendKeys(text);
  await waitFor(async () => (await editor.getText()).includes(text.trim()), { what: 'the typed text' });
}

// Selects the first occurrence of `text` inside the editor, as a user's drag would.
export function selectInEditor(driver, text) {
  return driver.executeScript(
    `const [text] = arguments;
     const root = document.querySelector('.redaction-prose');
     root.focus();
     const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
     for (let node = walker.nextNode(); node; node = walker.nextNode()) {
       const at = node.data.indexOf(text);
       if (at < 0) continue;
       node.parentElement.scrollIntoView({ block: 'center' });
       const range = document.createRange();
       range.setStart(node, at);
       range.setEnd(node, at + text.length);
       const selection = document.getSelection();
       selection.removeAllRanges();
       selection.addRange(range);
       document.dispatchEvent(new Event('selectionchange'));
       return true;
     }
     return false;`,
    text,
  );
}

// Keeps a screenshot of the window under artifacts/e2e/NAME.png.
export async function screenshot(driver, name) {
  await driver.executeAsyncScript(
    'const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done()));',
  );
  const folder = path.join(process.env.QV_ARTIFACTS || path.join(repoRoot, 'artifacts'), 'e2e');
  fs.mkdirSync(folder, { recursive: true });
  const file = path.join(folder, `${name}.png`);
  fs.writeFileSync(file, Buffer.from(await driver.takeScreenshot(), 'base64'));
  return file;
}

// Signs in through the browser road: the UI's sign-in button opens the scripted browser,
// which approves and hands the callback link to the program.
export async function signInThroughBrowser(driver, standins) {
  await clickByName(driver, 'button', '브라우저에서 로그인');
  await waitFor(
    async () => (await standins.records()).events.some((e) => e.kind === 'code_exchange' && e.ok),
    { what: 'the code exchange at the backend' },
  );
}

export async function provisionStatus(driver) {
  const reply = await invoke(driver, 'base_provision_status', {});
  return reply.ok ? reply.value : null;
}

// Opens the stand-in build of the program with fresh data folders (the caller's HOME), signed
// in through the browser road and with its base "ready" and the engine answering.
// `role`: "member" lands on the document screen; "owner" on the management home.
// `env`: extra environment for the program (and so for the engine it starts).
export async function openReadyProgram(standins, { role = 'member', env = {}, build = true } = {}) {
  const binary = build ? buildProgram() : standinsBinary;
  prepareDesktop(binary);
  await standins.control({ role });
  const webDriver = await startDriver({ ...process.env, ...env });
  let driver;
  try {
    driver = await openProgram(webDriver.url, binary);
    await signInThroughBrowser(driver, standins);
    await waitFor(async () => (await provisionStatus(driver))?.phase === 'ready', {
      timeoutMs: 120000,
      what: 'the base to be ready',
    });
    await waitFor(async () => (await invoke(driver, 'check_sidecar_health', {})).ok, {
      timeoutMs: 60000,
      what: 'the engine to answer',
    });
  } catch (error) {
    if (driver) await Promise.race([driver.quit().catch(() => {}), sleep(20000)]);
    await webDriver.stop();
    throw error;
  }
  return {
    driver,
    webDriver,
    binary,
    async close() {
      await Promise.race([driver.quit().catch(() => {}), sleep(20000)]);
      await webDriver.stop();
    },
  };
}

// A Korean PDF written by testing/fixtures/korean_pdf.py (its options after the file name).
export function makeKoreanPdf(file, ...args) {
  fs.mkdirSync(path.dirname(file), { recursive: true });
  execFileSync('/usr/bin/python3', [path.join(repoRoot, 'testing/fixtures/korean_pdf.py'), file, ...args]);
  return file;
}
