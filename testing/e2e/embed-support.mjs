// Shared by the embed suites and their benchmark: the Python stand-ins, their control calls,
// the refresh token in the test keyring, and how a suite sees and touches the child web view
// (pixels on the screen, real clicks through xdotool, a recording system browser).
import { spawn } from 'node:child_process';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { repoRoot } from './driver.mjs';

export const systemPython = fs.existsSync('/usr/bin/python3') ? '/usr/bin/python3' : 'python3';

// A Python stand-in that prints "PORT <n>" and lives until its standard input closes.
export function startStandIn(script, args = []) {
  return new Promise((resolve, reject) => {
    const child = spawn(systemPython, [path.join(repoRoot, 'testing', script), ...args], {
      stdio: ['pipe', 'pipe', 'inherit'],
    });
    child.on('error', reject);
    let text = '';
    child.stdout.on('data', (chunk) => {
      text += chunk;
      const match = /^PORT (\d+)/.exec(text);
      if (match) resolve({ url: `http://127.0.0.1:${match[1]}`, stop: () => child.stdin.end() });
    });
  });
}

export async function control(base, method, what, body) {
  const reply = await fetch(`${base}${what}`, {
    method,
    headers: body === undefined ? {} : { 'Content-Type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  assert.ok(reply.ok, `${method} ${what}: ${reply.status}`);
  return reply.status === 204 ? null : reply.json();
}

export function run(program, args, input) {
  return new Promise((resolve, reject) => {
    const child = spawn(program, args, { stdio: ['pipe', 'pipe', 'pipe'] });
    let output = '';
    let errors = '';
    child.stdout.on('data', (chunk) => (output += chunk));
    child.stderr.on('data', (chunk) => (errors += chunk));
    child.on('error', reject);
    child.on('exit', (code) => (code === 0 ? resolve(output) : reject(new Error(`${program} ${args[0]}: ${code} ${errors}`))));
    child.stdin.on('error', () => {}); // a program that reads nothing may be gone already
    child.stdin.end(input ?? '');
  });
}

// Scripts one reply of the backend stand-in at `base`: the next requests for METHOD PATH get
// STATUS and BODY (`extra` adds the stand-in's options, such as "times").
export function backendScripter(base) {
  return (method, pathText, status, body, extra = {}) =>
    control(base, 'POST', '/__control/script', { method, path: pathText, status, body: JSON.stringify(body), ...extra });
}

// A signed-in owner of an organisation on a Pro plan, as the backend stand-in answers the
// refresh of the stored sign-in and the account read. `script` scripts one reply.
export async function scriptSignedInOwner(script) {
  await script('POST', '/auth/v1/token?grant_type=refresh_token', 200, { access_token: 'access-1', refresh_token: 'refresh-1' });
  await script('GET', '/me/state', 200, {
    user: { id: 'u1', email: 'owner@example.com', displayName: '김변호' },
    organization: {
      name: '테스트 법무법인', role: 'owner', seatsUsed: 1, quotas: [],
      entitlement: { status: 'active', planName: 'Pro', seatLimit: 5, periodStart: '2026-12-01T00:00:00Z', periodEnd: '2026-12-31T00:00:00Z' },
    },
  });
}

// The refresh token where the program's credential store looks for it.
export function storeRefreshToken(token) {
  return run(systemPython, ['-c', `
import sys, gi
gi.require_version('Secret', '1')
from gi.repository import Secret
schema = Secret.Schema.new('com.quorvantix.app.Credential', Secret.SchemaFlags.NONE,
    {'service': Secret.SchemaAttributeType.STRING, 'account': Secret.SchemaAttributeType.STRING})
Secret.password_store_sync(schema, {'service': 'com.quorvantix.app', 'account': 'supabase-refresh-token'},
    Secret.COLLECTION_DEFAULT, 'test', sys.stdin.read(), None)
`], token);
}

export const APP_COLOUR = [0xff, 0xd5, 0x4f]; // the fake web app's page background

// Pixels of the whole virtual screen.
export async function screenPixels(points, savePath) {
  const out = await run(systemPython, ['-c', `
import json, sys
from PIL import ImageGrab
shot = ImageGrab.grab()
args = json.loads(sys.stdin.read())
if args['save']: shot.save(args['save'])
print(json.dumps([list(shot.getpixel((x, y)))[:3] for x, y in args['points']]))
`], JSON.stringify({ points, save: savePath ?? null }));
  return JSON.parse(out);
}

export function isAppColour(pixel) {
  return pixel.every((value, i) => Math.abs(value - APP_COLOUR[i]) <= 6);
}

// The system's URL opener, replaced by a handler that writes every URL it gets to a file.
export function installFakeOpener() {
  const dataHome = process.env.XDG_DATA_HOME || path.join(os.homedir(), '.local/share');
  const configHome = process.env.XDG_CONFIG_HOME || path.join(os.homedir(), '.config');
  const log = path.join(os.homedir(), 'opened-urls.txt');
  const script = path.join(os.homedir(), 'fake-opener.sh');
  fs.writeFileSync(script, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${log}'\n`, { mode: 0o755 });
  fs.mkdirSync(path.join(dataHome, 'applications'), { recursive: true });
  fs.mkdirSync(configHome, { recursive: true });
  const types = ['x-scheme-handler/http', 'x-scheme-handler/https', 'x-scheme-handler/mailto'];
  fs.writeFileSync(
    path.join(dataHome, 'applications', 'qv-fake-opener.desktop'),
    `[Desktop Entry]\nType=Application\nName=Fake opener\nExec=${script} %u\nMimeType=${types.join(';')};\nNoDisplay=true\n`,
  );
  fs.writeFileSync(
    path.join(configHome, 'mimeapps.list'),
    `[Default Applications]\n${types.map((type) => `${type}=qv-fake-opener.desktop`).join('\n')}\n`,
  );
  return () => (fs.existsSync(log) ? fs.readFileSync(log, 'utf8').split('\n').filter(Boolean) : []);
}

export async function xdotool(...args) {
  return run('xdotool', args);
}

// The main window's client area on the screen.
export async function windowOrigin() {
  const ids = (await xdotool('search', '--sync', '--name', '^Quorvantix$')).trim().split('\n');
  // GTK keeps helper windows of the same name; the visible one is the window.
  for (const id of ids) {
    const info = await run('xwininfo', ['-id', id]);
    if (!/Map State:\s+IsViewable/.test(info)) continue;
    return {
      x: Number(/Absolute upper-left X:\s+(-?\d+)/.exec(info)[1]),
      y: Number(/Absolute upper-left Y:\s+(-?\d+)/.exec(info)[1]),
    };
  }
  throw new Error('no visible main window');
}

export async function clickAt(x, y) {
  await xdotool('mousemove', '--sync', String(Math.round(x)), String(Math.round(y)));
  await xdotool('click', '1');
}

// The placeholder the UI lays the child over: the element that carries the centred text.
export async function placeholderRect(driver, text = '콘텐츠 화면을 이 영역에 표시합니다.', share = 0.9) {
  return driver.executeScript(`
    const [wanted, share] = arguments;
    const text = [...document.querySelectorAll('body *')].find(
      (el) => el.children.length === 0 && el.textContent.trim() === wanted);
    if (!text) return null;
    let el = text;
    while (el.parentElement && el.getBoundingClientRect().height < window.innerHeight * share) el = el.parentElement;
    const r = el.getBoundingClientRect();
    return { x: Math.round(r.left), y: Math.round(r.top), width: Math.round(r.width), height: Math.round(r.height) };`,
  text, share);
}
