// A later start of the program while a copy runs: it hands over and exits 0 without a back
// end, a log header or a window of its own; the running copy brings its window forward.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { setTimeout as delay } from 'node:timers/promises';
import { test } from 'node:test';

import {
  IDENTIFIER, LOG_HEADER, processRunning, readLog, readReports, stageProgram, startProgram, stderrLines, waitFor,
} from './lib/harness.mjs';
import { stageProcesses } from './lib/reliability.mjs';
import {
  closeThroughWindowManager, DrivenPage, isHidden, minimizeThroughWindowManager, startDrivenProgram,
  visibleWindowsOf, waitForWindowOf,
} from './lib/window.mjs';

const headers = (stage) => readLog(stage).toString('utf8').split('\n').filter((line) => LOG_HEADER.test(line));
const backendStarts = (stage) => readReports(stage).filter((r) => r.event === 'started');
const activeWindow = () => spawnSync('xdotool', ['getactivewindow'], { encoding: 'utf8' }).stdout.trim();

async function startFirst(t, stage, env = {}) {
  const program = startProgram(stage, { env });
  t.after(() => program.kill('SIGKILL'));
  return program;
}

test('a later start exits 0, starts nothing, and brings the minimised window back with the focus', async (t) => {
  const stage = stageProgram({ backend: 'commands-page' });
  t.after(() => stage.cleanup());
  const first = await startFirst(t, stage);
  const window = await waitForWindowOf(first.pid);
  await new DrivenPage(stage, readReports).loads(1);

  const laterStarts = [
    { what: 'with arguments', args: ['--some-option', '/a/file path.txt'] },
    // From a terminal or over ssh: it needs no display of its own to hand over.
    { what: 'without a display', env: { DISPLAY: undefined, WAYLAND_DISPLAY: undefined } },
  ];
  for (const { what, args, env } of laterStarts) {
    minimizeThroughWindowManager(window);
    await waitFor(() => isHidden(window), { what: 'the window minimised' });

    const later = startProgram(stage, { args, env });
    const exit = await later.waitForExit(30_000);
    assert.equal(exit.code, 0, `${what}: ${exit.stderr}`);
    assert.deepEqual(visibleWindowsOf(later.pid), []);

    await waitFor(() => !isHidden(window), { what: `the window unminimised (${what})` });
    await waitFor(() => activeWindow() === window, { what: `the window active (${what})` });
    assert.equal(processRunning(first.pid), true);
    assert.equal(backendStarts(stage).length, 1);
    assert.equal(headers(stage).length, 1);
  }

  // A later start while the window is open and behind nothing also ends at once with 0.
  const again = await startProgram(stage).waitForExit(30_000);
  assert.equal(again.code, 0, again.stderr);
  assert.equal(backendStarts(stage).length, 1);
  assert.equal(headers(stage).length, 1);
});

test('a later start while the running copy still waits for its back end exits 0 within a bounded time', async (t) => {
  const stage = stageProgram({ backend: 'never-answers' });
  t.after(() => stage.cleanup());
  const first = await startFirst(t, stage);
  await waitFor(() => readReports(stage).find((r) => r.event === 'listening'), { what: 'the back end listening' });
  await waitFor(() => headers(stage).length === 1, { what: 'the log header' });
  // Its web engine starts while the back end does, but it has no window before an answer.
  await waitFor(() => stageProcesses(stage).some((p) => p.ppid === first.pid && /^WebKitNetwork/.test(p.comm)),
    { what: 'the web engine to start' });
  assert.deepEqual(visibleWindowsOf(first.pid), []);

  // The running copy is inside its set-up hook for up to 30 s and takes no hand-over; the
  // later start must give up well before that, and say that it was not taken.
  const exit = await startProgram(stage).waitForExit(25_000);
  assert.equal(exit.code, 0, exit.stderr);
  // Not taken in time: the later start does not pass that off as a hand-over.
  assert.match(exit.stderr, /did not answer the hand-over/);
  assert.equal(backendStarts(stage).length, 1);
  assert.equal(headers(stage).length, 1);
  assert.equal(processRunning(first.pid), true);
});

test('after the running copy was killed, a new start is a normal start', async (t) => {
  const stage = stageProgram({ backend: 'commands-page' });
  t.after(() => stage.cleanup());
  const first = await startFirst(t, stage);
  await waitForWindowOf(first.pid);
  first.kill('SIGKILL');
  await first.waitForExit(30_000);

  const second = startProgram(stage);
  t.after(() => second.kill('SIGKILL'));
  const window = await waitForWindowOf(second.pid);
  await waitFor(() => headers(stage).length === 2, { what: 'the second log header' });
  closeThroughWindowManager(window);
  const exit = await second.waitForExit(30_000);
  assert.equal(exit.code, 0, exit.stderr);
});

// A runtime folder that is not the user's alone ---------------------------------------------

