// Tests that misbehave on purpose, run by harness_cleanup.test.mjs in a Node test runner of
// their own. Each appends what it started to $TW_LEFTOVERS_OUT as JSON lines.
// TW_LEFTOVERS_MODE=hang: one test orphans its back end and then hangs until it is killed.
import fs from 'node:fs';
import { test } from 'node:test';

import { readReports, stageProgram, startProgram, waitFor } from '../lib/harness.mjs';

function record(entry) {
  fs.appendFileSync(process.env.TW_LEFTOVERS_OUT, `${JSON.stringify(entry)}\n`);
}

/**
 * Starts the program on a back end that only the program's stop ends (or, `watched`, one that
 * also ends when its program is gone); answers both ids.
 */
async function startOnAnswering(t, { watched = false } = {}) {
  const stage = stageProgram({ backend: 'answering' });
  t.after(() => stage.cleanup());
  const program = startProgram(stage, { env: watched ? {} : { TW_TEST_NO_WATCH: '1' } });
  const started = await waitFor(() => readReports(stage).find((r) => r.event === 'started'),
    { timeoutMs: 60_000, what: 'the back end' });
  return { stage, program, backEnd: started.pid };
}

if (process.env.TW_LEFTOVERS_MODE === 'hang') {
  test('orphans its back end and hangs', async (t) => {
    const { program, backEnd } = await startOnAnswering(t);
    program.kill('SIGKILL');
    await program.waitForExit();
    record({ test: 'hang', program: program.pid, backEnd });
    await new Promise(() => {});
  });
} else {
  test('kills its program and leaves the back end', async (t) => {
    const { program, backEnd } = await startOnAnswering(t);
    program.kill('SIGKILL');
    await program.waitForExit();
    record({ test: 'leaves', program: program.pid, backEnd });
  });

  test('fails while its program runs', async (t) => {
    const { program, backEnd, stage } = await startOnAnswering(t);
    record({ test: 'fails', program: program.pid, backEnd, root: stage.root });
    throw new Error('failed on purpose');
  });

  test('times out while its program runs', { timeout: 5_000 }, async (t) => {
    const { program, backEnd } = await startOnAnswering(t);
    record({ test: 'times-out', program: program.pid, backEnd });
    await new Promise(() => {});
  });

  test('runs after them on a clean machine', async (t) => {
    const earlier = fs.readFileSync(process.env.TW_LEFTOVERS_OUT, 'utf8').split('\n').filter(Boolean).map(JSON.parse);
    const running = (pid) => {
      try {
        return fs.readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1][0] !== 'Z';
      } catch {
        return false;
      }
    };
    const { program, backEnd } = await startOnAnswering(t, { watched: true });
    record({ test: 'after', program: program.pid, backEnd,
      earlierRunning: earlier.flatMap((e) => [e.program, e.backEnd]).filter(running) });
  });
}
