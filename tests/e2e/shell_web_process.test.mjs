// The page's web process ends (killed, crashed, or ended by the engine): the window loads the
// back end's page again, with the navigation guard holding in the new process; a web process
// that keeps ending is restarted a few times only, and standard error says so each time.
import assert from 'node:assert/strict';
import { setTimeout as delay } from 'node:timers/promises';
import { test } from 'node:test';

import { processRunning, readReports, stageProgram, startProgram, stderrLines, waitFor } from './lib/harness.mjs';
import { assertRefused, fakeOpener, startRecorder, webProcessesOf } from './lib/navigation.mjs';
import { closeThroughWindowManager, startDrivenProgram, waitForWindowOf } from './lib/window.mjs';

const restarted = /^\[Tarnwick\] the page's web process ended \(.+\); loading (\S+) again$/;
const givenUp = /^\[Tarnwick\] the page's web process ended \(.+\) 4 times within 60 s; the window is left as it is$/;

test('a killed web process: the page is back and answers, and the guard still holds', async (t) => {
  const outside = await startRecorder(t);
  const opener = fakeOpener(t);
  const { page, program } = await startDrivenProgram(t, { env: { PATH: `${opener.dir}:${process.env.PATH}` } });
  const port = await page.port();
  await page.go('/second');
  await page.loads(2);

  const killed = webProcessesOf(program.pid);
  assert.equal(killed.length, 1, `web processes: ${killed}`);
  process.kill(killed[0], 'SIGKILL');
  const [, , third] = await page.loads(3);
  // The last page shown, not the first.
  assert.equal(third.href, `http://127.0.0.1:${port}/second`);
  const reply = await page.invoke('tw_window_state');
  assert.equal(reply.ok, true);
  assert.deepEqual(stderrLines(program.stderr()).filter((line) => line.includes('web process')).map((line) => line.match(restarted)?.[1]),
    [`http://127.0.0.1:${port}/second`], program.stderr());

  const refused = `${outside.origin}/after-restart`;
  await page.run(`location.href = '${refused}';`);
  await waitFor(() => page.heard('tw:blocked-navigation').length > 0, { what: 'tw:blocked-navigation' });
  await waitFor(() => opener.starts().length > 0, { what: 'xdg-open' });
  await assertRefused({ page, outside, opener }, { announced: [refused], opened: [[refused]], loads: 3 });
  assert.deepEqual(webProcessesOf(program.pid).filter((pid) => pid === killed[0]), []);
});

test('a page whose web process ends on every load is restarted a few times, then left alone', async (t) => {
  // The engine kills the web process of a page that the back end redirects to a file: address.
  const stage = stageProgram({ backend: 'commands-page' });
  t.after(() => stage.cleanup());
  // TW_TEST_NO_WATCH: only the program's stop may end the back end.
  const program = startProgram(stage, {
    env: { TW_START_PATH: `/redirect-to?${encodeURIComponent('file:///etc/hostname')}`, TW_TEST_NO_WATCH: '1' },
  });
  t.after(() => program.kill('SIGKILL'));
  const lines = () => stderrLines(program.stderr()).filter((line) => line.includes('web process'));
  await waitFor(() => lines().some((line) => givenUp.test(line)), { timeoutMs: 120_000, what: `the restarts to end (stderr: ${program.stderr()})` });
  const settled = program.stderr();
  // Three restarts (each a line naming the page loaded again), then the line that gives up.
  const start = lines()[0]?.match(restarted)?.[1];
  assert.match(start ?? '', /\/redirect-to\?file/, settled);
  assert.deepEqual(lines().map((line) => line.match(restarted)?.[1] ?? (givenUp.test(line) ? 'given up' : line)),
    [start, start, start, 'given up'], settled);
  // Nothing more happens: no further restarts, no web process, and the program runs on.
  await delay(3_000);
  assert.equal(program.stderr(), settled);
  assert.deepEqual(webProcessesOf(program.pid), []);
  assert.ok(processRunning(program.pid), 'the program runs on');

  // The blank window still closes as any other: exit 0, the back end stopped.
  const backend = readReports(stage).find((r) => r.event === 'started');
  closeThroughWindowManager(await waitForWindowOf(program.pid));
  const exit = await program.waitForExit(30_000);
  assert.deepEqual({ code: exit.code, signal: exit.signal, stderr: exit.stderr }, { code: 0, signal: null, stderr: settled });
  await waitFor(() => !processRunning(backend.pid), { what: 'the back end stopped' });
});

// A web process that dies while it starts (a crash or the OOM killer at its start): the web
// engine itself ends the program (a fatal "readPIDFromPeer: Unexpected short read from PID
// socket", SIGTRAP) before the program hears of the end, so nothing is restarted, the exit
// event never comes and the back end is left to notice through TW_PARENT_PID.
test('a web process killed as it starts is restarted as any other', { todo: 'the web engine aborts the program when its new web process dies before reporting its id' }, async (t) => {
  const { page, program } = await startDrivenProgram(t);
  const first = webProcessesOf(program.pid);
  assert.equal(first.length, 1, `web processes: ${first}`);
  process.kill(first[0], 'SIGKILL');
  const starting = await waitFor(() => webProcessesOf(program.pid).find((pid) => pid !== first[0]),
    { what: 'the new web process', intervalMs: 1 });
  process.kill(starting, 'SIGKILL');
  await waitFor(() => page.loaded().length >= 2 || !processRunning(program.pid),
    { timeoutMs: 60_000, what: 'the page loaded again' });
  assert.ok(processRunning(program.pid), `the program ended: ${program.stderr()}`);
  assert.deepEqual(stderrLines(program.stderr()).map((line) => restarted.test(line)), [true, true], program.stderr());
});