/** A user id that no account or group uses. */
function unusedId() {
  for (;;) {
    const id = 61000 + Math.floor(Math.random() * 4000);
    const known = spawnSync('getent', ['passwd', String(id)]).status === 0
      || spawnSync('getent', ['group', String(id)]).status === 0;
    if (!known) return id;
  }
}

// In a runtime folder that others may write, another user could take the lock first and be
// handed every later start's working folder, arguments and activation token. Such a folder
// is passed over for the private one under the state folder, with one line of warning.
test('a runtime folder that is not private holds neither lock nor socket, and starts still hand over', async (t) => {
  const asRoot = process.getuid?.() === 0;
  const cases = [
    { what: 'open to everyone (0777)', make: (folder) => fs.chmodSync(folder, 0o777) },
    {
      what: 'owned by another user (0700)',
      skip: asRoot ? false : 'needs root to give a folder to another user',
      make: (folder) => { const id = unusedId(); fs.chownSync(folder, id, id); },
    },
  ];
  for (const c of cases) {
    await t.test(c.what, { skip: c.skip }, async (t) => {
      const stage = stageProgram({ backend: 'commands-page' });
      t.after(() => stage.cleanup());
      c.make(stage.runtimeDir);
      // One line that names the variable and the folder passed over.
      const oneWarning = (stderr) => {
        assert.equal(stderrLines(stderr).length, 1, stderr);
        assert.ok(stderr.includes('XDG_RUNTIME_DIR') && stderr.includes(`"${stage.runtimeDir}"`), stderr);
      };

      const first = await startFirst(t, stage);
      const window = await waitForWindowOf(first.pid);
      await new DrivenPage(stage, readReports).loads(1);
      assert.deepEqual(fs.readdirSync(stage.runtimeDir), []);
      const instance = path.join(stage.stateHome, IDENTIFIER, 'instance');
      assert.deepEqual(fs.readdirSync(instance).sort(), [`${os.hostname()}.lock`, `${os.hostname()}.sock`]);
      oneWarning(first.stderr());

      minimizeThroughWindowManager(window);
      await waitFor(() => isHidden(window), { what: 'the window minimised' });
      const later = await startProgram(stage).waitForExit(30_000);
      assert.equal(later.code, 0, later.stderr);
      oneWarning(later.stderr);
      await waitFor(() => !isHidden(window), { what: 'the window brought back by the later start' });
      assert.equal(backendStarts(stage).length, 1);
      assert.equal(headers(stage).length, 1);
      assert.deepEqual(fs.readdirSync(stage.runtimeDir), []);
    });
  }
});

// Hand-over connections that never send anything ---------------------------------------------

const handoverSocket = (stage) => path.join(stage.runtimeDir, 'com.tarnwick.desktop.sock');

/** Sets the soft limit of open descriptors of a running process (a desktop session's 1024). */
function limitDescriptors(pid, soft) {
  const done = spawnSync('prlimit', ['--pid', String(pid), `--nofile=${soft}:`], { encoding: 'utf8' });
  assert.equal(done.status, 0, done.stderr);
}

/** User plus system CPU time of a process so far, in seconds. */
function cpuSeconds(pid) {
  const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
  const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
  return (Number(fields[11]) + Number(fields[12])) / 100;
}

async function cpuSecondsOver(pid, ms) {
  const before = cpuSeconds(pid);
  await delay(ms);
  return cpuSeconds(pid) - before;
}

/**
 * Opens connections to the socket one after another and sends nothing on them, until `count`
 * were made; a refused one (the queue of the listener full) is tried again a little later,
 * for 15 s at most.
 */
async function holdIdleConnections(socketPath, count) {
  const sockets = [];
  const end = Date.now() + 15_000;
  while (sockets.length < count && Date.now() < end) {
    const socket = net.connect(socketPath);
    socket.on('error', () => {});
    const made = await new Promise((resolve) => {
      socket.once('error', () => resolve(false));
      socket.once('connect', () => resolve(true));
    });
    if (made) sockets.push(socket);
    else await delay(5);
  }
  return { release: () => sockets.forEach((socket) => socket.destroy()) };
}

test('a thousand idle hand-over connections stall neither page commands nor a later start', async (t) => {
  const { stage, program, page, window } = await startDrivenProgram(t);
  limitDescriptors(program.pid, 1024);
  const flood = await holdIdleConnections(handoverSocket(stage), 1100);
  t.after(() => flood.release());

  // Held connections cost nothing: no busy loop on a listener it cannot serve.
  const cpu = await cpuSecondsOver(program.pid, 3000);
  assert.ok(cpu < 1.5, `the program used ${cpu} s of CPU in 3 s while the connections were held`);
  const answer = await page.invoke('tw_window_state');
  assert.deepEqual([answer.ok, answer.value], [true, false]);

  minimizeThroughWindowManager(window);
  await waitFor(() => isHidden(window), { what: 'the window minimised' });
  const later = await startProgram(stage).waitForExit(30_000);
  assert.equal(later.code, 0, later.stderr);
  await waitFor(() => !isHidden(window), { what: 'the window brought back by the later start' });
});
