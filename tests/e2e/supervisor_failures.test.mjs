// A start that fails before the back end answered: the exact two-line report on standard
// error, exit code 1, and what the run leaves in server.log and the data folder.
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, describe, test } from 'node:test';

import {
  LOG_HEADER,
  STARTUP_FAILURE_PREFIX,
  dataDirMadeBySupervisor,
  holdPorts,
  isTailOfSomePrefix,
  logTail,
  makeTempDir,
  processRunning,
  readLog,
  readReports,
  runProgram,
  stagerForThisFile,
  waitFor,
} from './lib/harness.mjs';

const stage = stagerForThisFile();

// Splits the report into its message and tail lines; the tail may itself hold line feeds.
function parseReport(stderr) {
  assert.ok(stderr.startsWith(STARTUP_FAILURE_PREFIX), `stderr: ${JSON.stringify(stderr)}`);
  assert.ok(stderr.endsWith('\n'), `stderr: ${JSON.stringify(stderr)}`);
  const firstBreak = stderr.indexOf('\n');
  return { message: stderr.slice(STARTUP_FAILURE_PREFIX.length, firstBreak), tail: stderr.slice(firstBreak + 1, -1) };
}

// The log holds exactly one header, written during the run.
// Runs the staged program to its end while every back-end port is taken.
async function runWithAllPortsHeld(staged) {
  const held = await holdPorts();
  try {
    return await runProgram(staged);
  } finally {
    await held.release();
  }
}

function assertOnlyHeader(log, startedAt, endedAt) {
  const match = /^\n===== (\d+) =====\n$/.exec(log);
  assert.ok(match, `server.log: ${JSON.stringify(log)}`);
  const seconds = Number(match[1]);
  assert.ok(seconds >= Math.floor(startedAt / 1000) && seconds <= Math.ceil(endedAt / 1000), `header time ${seconds}`);
}

