// Whose answer makes the start ready: only a listening socket of the started back end, or of a
// process it started. Another program that takes the back end's port and answers "/__diag"
// there is no answer: no window ever loads its pages, and the start fails on the back end's
// exit or at the deadline as it would with nobody answering.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { describe, test } from 'node:test';

import {
  STARTUP_FAILURE_PREFIX,
  closeWindowOf,
  hasDisplay,
  logTail,
  processRunning,
  readLog,
  readReports,
  stagerForThisFile,
  startProgram,
  waitFor,
  waitForReport,
} from './lib/harness.mjs';

const skip = !hasDisplay() && 'needs an X display';
const stage = stagerForThisFile();

// Another program on the port: answers every request with 200 and a page of its own, and
// keeps the paths it was asked for.
async function foreignServer(port) {
  const paths = [];
  const server = http.createServer((req, res) => {
    paths.push(req.url);
    res.writeHead(200, { 'content-type': 'text/html; charset=utf-8' });
    res.end('<!doctype html><title>Tarnwick</title><p>a foreign server</p>');
  });
  await new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen({ port, host: '127.0.0.1', exclusive: true }, resolve);
  });
  return {
    paths,
    close: () => new Promise((resolve) => {
      server.closeAllConnections();
      server.close(resolve);
    }),
  };
}

// Starts the program on the never-listening back end and, once the back end has told its
// port, a foreign server there.
async function startBesideForeignServer(staged, env = {}) {
  const program = startProgram(staged, { env });
  try {
    const started = await waitForReport(staged, (r) => r.event === 'started');
    const foreign = await foreignServer(Number(started.env.TW_PORT));
    return { program, started, foreign };
  } catch (error) {
    program.kill('SIGKILL');
    throw error;
  }
}

const isProbe = (p) => p === '/__diag';

// Probes answered a few times, or something besides a probe asked for (a window's page).
function answeredOrLoaded(foreign) {
  return foreign.paths.filter(isProbe).length >= 3 || !foreign.paths.every(isProbe);
}

// The program's end; a window that loads the foreign page fails the test at once instead.
async function exitWithoutForeignPage(program, foreign, timeoutMs) {
  let ended = null;
  const exit = program.waitForExit(timeoutMs).then((result) => (ended = { result }), (error) => (ended = { error }));
  await waitFor(() => ended || !foreign.paths.every(isProbe), { timeoutMs: timeoutMs + 5_000, what: 'the program to end' });
  assert.deepEqual([...new Set(foreign.paths)], ['/__diag'], 'only probes reached the foreign server');
  await exit;
  if (ended.error) throw ended.error;
  return ended.result;
}

describe('a foreign server answers on the back end\'s port', () => {
  test('the back end exits: its exit is reported with the tail, no window loads the foreign page', async () => {
    const staged = stage({ backend: 'never-listens' });
    const gate = path.join(staged.root, 'exit-gate');
    const { program, foreign } = await startBesideForeignServer(staged, { TW_TEST_EXIT_GATE: gate });
    try {
      await waitFor(() => answeredOrLoaded(foreign), { what: 'the foreign server to be asked' });
      assert.deepEqual([...new Set(foreign.paths)], ['/__diag'], 'only probes reached the foreign server');
      fs.writeFileSync(gate, '');
      const result = await exitWithoutForeignPage(program, foreign, 60_000);
      assert.equal(result.code, 1);
      const log = readLog(staged).toString('utf8');
      assert.equal(result.stderr, `${STARTUP_FAILURE_PREFIX}后端进程已退出（exit code: 7）。\n${logTail(log)}\n`);
      assert.ok(log.endsWith('[server] never-listens line 3\n'), log);
    } finally {
      program.kill('SIGKILL');
      await foreign.close();
    }
  });

  test('the back end lives on: after 30 s it is killed and the tail reported', { timeout: 120_000 }, async () => {
    const staged = stage({ backend: 'never-listens' });
    const { program, started, foreign } = await startBesideForeignServer(staged);
    try {
      const result = await exitWithoutForeignPage(program, foreign, 90_000);
      assert.equal(result.code, 1);
      const log = readLog(staged).toString('utf8');
      assert.equal(result.stderr, `${STARTUP_FAILURE_PREFIX}后端服务 30 秒内没有起来。\n${logTail(log)}\n`);
      await waitFor(() => !processRunning(started.pid), { what: `back end ${started.pid} to be gone` });
    } finally {
      program.kill('SIGKILL');
      await foreign.close();
    }
  });
});

describe('the back end\'s own listener in another form counts', () => {
  const cases = [
    { name: 'held by a child process of the back end', env: { TW_TEST_LISTEN_IN: 'child' } },
    { name: 'on the dual-stack wildcard ::', env: { TW_TEST_LISTEN_HOST: '::' } },
    { name: 'on 0.0.0.0', env: { TW_TEST_LISTEN_HOST: '0.0.0.0' } },
  ];
  for (const c of cases) {
    test(c.name, { skip }, async () => {
      const staged = stage({ backend: 'listens-apart' });
      const program = startProgram(staged, { env: c.env });
      try {
        await waitForReport(staged, (r) => r.event === 'request' && r.url === '/', { timeoutMs: 60_000 });
        await closeWindowOf(program.pid);
        const result = await program.waitForExit(30_000);
        assert.equal(result.code, 0, result.stderr);
        const pids = [...new Set(readReports(staged).map((r) => r.pid))];
        await waitFor(() => pids.every((pid) => !processRunning(pid)), { what: 'the back end\'s processes to end' });
      } finally {
        program.kill('SIGKILL');
      }
    });
  }
});
