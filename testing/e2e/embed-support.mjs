// Shared by the embed suite and its benchmark: the Python stand-ins, their control calls and
// the refresh token in the test keyring.
import { spawn } from 'node:child_process';
import assert from 'node:assert/strict';
import fs from 'node:fs';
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