describe('failures before any back end runs', () => {
  test('all ten ports held', async () => {
    const staged = stage({ backend: 'answering' });
    const held = await holdPorts();
    try {
      const startedAt = Date.now();
      const result = await runProgram(staged);
      const endedAt = Date.now();
      assert.equal(result.code, 1);
      const log = readLog(staged).toString('utf8');
      assertOnlyHeader(log, startedAt, endedAt);
      assert.equal(result.stderr, `${STARTUP_FAILURE_PREFIX}端口 3199–3208 全部被占用，无法启动本地服务。\n${logTail(log)}\n`);
      assert.equal(parseReport(result.stderr).tail.split('\n').at(-1).match(LOG_HEADER)?.length, 1);
    } finally {
      await held.release();
    }
    assert.equal(dataDirMadeBySupervisor(staged), false, 'the data folder is created only for a start');
    assert.deepEqual(readReports(staged), [], 'no back end was started');
  });

  test('all ten ports held: the tail begins with earlier runs when this run wrote fewer than 24 lines', async () => {
    const staged = stage({ backend: 'answering' });
    fs.mkdirSync(staged.logDir, { recursive: true });
    const earlier = Array.from({ length: 30 }, (_, i) => `[server] earlier ${i + 1}\n`).join('');
    fs.writeFileSync(staged.logPath, earlier);
    const result = await runWithAllPortsHeld(staged);
    assert.equal(result.code, 1);
    const log = readLog(staged).toString('utf8');
    assert.ok(log.startsWith(earlier), 'the log is appended to, never truncated');
    const tail = parseReport(result.stderr).tail.split('\n');
    assert.equal(tail.length, 24);
    assert.equal(tail[0], '[server] earlier 9');
    assert.equal(tail[21], '[server] earlier 30');
    assert.equal(tail[22], '');
    assert.match(tail[23], LOG_HEADER);
  });

  describe('all ten ports held, server.log is no file: the report comes, its tail empty', () => {
    // A FIFO that nobody reads (left by someone who once followed the log through it) must
    // not hold the start up: neither the header nor the tail may wait for a reader or writer.
    const cases = [
      { name: 'a FIFO nobody reads', make: (logPath) => spawnSync('mkfifo', [logPath]) },
      { name: 'a folder', make: (logPath) => fs.mkdirSync(logPath) },
    ];
    for (const c of cases) {
      test(c.name, async () => {
        const staged = stage({ backend: 'answering' });
        fs.mkdirSync(staged.logDir, { recursive: true });
        c.make(staged.logPath);
        const result = await runWithAllPortsHeld(staged);
        assert.deepEqual({ code: result.code, stderr: result.stderr },
          { code: 1, stderr: `${STARTUP_FAILURE_PREFIX}端口 3199–3208 全部被占用，无法启动本地服务。\n\n` });
      });
    }
  });

  test('no server.mjs: the entry path, an empty tail, no data folder', async () => {
    const staged = stage({ backend: null });
    const startedAt = Date.now();
    const result = await runProgram(staged);
    assert.equal(result.code, 1);
    const entry = path.join(fs.realpathSync(staged.root), 'app/src/server.mjs');
    assert.equal(result.stderr, `${STARTUP_FAILURE_PREFIX}找不到服务入口：${entry}\n\n`);
    assertOnlyHeader(readLog(staged).toString('utf8'), startedAt, Date.now());
    assert.equal(dataDirMadeBySupervisor(staged), false);
  });

  describe('the back end does not start', () => {
    const emptyBin = makeTempDir('tarnwick-e2e-empty-path-');
    after(() => fs.rmSync(emptyBin, { recursive: true, force: true }));
    const cases = [
      {
        name: 'TW_NODE_BIN names a missing file',
        env: (staged) => ({ TW_NODE_BIN: path.join(staged.root, 'missing-node') }),
        message: (staged) => `后端起不来（Node：${path.join(staged.root, 'missing-node')}）：No such file or directory (os error 2)`,
      },
      {
        name: 'no node beside the program nor on PATH',
        env: () => ({ TW_NODE_BIN: undefined, PATH: emptyBin }),
        message: () => '后端起不来（Node：node）：program not found',
      },
      {
        name: 'an empty TW_NODE_BIN counts as unset',
        env: () => ({ TW_NODE_BIN: '', PATH: `${emptyBin}::` }),
        message: () => '后端起不来（Node：node）：program not found',
      },
      {
        name: 'a bare TW_NODE_BIN found nowhere (the current folder is never searched)',
        env: () => ({ TW_NODE_BIN: 'my-node', PATH: emptyBin }),
        files: { 'cwd/my-node': '#!/bin/sh\n' },
        message: () => '后端起不来（Node：my-node）：program not found',
        cwd: (staged) => path.join(staged.root, 'cwd'),
      },
    ];
    for (const c of cases) {
      test(c.name, async () => {
        const staged = stage({ backend: 'answering', extraFiles: { cwd: null, ...(c.files ?? {}) } });
        const result = await runProgram(staged, { env: c.env(staged), cwd: c.cwd?.(staged) });
        assert.equal(result.code, 1);
        const log = readLog(staged).toString('utf8');
        assert.equal(result.stderr, `${STARTUP_FAILURE_PREFIX}${c.message(staged)}\n${logTail(log)}\n`);
        assert.match(log, /^\n===== \d+ =====\n$/);
        assert.equal(fs.existsSync(staged.dataDir), true, 'the data folder is made before the start');
        assert.deepEqual(readReports(staged), []);
      });
    }
  });
});

describe('a report nobody reads', () => {
  // The program's standard error closed, or a pipe whose reader is gone: the start still
  // fails with exit code 1 (not a signal).
  const cases = [
    { name: 'standard error closed', script: 'exec "$0" 2>&-' },
    { name: 'standard error a pipe without reader', script: '"$0" 2>&1 >/dev/null | exit 0; exit "${PIPESTATUS[0]}"' },
  ];
  for (const c of cases) {
    test(c.name, async () => {
      const staged = stage({ backend: null });
      const program = spawn('/bin/bash', ['-c', c.script, staged.bin], { cwd: staged.root, env: staged.env(), stdio: 'ignore' });
      const [code, signal] = await new Promise((resolve) => program.on('close', (...args) => resolve(args)));
      assert.deepEqual({ code, signal }, { code: 1, signal: null });
      assert.match(readLog(staged).toString('utf8'), /^\n===== \d+ =====\n$/);
    });
  }
});

