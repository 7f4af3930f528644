// The harness ends what a test started when the test ends, however it ends, and a back end
// that outlives its test fails that test: tests/e2e/harness/leftovers.mjs misbehaves on
// purpose in a test runner of its own, and what it started is looked for afterwards.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';

import { SOURCE_DIR, hasDisplay, makeTempDir, processRunning, waitFor } from './lib/harness.mjs';

const skip = !hasDisplay() && 'needs an X display';
const FIXTURE = path.join(SOURCE_DIR, 'tests/e2e/harness/leftovers.mjs');
const SUBREAPER = path.join(process.env.TARNWICK_HELPERS_DIR ?? '', 'subreaper');

/**
 * Our environment for a test runner of its own: without the variable that would make it
 * report to this runner instead of printing its results.
 */
function ownRunnerEnv(extra) {
  const env = { ...process.env, ...extra };
  delete env.NODE_TEST_CONTEXT;
  return env;
}

/**
 * Runs a command to its end: { code, stdout, stderr }. One that is still running after
 * `timeoutMs` (a runner kept alive by processes its tests left) is killed.
 */
function run(command, args, env = {}, timeoutMs = 180_000) {
  const child = spawn(command, args, { env: ownRunnerEnv(env), stdio: ['ignore', 'pipe', 'pipe'] });
  let stdout = '';
  let stderr = '';
  child.stdout.on('data', (chunk) => { stdout += chunk; });
  child.stderr.on('data', (chunk) => { stderr += chunk; });
  const timer = setTimeout(() => child.kill('SIGKILL'), timeoutMs);
  return new Promise((resolve) => child.on('close', (code) => {
    clearTimeout(timer);
    resolve({ code, stdout, stderr });
  }));
}

function records(file) {
  return fs.readFileSync(file, 'utf8').split('\n').filter(Boolean).map((line) => JSON.parse(line));
}

/** TAP results by test name: true for ok, false for not ok. */
function results(tap) {
  return Object.fromEntries([...tap.matchAll(/^(not )?ok \d+ - (.+)$/gm)].map((m) => [m[2], !m[1]]));
}

test('each test ends what it started: a failing or timed-out test leaves nothing, a leftover back end fails its test', { skip }, async (t) => {
  const dir = makeTempDir('tarnwick-leftovers-');
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  const out = path.join(dir, 'started.jsonl');
  const result = await run(process.execPath, ['--test', '--test-reporter=tap', FIXTURE], { TW_LEFTOVERS_OUT: out });

  assert.deepEqual(results(result.stdout), {
    'kills its program and leaves the back end': false,
    'fails while its program runs': false,
    'times out while its program runs': false,
    'runs after them on a clean machine': true,
  }, result.stdout);
  const started = Object.fromEntries(records(out).map((r) => [r.test, r]));
  // The leftover is named as the failure of the test that left it; the next test ran clean.
  const leftBehind = result.stdout.split(/^(?:not )?ok \d+ - /m)[1];
  assert.match(leftBehind, new RegExp(`a back end outlived its test and was killed: pid ${started.leaves.backEnd}: `));
  assert.deepEqual(started.after.earlierRunning, []);
  for (const r of Object.values(started)) {
    assert.equal(processRunning(r.program), false, `program of "${r.test}"`);
    assert.equal(processRunning(r.backEnd), false, `back end of "${r.test}"`);
  }
  assert.equal(fs.existsSync(started.fails.root), false, 'the failed test\'s stage is removed');
});

test('a test file killed outright, as CTest\'s time-out kills it, leaves no orphaned back end under the subreaper', { skip }, async (t) => {
  const dir = makeTempDir('tarnwick-leftovers-');
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  const out = path.join(dir, 'started.jsonl');
  const child = spawn(SUBREAPER, [process.execPath, '--test', FIXTURE],
    { env: ownRunnerEnv({ TW_LEFTOVERS_OUT: out, TW_LEFTOVERS_MODE: 'hang' }), stdio: 'ignore' });
  const closed = new Promise((resolve) => child.on('close', resolve));
  const hung = await waitFor(() => fs.existsSync(out) && records(out)[0], { timeoutMs: 60_000, what: 'the hanging test' });
  // Orphaned by its program's death, the back end is the subreaper's child now.
  assert.equal(processRunning(hung.backEnd), true);
  killTree(child.pid);
  await closed;
  await waitFor(() => !processRunning(hung.backEnd), { timeoutMs: 5_000, what: 'the orphaned back end to be gone' });
});

test('the subreaper names and kills what its command left running and exits 1', async () => {
  const result = await run(SUBREAPER, ['bash', '-c', 'sleep 300 & echo $!']);
  const pid = Number(result.stdout.trim());
  assert.equal(result.code, 1);
  assert.match(result.stderr, new RegExp(`^subreaper: left running after the command ended: pid ${pid}: sleep 300 \n$`));
  assert.equal(processRunning(pid), false);
  assert.equal((await run(SUBREAPER, ['bash', '-c', 'exit 3'])).code, 3);
});

/** Kills a process and all its descendants, children first, as CTest does on a time-out. */
function killTree(pid) {
  process.kill(pid, 'SIGSTOP');
  for (const name of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    let stat;
    try {
      stat = fs.readFileSync(`/proc/${name}/stat`, 'utf8');
    } catch {
      continue;
    }
    if (Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]) === pid) killTree(Number(name));
  }
  process.kill(pid, 'SIGKILL');
}
