// The processing engine is watched by the real program on the stand-ins: an engine that dies
// after its healthy start is launched again by the next request that needs it, and one that
// cannot be started again puts the provisioning gate's retry in front of the workspace.
// Screenshots go to artifacts/e2e/engine-*.png.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { createCaseRunner, findProcess, processTree, waitFor } from './driver.mjs';
import {
  bodyText, clickByName, findByName, makeKoreanPdf, openReadyProgram, provisionStatus, screenshot, startStandins, waitForText,
} from './standins.mjs';

const home = os.homedir();
const { test, fail, finish } = createCaseRunner();

// The running engine processes under the program (a killed one that is not reaped yet has no
// command line any more and is not counted).
function enginePids(binary) {
  const program = findProcess(binary);
  if (!program) return [];
  return processTree(program).filter((pid) => {
    try {
      const args = fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0');
      return args.includes('serve') && args.includes('--port');
    } catch {
      return false;
    }
  });
}

function killEngine(binary) {
  const [pid] = enginePids(binary);
  assert.ok(pid, 'an engine is running');
  process.kill(pid, 'SIGKILL');
  return pid;
}

const chipCount = (driver) => driver.executeScript('return document.querySelectorAll(".redaction-chip__label").length;');

// Picks the PDF through the (scripted) dialog and processes it up to the workbench.
async function processPdf(driver, name) {
  await clickByName(driver, 'button', 'PDF 선택', { timeoutMs: 60000 });
  await waitForText(driver, name);
  await waitFor(() => driver.executeScript('return !document.body.innerText.includes("페이지 수 확인 중");'), {
    what: 'the page count',
  });
  await clickByName(driver, 'button', '비식별화 진행');
  await waitFor(async () => (await chipCount(driver)) > 0, { timeoutMs: 120000, what: 'the workbench with chips' });
}

const standins = await startStandins();
let session;
try {
  const control = path.join(home, 'engine-control.json');
  fs.writeFileSync(control, '{}');
  const pdf = makeKoreanPdf(path.join(home, 'Documents', '엔진 확인 판결문.pdf'), '--pages', '2');
  session = await openReadyProgram(standins, {
    env: { QV_STANDIN_ENGINE_CONTROL: control, QV_TEST_DIALOG_RESPONSE: pdf },
  });
  const { driver, binary } = session;

  await test('an engine killed after its healthy start is launched again by the next processing', async () => {
    const killed = killEngine(binary);
    await processPdf(driver, '엔진 확인 판결문.pdf');
    const [relaunched] = enginePids(binary);
    assert.ok(relaunched && relaunched !== killed, `a new engine runs (was ${killed}, now ${relaunched})`);
    assert.equal((await provisionStatus(driver)).phase, 'ready');
    await screenshot(driver, 'engine-1-relaunched-workbench');
  });

  await test('an engine that cannot be started again shows the gate\'s retry, and "다시 시도" brings it back', async () => {
    fs.writeFileSync(control, JSON.stringify({ exit_at_start: 3 }));
    killEngine(binary);
    // A request that needs the engine, as processing makes one; its answer is not awaited.
    await driver.executeScript("window.__QV_IPC__.invoke('check_sidecar_health', {}).catch(() => {}); return true;");
    await waitFor(() => findByName(driver, 'button', '다시 시도'), { timeoutMs: 90000, what: 'the gate\'s "다시 시도"' });
    const status = await provisionStatus(driver);
    assert.deepEqual(status, {
      phase: 'failed',
      code: 'SIDECAR_SPAWN_FAILED',
      message: '처리 엔진을 시작하지 못했습니다. 다시 시도해 주세요.',
      retryable: true,
    });
    const text = await bodyText(driver);
    assert.ok(text.includes('처리 엔진을 시작하지 못했습니다. 다시 시도해 주세요.'), text);
    assert.equal(await chipCount(driver), 0, 'the workspace is behind the gate');
    await screenshot(driver, 'engine-2-gate-retry');

    fs.writeFileSync(control, '{}');
    await clickByName(driver, 'button', '다시 시도');
    await waitFor(async () => (await provisionStatus(driver))?.phase === 'ready', { timeoutMs: 120000, what: '"ready"' });
    await processPdf(driver, '엔진 확인 판결문.pdf');
    assert.equal(enginePids(binary).length, 1);
    await screenshot(driver, 'engine-3-after-retry');
  });
} catch (error) {
  fail('session', error);
} finally {
  if (session) await session.close();
  await standins.stop();
}
process.exit(finish());