describe('the back end exits before answering', () => {
  const cases = [
    { name: 'exit code 3', backend: 'exit-code', env: {}, status: 'exit code: 3' },
    { name: 'exit code 0', backend: 'exit-code', env: { TW_TEST_EXIT_CODE: '0' }, status: 'exit code: 0' },
    { name: 'killed by SIGKILL', backend: 'kill-self', env: {}, status: 'signal: 9 (SIGKILL)' },
    { name: 'ended by SIGTERM', backend: 'kill-self', env: { TW_TEST_SIGNAL: 'SIGTERM' }, status: 'signal: 15 (SIGTERM)' },
  ];
  for (const c of cases) {
    test(c.name, async () => {
      const staged = stage({ backend: c.backend });
      const result = await runProgram(staged, { env: c.env });
      assert.equal(result.code, 1);
      const { message, tail } = parseReport(result.stderr);
      assert.equal(message, `后端进程已退出（${c.status}）。`);
      // The tail is read as soon as the exit is seen: the log as it stood then.
      const log = readLog(staged).toString('utf8');
      assert.ok(isTailOfSomePrefix(log, tail), `tail ${JSON.stringify(tail)} of log ${JSON.stringify(log)}`);
      assert.match(tail, /\n===== \d+ =====/);
      const started = readReports(staged).filter((r) => r.event === 'started');
      assert.equal(started.length, 1, 'the back end ran once');
    });
  }

  test('a folder named server.mjs passes the entry check and is handed to node', async () => {
    const staged = stage({ backend: null, extraFiles: { 'app/src/server.mjs': null } });
    const result = await runProgram(staged);
    assert.equal(result.code, 1);
    assert.equal(parseReport(result.stderr).message, '后端进程已退出（exit code: 1）。');
    assert.equal(fs.existsSync(staged.dataDir), true);
  });
});

describe('the back end never answers', () => {
  test('after 30 s the back end is killed and the tail reported', { timeout: 120_000 }, async () => {
    const staged = stage({ backend: 'never-answers' });
    const result = await runProgram(staged, { timeoutMs: 90_000 });
    assert.equal(result.code, 1);
    const { message, tail } = parseReport(result.stderr);
    assert.equal(message, '后端服务 30 秒内没有起来。');
    const log = readLog(staged).toString('utf8');
    assert.ok(isTailOfSomePrefix(log, tail), `tail ${JSON.stringify(tail)} of log ${JSON.stringify(log)}`);
    // The back end listened (so every probe was unanswered, not refused) and wrote its lines
    // long before the deadline.
    assert.ok(readReports(staged).some((r) => r.event === 'listening'));
    assert.ok(tail.endsWith('[server] never-answers line 1\n[server] never-answers line 2\n[server] never-answers line 3'), tail);
    const { pid } = readReports(staged).find((r) => r.event === 'started');
    await waitFor(() => !processRunning(pid), { what: `back end ${pid} to be gone` });
  });
});

describe('the window is not built', () => {
  test('without the navigation guard\'s module beside the program: reported, the back end stopped, exit code 1', async () => {
    const staged = stage();
    const module = fs.readdirSync(path.join(staged.root, 'web-extensions'))[0];
    assert.ok(module, 'the staged program has its navigation guard module');
    fs.rmSync(path.join(staged.root, 'web-extensions'), { recursive: true });
    // Only the program's stop may end this back end.
    const result = await runProgram(staged, { env: { TW_TEST_NO_WATCH: '1' } });
    assert.equal(result.code, 1);
    const expected = path.join(fs.realpathSync(staged.root), 'web-extensions', module);
    const { message } = parseReport(result.stderr);
    assert.equal(message,
      `窗口创建失败：the navigation guard's module for the web engine cannot be read: ${expected}: No such file or directory (os error 2)`);
    const { pid } = readReports(staged).find((r) => r.event === 'started');
    await waitFor(() => !processRunning(pid), { what: `back end ${pid} to be gone` });
  });
});
