// SIGTERM, SIGINT and SIGHUP end the program the way a close does: the loop ends, the exit
// stops the back end, and the program then ends by that signal, so its caller sees what
// happened. The back ends here ignore TW_PARENT_PID: only the program's stop can end them.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { test } from 'node:test';
import { setTimeout as delay } from 'node:timers/promises';

import { processRunning, readReports, stageProgram, startProgram, waitFor } from './lib/harness.mjs';
import { stageProcesses, waitUntilGone } from './lib/reliability.mjs';
import { waitForWindowOf } from './lib/window.mjs';

const NO_WATCH = { TW_TEST_NO_WATCH: '1' };
const backendPids = (stage) => readReports(stage).filter((r) => r.event === 'started').map((r) => r.pid);

// A stage whose processes are all killed afterwards, so that a back end left behind by a
// failing run does not outlive the test.
function stageFor(t, backend) {
  const stage = stageProgram({ backend });
  t.after(() => {
    for (const p of stageProcesses(stage)) {
      try {
        process.kill(p.pid, 'SIGKILL');
      } catch {}
    }
    stage.cleanup();
  });
  return stage;
}

for (const signal of ['SIGTERM', 'SIGINT', 'SIGHUP']) {
  test(`${signal} while the page is shown: the back end is stopped, nothing of the run is left, the program ends by ${signal}`, async (t) => {
    const stage = stageFor(t, 'answering');
    const program = startProgram(stage, { env: NO_WATCH });
    await waitForWindowOf(program.pid);
    const [backend] = backendPids(stage);
    assert.ok(backend);

    program.kill(signal);
    const exit = await program.waitForExit(30_000);
    assert.deepEqual({ code: exit.code, signal: exit.signal }, { code: null, signal }, exit.stderr);
    await waitUntilGone(stage, [backend]);
  });
}

test('SIGTERM while the set-up hook still waits for the back end: it is stopped and the program ends, without a failed-start report', async (t) => {
  const stage = stageFor(t, 'never-answers');
  const program = startProgram(stage, { env: NO_WATCH });
  await waitFor(() => readReports(stage).find((r) => r.event === 'listening'), { what: 'the back end listening' });

  program.kill('SIGTERM');
  // Well before the 30 s after which the program would give up on the back end by itself.
  const exit = await program.waitForExit(15_000);
  assert.equal(exit.signal, 'SIGTERM', exit.stderr);
  assert.doesNotMatch(exit.stderr, /启动失败/);
  await waitUntilGone(stage, backendPids(stage));
});

test('SIGTERM at any moment of the start leaves nothing of the run behind', async (t) => {
  const stage = stageFor(t, 'answering');
  for (const afterMs of [0, 20, 50, 100, 150, 200, 300, 400, 600, 800, 1200]) {
    const program = startProgram(stage, { env: NO_WATCH });
    await delay(afterMs);
    program.kill('SIGTERM');
    const exit = await program.waitForExit(30_000);
    assert.equal(exit.signal, 'SIGTERM', `after ${afterMs} ms: ${exit.stderr}`);
    await waitUntilGone(stage, backendPids(stage));
  }
});

// The program as a terminal starts it: leader of a process group of its own, which a Ctrl+C
// reaches as a whole; `ignoring` names a signal ignored from the start, as nohup does it.
function startAsFromTerminal(t, stage, { ignoring } = {}) {
  const script = ignoring ? `trap "" ${ignoring.replace(/^SIG/, '')}; exec "$0"` : 'exec "$0"';
  const child = spawn('sh', ['-c', script, stage.bin],
    { cwd: stage.root, env: stage.env(NO_WATCH), stdio: ['ignore', 'ignore', 'pipe'], detached: true });
  const err = [];
  child.stderr.on('data', (chunk) => err.push(chunk));
  const exited = new Promise((resolve) => {
    child.on('close', (code, signal) => resolve({ code, signal, stderr: Buffer.concat(err).toString('utf8') }));
  });
  t.after(() => {
    try {
      process.kill(-child.pid, 'SIGKILL');
    } catch {}
  });
  return {
    pid: child.pid,
    async waitForExit(timeoutMs) {
      let timer;
      const timeout = new Promise((_, reject) => {
        timer = setTimeout(() => reject(new Error(`the program did not end within ${timeoutMs} ms; stderr:\n${Buffer.concat(err)}`)), timeoutMs);
      });
      try {
        return await Promise.race([exited, timeout]);
      } finally {
        clearTimeout(timer);
      }
    },
  };
}

test('Ctrl+C while the set-up hook waits: the back end ends by the same SIGINT, which is no failed start', async (t) => {
  const stage = stageFor(t, 'never-answers');
  const program = startAsFromTerminal(t, stage);
  await waitFor(() => readReports(stage).find((r) => r.event === 'listening'), { what: 'the back end listening' });

  process.kill(-program.pid, 'SIGINT');
  const exit = await program.waitForExit(15_000);
  assert.equal(exit.signal, 'SIGINT', exit.stderr);
  assert.doesNotMatch(exit.stderr, /启动失败/);
  await waitUntilGone(stage, backendPids(stage));
});

test('a start with SIGHUP ignored, as nohup leaves it, goes on ignoring it', async (t) => {
  const stage = stageFor(t, 'answering');
  const program = startAsFromTerminal(t, stage, { ignoring: 'SIGHUP' });
  await waitForWindowOf(program.pid);

  process.kill(program.pid, 'SIGHUP');
  await delay(1000);
  assert.equal(processRunning(program.pid), true);

  process.kill(program.pid, 'SIGTERM');
  const exit = await program.waitForExit(30_000);
  assert.equal(exit.signal, 'SIGTERM', exit.stderr);
  await waitUntilGone(stage, backendPids(stage));
});
