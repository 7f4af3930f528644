// Nothing a test starts outlives the test. Each test gets its own TW_TEST_RUN value in this
// process's environment, which everything it starts inherits: the program, its back end, the
// web engine's processes, helpers. When the test ends (passed, failed or timed out) they are
// all ended; a back end still running a moment after its program is gone fails the test,
// since it would hold a port and break the tests after it. At exit, whatever this file
// started is ended as well.
import fs from 'node:fs';
import { afterEach, beforeEach } from 'node:test';
import { setTimeout as delay } from 'node:timers/promises';

export const RUN_VARIABLE = 'TW_TEST_RUN';
const FILE_RUN = `${process.pid}.${Math.random().toString(36).slice(2, 10)}`;

/** How long a back end may take to notice that its program is gone and end by itself. */
const BACKEND_GRACE_MS = 5_000;

function readProc(pid, file) {
  try {
    return fs.readFileSync(`/proc/${pid}/${file}`);
  } catch {
    return null;
  }
}

/** True while the process exists and has not ended (a zombie has ended). */
function running(pid) {
  const stat = readProc(pid, 'stat')?.toString();
  return Boolean(stat) && stat.slice(stat.lastIndexOf(')') + 2)[0] !== 'Z';
}

/**
 * The running processes whose TW_TEST_RUN is `run`, or starts with `run.` when `nested`;
 * `backEnd` marks those started as a back end (they carry TW_PARENT_PID).
 */
export function processesOfRun(run, { nested = false } = {}) {
  const exact = Buffer.from(`\0${RUN_VARIABLE}=${run}\0`);
  const below = Buffer.from(`\0${RUN_VARIABLE}=${run}.`);
  const found = [];
  for (const name of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(name) || Number(name) === process.pid) continue;
    const environ = readProc(name, 'environ');
    if (!environ) continue;
    const env = Buffer.concat([Buffer.from([0]), environ]);
    if (!env.includes(exact) && !(nested && env.includes(below))) continue;
    if (!running(name)) continue;
    const cmdline = readProc(name, 'cmdline')?.toString().split('\0').filter(Boolean).join(' ') ?? '';
    found.push({ pid: Number(name), cmdline, backEnd: env.includes(Buffer.from('\0TW_PARENT_PID=')) });
  }
  return found;
}

function killAll(processes) {
  for (const { pid } of processes) {
    try {
      process.kill(pid, 'SIGKILL');
    } catch {
      // gone already
    }
  }
}

/**
 * Ends the processes of a run: everything but the back ends at once, then the back ends
 * that have not ended by themselves within the grace time. Answers those back ends.
 */
export async function endRun(run, { graceMs = BACKEND_GRACE_MS } = {}) {
  killAll(processesOfRun(run).filter((p) => !p.backEnd));
  const deadline = Date.now() + graceMs;
  let left = processesOfRun(run);
  while (left.some((p) => p.backEnd) && Date.now() < deadline) {
    await delay(50);
    left = processesOfRun(run);
  }
  const backEnds = left.filter((p) => p.backEnd);
  while (left.length > 0) {
    killAll(left);
    await delay(20);
    left = processesOfRun(run);
  }
  return backEnds;
}

// The stack of runs: a subtest gets its own and hands the environment back to its parent.
const runs = [FILE_RUN];
let counter = 0;
process.env[RUN_VARIABLE] = FILE_RUN;

/** The TW_TEST_RUN of the test that runs now. */
export function currentRun() {
  return runs.at(-1);
}

// Only under the test runner: a plain script (the soak runs) must not start one.
const underTestRunner = Boolean(process.env.NODE_TEST_CONTEXT) || /\.test\.mjs$/.test(process.argv[1] ?? '');
if (underTestRunner) {
  beforeEach(() => {
    counter += 1;
    runs.push(`${currentRun()}.${counter}`);
    process.env[RUN_VARIABLE] = currentRun();
  });
  afterEach(async () => {
    const run = runs.pop();
    process.env[RUN_VARIABLE] = currentRun();
    const left = await endRun(run);
    if (left.length > 0) {
      const names = left.map((p) => `pid ${p.pid}: ${p.cmdline}`).join('; ');
      throw new Error(`a back end outlived its test and was killed: ${names}`);
    }
  });
}

process.on('exit', () => killAll(processesOfRun(FILE_RUN, { nested: true })));
