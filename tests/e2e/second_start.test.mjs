// A later start of the program while a copy runs: it hands over and exits 0 without a back
// end, a log header or a window of its own; the running copy brings its window forward.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { test } from 'node:test';

import {
  LOG_HEADER, processRunning, readLog, readReports, stageProgram, startProgram, waitFor,
} from './lib/harness.mjs';
import { stageProcesses } from './lib/reliability.mjs';
import {
  closeThroughWindowManager, DrivenPage, isHidden, minimizeThroughWindowManager, visibleWindowsOf,
  waitForWindowOf,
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
  // later start must give up well before that.
  const exit = await startProgram(stage).waitForExit(25_000);
  assert.equal(exit.code, 0, exit.stderr);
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
