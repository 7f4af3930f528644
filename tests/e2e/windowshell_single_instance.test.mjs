// The single-instance plug-in with real processes: a later start hands over and ends with
// code 0 before its set-up hook, the running copy's callback gets the arguments and working
// folder and brings its window forward, a killed copy leaves no stale lock, and the fallback
// folder works without a runtime folder.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { test } from 'node:test';

import { netWmState, startProbe, until, waitForWindow, xdotool } from './windowshell/probe.mjs';

function tempDir(t, mode = 0o700) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'ws-single-'));
  fs.chmodSync(dir, mode);
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  return dir;
}

function identifier() {
  return `com.tarnwick.single${process.pid}x${Math.floor(Math.random() * 1e9)}`;
}

async function laterStart(args, env, cwd) {
  const later = startProbe(args, { env, cwd });
  const exit = await later.waitForExit(20_000);
  return { exit, lines: later.lines, stderr: later.stderr() };
}

test('a later start hands over and exits 0; the running copy comes forward', async (t) => {
  const runtime = tempDir(t);
  const id = identifier();
  const env = { XDG_RUNTIME_DIR: runtime };
  const args = ['--single-instance', '--identifier', id, '--title', 'ws-single'];
  const first = startProbe(args, { env });
  t.after(() => first.kill());
  await first.waitFor('built');
  const window = await waitForWindow('ws-single');
  assert.equal(await first.command('minimize'), 'result minimize ok');
  await until(() => /_NET_WM_STATE_HIDDEN/.test(netWmState(window)), 'the window to minimise');

  const cwd = tempDir(t);
  const later = await laterStart([...args, 'a file.txt', '--flag', ''], { ...env, DESKTOP_STARTUP_ID: '' }, cwd);
  assert.equal(later.exit.code, 0, later.stderr);
  // Ended during its build: no set-up hook, no window.
  assert.deepEqual(later.lines, []);

  const line = await first.waitFor('second-instance ');
  const handover = JSON.parse(line.slice('second-instance '.length));
  assert.equal(handover.cwd, fs.realpathSync(cwd));
  assert.deepEqual(handover.args.slice(1), [...args, 'a file.txt', '--flag', '']);
  await until(() => !/_NET_WM_STATE_HIDDEN/.test(netWmState(window)), 'the window to come back');
  await until(() => xdotool('getactivewindow').stdout.trim() === window, 'the window to have the focus');
});

test('a later start while the running copy is busy still ends with code 0; no window before the hook', async (t) => {
  const runtime = tempDir(t);
  const id = identifier();
  const env = { XDG_RUNTIME_DIR: runtime };
  const first = startProbe(['--single-instance', '--identifier', id, '--title', 'ws-busy', '--setup-sleep-ms', '8000'],
    { env });
  t.after(() => first.kill());
  await first.waitFor('setup');
  // The web engine may be starting, but no window exists before the hook builds one.
  assert.equal(xdotool('search', '--onlyvisible', '--pid', String(first.child.pid)).stdout.trim(), '');
  const later = await laterStart(['--single-instance', '--identifier', id], env);
  assert.equal(later.exit.code, 0);
  assert.deepEqual(later.lines, []);
  // The hand-over that waited is taken once the loop runs again.
  await first.waitFor('built');
});

test('a killed copy leaves no stale lock, with and without a runtime folder', async (t) => {
  for (const runtime of [tempDir(t), undefined]) {
    const id = identifier();
    // Without a runtime folder the lock lives in a private folder of the user's state folder.
    const state = tempDir(t, 0o755);
    const env = { XDG_RUNTIME_DIR: runtime, XDG_STATE_HOME: state };
    const args = ['--single-instance', '--identifier', id, '--title', 'ws-stale'];
    const first = startProbe(args, { env });
    await first.waitFor('built');
    first.kill('SIGKILL');
    await first.waitForExit();

    const second = startProbe(args, { env });
    try {
      await second.waitFor('built');
      const later = await laterStart(args, env);
      assert.equal(later.exit.code, 0);
      await second.waitFor('second-instance ');
    } finally {
      second.kill();
      await second.waitForExit();
    }
    if (!runtime) {
      const fallback = path.join(state, id, 'instance');
      assert.equal(fs.statSync(fallback).mode & 0o777, 0o700);
      assert.deepEqual(fs.readdirSync(fallback).sort(), [`${os.hostname()}.lock`, `${os.hostname()}.sock`]);
    }
  }
});

// The lock's own check, without the program's settling of the environment at its start: a
// runtime folder that others may write is passed over for the private fallback, with one
// line of warning, and the copies still find each other there.
test('a runtime folder open to everyone is passed over for the private folder', async (t) => {
  const runtime = tempDir(t, 0o777);
  const state = tempDir(t, 0o755);
  const id = identifier();
  const env = { XDG_RUNTIME_DIR: runtime, XDG_STATE_HOME: state };
  const args = ['--single-instance', '--identifier', id, '--title', 'ws-open-runtime'];
  const first = startProbe(args, { env });
  try {
    await first.waitFor('built');
    const later = await laterStart(args, env);
    assert.equal(later.exit.code, 0, later.stderr);
    await first.waitFor('second-instance ');
    for (const stderr of [first.stderr(), later.stderr]) {
      assert.equal(stderr.split('\n').filter(Boolean).length, 1, stderr);
      assert.ok(stderr.includes('XDG_RUNTIME_DIR') && stderr.includes(`"${runtime}"`), stderr);
    }
  } finally {
    first.kill();
    await first.waitForExit();
  }
  assert.deepEqual(fs.readdirSync(runtime).filter((name) => name.startsWith(id)), []);
  const fallback = path.join(state, id, 'instance');
  assert.deepEqual(fs.readdirSync(fallback).sort(), [`${os.hostname()}.lock`, `${os.hostname()}.sock`]);
});
