// Embed benchmarks (figures, not pass/fail), run by ./run-bench after bench.mjs:
// - content_embed_set_bounds through the real bridge, 1,000 calls, beside the bridge's own
//   floor (base_provision_status, answered at once on the main thread);
// - from the first content_embed_show to the child's first paint, the authorize request
//   taken out, beside the page's own navigation-to-paint time inside the child.
import { invoke, openProgram, startDriver, waitFor } from './driver.mjs';
import {
  backendScripter, control, startStandIn, storeRefreshToken,
} from './embed-support.mjs';

const calls = 1000;
const rounds = Number(process.env.QV_BENCH_ROUNDS || 5);

function percentile(sorted, p) {
  return sorted[Math.min(sorted.length - 1, Math.ceil((p / 100) * sorted.length) - 1)];
}
const fmt = (ms) => `${ms.toFixed(3)} ms`;

// WebKit coarsens performance.now() to whole milliseconds. Each call is timed between two
// clock ticks and the part of a tick left after the call is measured by spinning until the
// next tick, with a spin rate calibrated first: a vernier with microsecond resolution.
async function timeRoundTrips(driver, command, args) {
  return driver.executeAsyncScript(
    `const [count, command, args, done] = arguments;
     (async () => {
       const ipc = window.__QV_IPC__;
       const nextTick = () => { const t = performance.now(); let n; while ((n = performance.now()) === t); return n; };
       const spinsToTick = () => { const t = performance.now(); let spins = 0; while (performance.now() === t) ++spins; return spins; };
       let spinsPerMs = 0;
       for (let i = 0; i < 20; ++i) { nextTick(); spinsPerMs = Math.max(spinsPerMs, spinsToTick()); }
       const samples = [];
       for (let i = 0; i < count + 50; ++i) {
         const start = nextTick();
         await ipc.invoke(command, args).catch(() => {});
         const left = spinsToTick();
         const end = performance.now();
         if (i >= 50) samples.push(end - start - Math.min(1, left / spinsPerMs));
       }
       done({ samples, spinsPerMs });
     })().catch((e) => done({ error: String(e) }));`,
    calls, command, args,
  );
}

function line(label, samples, floor) {
  const sorted = [...samples].sort((a, b) => a - b);
  const median = percentile(sorted, 50);
  const p99 = percentile(sorted, 99);
  const ratio = floor ? `   ratio to the floor: median ${(median / floor.median).toFixed(2)}, p99 ${(p99 / floor.p99).toFixed(2)}` : '';
  console.log(`${label.padEnd(34)} median ${fmt(median)}  p99 ${fmt(p99)}  max ${fmt(sorted.at(-1))}${ratio}`);
  return { median, p99 };
}

async function main() {
  const backend = await startStandIn('fake_backend.py');
  const webapp = await startStandIn('fake_webapp.py', ['--backend', backend.url]);
  const script = backendScripter(backend.url);
  await script('POST', '/auth/v1/token?grant_type=refresh_token', 200, { access_token: 'a', refresh_token: 'r' });
  // The UI stays on its sign-in screen (no embed of its own); the benchmark drives the shell.
  await script('GET', '/me/state', 401, {});
  await script('POST', '/auth/web/authorize', 200, { handoffCode: 'bench' });
  await script('POST', '/__standin/handoff/redeem', 200, {});
  const env = { ...process.env, SUPABASE_URL: backend.url, BACKEND_URL: backend.url, WEB_APP_URL: webapp.url };
  const webdriver = await startDriver(env);
  const rect = { x: 300, y: 0, width: 900, height: 700 };
  try {
    const driver = await openProgram(webdriver.url);

    console.log(`\n== first content_embed_show to the child's first paint (${rounds} rounds) ==`);
    const totals = [];
    const pages = [];
    const answered = [];
    const started = [];
    for (let round = 0; round < rounds; ++round) {
      await storeRefreshToken('r');
      await invoke(driver, 'auth_restore_session');
      const before = (await control(webapp.url, 'GET', '/__control/state')).reports.length;
      // The authorize request alone, as the shell sends it, to take it out of the figure.
      const authorizeStart = performance.now();
      await fetch(`${backend.url}/auth/web/authorize`, { method: 'POST', headers: { Authorization: 'Bearer a' }, body: '{}' });
      const authorizeMs = performance.now() - authorizeStart;
      const shownAt = Date.now();
      const shown = await invoke(driver, 'content_embed_show', { path: '/content/new', rect });
      if (!shown.ok) throw new Error(`show: ${JSON.stringify(shown)}`);
      const answeredAt = Date.now();
      const paint = await waitFor(async () =>
        (await control(webapp.url, 'GET', '/__control/state')).reports.slice(before).find((r) => r.kind === 'paint'),
      { what: 'the child paint', intervalMs: 20 });
      const painted = paint.fcpEpoch ?? paint.frameEpoch;
      totals.push(painted - shownAt - authorizeMs);
      pages.push(painted - paint.navigationEpoch);
      answered.push(answeredAt - shownAt - authorizeMs);
      started.push(paint.navigationEpoch - shownAt - authorizeMs);
      await invoke(driver, 'auth_sign_out');
    }
    const med = (values) => percentile([...values].sort((a, b) => a - b), 50);
    console.log(`show to first paint (authorize out) median ${med(totals).toFixed(1)} ms   rounds ${totals.map((t) => t.toFixed(0)).join(', ')}`);
    console.log(`page navigation to first paint      median ${med(pages).toFixed(1)} ms   ratio ${(med(totals) / med(pages)).toFixed(2)}`);
    console.log(`  of which: show answered (child added) ${med(answered).toFixed(1)} ms, ` +
      `page navigation started ${med(started).toFixed(1)} ms after the show (WebDriver's own call time included)`);

    // A child to move: signed in again, shown once.
    await storeRefreshToken('r');
    await invoke(driver, 'auth_restore_session');
    await invoke(driver, 'content_embed_show', { path: '/content/new', rect });

    console.log(`\n== round trip through the bridge, ${calls} sequential calls (vernier clock) ==`);
    await timeRoundTrips(driver, 'base_provision_status', {});  // warm-up: the page's code and the bridge
    const floor = await timeRoundTrips(driver, 'base_provision_status', {});
    const floorFigures = line('base_provision_status (floor)', floor.samples);
    const bounds = await timeRoundTrips(driver, 'content_embed_set_bounds', { rect });
    line('content_embed_set_bounds', bounds.samples, floorFigures);
    const hidden = await timeRoundTrips(driver, 'content_embed_hide', {});
    line('content_embed_hide', hidden.samples, floorFigures);
    console.log(`(clock: ${floor.spinsPerMs} spins per ms; goals: set-bounds median <= 1 ms, p99 <= 4 ms)`);
    await driver.quit();
  } finally {
    await webdriver.stop();
    webapp.stop();
    backend.stop();
  }
}

await main();
