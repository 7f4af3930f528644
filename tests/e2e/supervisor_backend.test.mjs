// A back end that starts: what it receives (environment, argument, folder, the node program
// found), the port it is given, the log of its output, the first page the window opens, and
// its stop when the window closes.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, describe, test } from 'node:test';

import { otherEncodingLines } from '../backends/lib/other-encodings.mjs';
import {
  BACKEND_PORTS,
  closeWindowOf,
  holdPorts,
  makeTempDir,
  processRunning,
  readLog,
  readReports,
  stagerForThisFile,
  startProgram,
  waitFor,
  waitForReport,
} from './lib/harness.mjs';

const stage = stagerForThisFile();

// Runs the exit-code fixture (the back end reports what it got, then exits with code 3, so
// no window is involved) and answers its report and the program's pid.
async function startInfoOf(staged, env = {}) {
  const program = startProgram(staged, { env });
  const result = await program.waitForExit(60_000);
  assert.equal(result.code, 1, result.stderr);
  assert.match(result.stderr, /^\[Tarnwick\] 启动失败：后端进程已退出（exit code: 3）。\n/);
  const started = readReports(staged).filter((r) => r.event === 'started');
  assert.equal(started.length, 1);
  return { ...started[0], programPid: program.pid };
}

function namesLike(env, name) {
  return Object.keys(env).filter((key) => key.toLowerCase() === name.toLowerCase());
}

const ADDED_NAMES = ['TW_PORT', 'TW_PYTHON', 'TW_DATA_DIR', 'TW_RESOURCES', 'PYTHONUNBUFFERED', 'PYTHONIOENCODING', 'TW_PARENT_PID'];

// "NAME=VALUE" entries, sorted: an environment compared as a set.
function entriesOf(env) {
  return Object.entries(env).map(([name, value]) => `${name}=${value}`).sort();
}

// A stage whose program sees a GPU render node of its own: it runs in a mount namespace where
// /dev is an overlay that adds dri/renderD128, an ordinary file it may open. Answers null where
// such a namespace cannot be made (no root, no overlay file system).
function stageWithRenderNode(staged) {
  const script = `set -e
dir="$1"; shift
mount -t tmpfs tmpfs "$dir"
mkdir -p "$dir/upper/dri" "$dir/work" "$dir/shm"
: > "$dir/upper/dri/renderD128"
chmod 666 "$dir/upper/dri/renderD128"
mount --bind /dev/shm "$dir/shm"
mount -t overlay overlay -o "lowerdir=/dev,upperdir=$dir/upper,workdir=$dir/work" /dev
mount --move "$dir/shm" /dev/shm
exec "$@"`;
  const mounts = path.join(staged.root, 'render-node');
  fs.mkdirSync(mounts);
  const wrapper = path.join(staged.root, 'with-render-node');
  fs.writeFileSync(wrapper, `#!/bin/sh\nexec unshare -m --propagation private sh -c '${script}' sh '${mounts}' '${staged.bin}' "$@"\n`, { mode: 0o755 });
  const unshare = ['-m', '--propagation', 'private', 'sh', '-c', script, 'sh', mounts];
  const check = spawnSync('unshare', [...unshare, 'test', '-w', '/dev/dri/renderD128']);
  return check.status === 0 ? { ...staged, bin: wrapper } : null;
}

describe('the back end process', () => {
  test('gets its argument, folder and exactly the added variables', async () => {
    const staged = stage({ backend: 'exit-code' });
    const root = fs.realpathSync(staged.root);
    const info = await startInfoOf(staged, {
      TW_START_PATH: '/kept',
      tw_port: 'lower-case inherited',
      Tw_Data_Dir: 'mixed-case inherited',
      pythonunbuffered: '0',
      TW_PYTHON: undefined,
    });
    assert.deepEqual(info.argv, [path.join(root, 'app/src/server.mjs')]);
    assert.equal(info.cwd, path.join(root, 'app'));
    const { env } = info;
    assert.ok(BACKEND_PORTS.includes(Number(env.TW_PORT)), env.TW_PORT);
    assert.match(env.TW_PORT, /^[1-9]\d*$/);
    assert.equal(env.TW_DATA_DIR, staged.dataDir);
    assert.ok(fs.statSync(staged.dataDir).isDirectory(), 'the data folder is created before the start');
    assert.equal(env.TW_RESOURCES, root);
    assert.equal(env.PYTHONUNBUFFERED, '1');
    assert.equal(env.PYTHONIOENCODING, 'utf-8');
    assert.equal(env.TW_PARENT_PID, String(info.programPid));
    assert.equal('TW_PYTHON' in env, false, 'no interpreter found, none inherited');
    // One variable per added name, spelt as added; the inherited spellings are gone.
    assert.deepEqual(namesLike(env, 'TW_PORT'), ['TW_PORT']);
    assert.deepEqual(namesLike(env, 'TW_DATA_DIR'), ['TW_DATA_DIR']);
    assert.deepEqual(namesLike(env, 'PYTHONUNBUFFERED'), ['PYTHONUNBUFFERED']);
    // Everything else is inherited unchanged.
    assert.equal(env.TW_NODE_BIN, process.execPath);
    assert.equal(env.TW_START_PATH, '/kept');
    assert.equal(env.XDG_STATE_HOME, staged.stateHome);
  });

  describe('its whole environment is the launching one plus the seven variables', () => {
    const cases = [
      { name: 'without a GPU render node', renderNode: false, env: {} },
      { name: 'with a GPU render node', renderNode: true, env: {} },
      { name: 'with the engine\'s drawing chosen at the launch', renderNode: false, env: { WEBKIT_SKIA_ENABLE_CPU_RENDERING: '0' } },
      // The start-up notice and the activation token belong to the program's own window: a
      // window the back end opened with them would take over the program's start-up notice.
      {
        name: 'with start-up tokens at the launch, which it does not get',
        renderNode: false,
        env: {
          DESKTOP_STARTUP_ID: 'tarnwick-test_TIME0',
          XDG_ACTIVATION_TOKEN: 'tarnwick-test-token',
          DESKTOP_STARTUP_ID_KEPT: 'only the exact names are left out',
          TW_TEST_INHERITED: 'kept',
          tw_port: 'lower-case inherited',
        },
        notPassedOn: ['DESKTOP_STARTUP_ID', 'XDG_ACTIVATION_TOKEN'],
      },
    ];
    for (const c of cases) {
      test(c.name, async (t) => {
        const staged = stage({ backend: 'exit-code' });
        const launched = c.renderNode ? stageWithRenderNode(staged) : staged;
        if (!launched) {
          t.skip('no mount namespace with a render node of its own can be made here');
          return;
        }
        // PWD as the start folder, so that the shell of the render-node wrapper keeps it.
        const extra = { WEBKIT_SKIA_ENABLE_CPU_RENDERING: undefined, TW_PYTHON: undefined, PWD: staged.root, ...c.env };
        const { env } = await startInfoOf(launched, extra);
        assert.deepEqual(ADDED_NAMES.filter((name) => name in env), ADDED_NAMES.filter((name) => name !== 'TW_PYTHON'));
        const notPassedOn = c.notPassedOn ?? [];
        const expected = Object.fromEntries(Object.entries(staged.env(extra))
          .filter(([name]) => !ADDED_NAMES.includes(name.toUpperCase()) && !notPassedOn.includes(name)));
        for (const name of ADDED_NAMES) if (name in env) expected[name] = env[name];
        assert.deepEqual(entriesOf(env), entriesOf(expected));
        assert.deepEqual(namesLike(env, 'TW_PORT'), ['TW_PORT']);
      });
    }
  });

  test('gets the next port when 3199 is held', async () => {
    const staged = stage({ backend: 'exit-code' });
    const held = await holdPorts([3199]);
    try {
      const { env } = await startInfoOf(staged);
      // 3200 on a machine of its own; the port test binds without address reuse, so a port
      // with connections of an earlier run in TIME_WAIT is passed over too, and other runs
      // may share the machine: the exact choice is a unit test's matter.
      assert.ok(BACKEND_PORTS.slice(1).map(String).includes(env.TW_PORT), env.TW_PORT);
    } finally {
      await held.release();
    }
  });

  describe('TW_PYTHON', () => {
    const cases = [
      { name: 'none found, none inherited', files: {}, env: { TW_PYTHON: undefined }, expected: undefined },
      {
        name: 'an inherited value naming a missing file passes through unchanged',
        files: {},
        env: { TW_PYTHON: '/no/such/python' },
        expected: '/no/such/python',
      },
      { name: 'an existing TW_PYTHON', files: { 'py/python': '' }, env: (root) => ({ TW_PYTHON: `${root}/py/python` }), expected: (root) => `${root}/py/python` },
      { name: 'python/bin/python3 in the resource folder', files: { 'python/bin/python3': '' }, env: { TW_PYTHON: undefined }, expected: (root) => `${root}/python/bin/python3` },
      { name: 'app/.venv/bin/python', files: { 'app/.venv/bin/python': '' }, env: { TW_PYTHON: undefined }, expected: (root) => `${root}/app/.venv/bin/python` },
      {
        name: 'the resource folder wins over the venv, and a missing TW_PYTHON is passed over',
        files: { 'python/bin/python3': '', 'app/.venv/bin/python': '' },
        env: { TW_PYTHON: '/no/such/python' },
        expected: (root) => `${root}/python/bin/python3`,
      },
    ];
    for (const c of cases) {
      test(c.name, async () => {
        const staged = stage({ backend: 'exit-code', extraFiles: c.files });
        const root = fs.realpathSync(staged.root);
        const env = typeof c.env === 'function' ? c.env(root) : c.env;
        const expected = typeof c.expected === 'function' ? c.expected(root) : c.expected;
        const info = await startInfoOf(staged, env);
        assert.equal(info.env.TW_PYTHON, expected);
      });
    }
  });

  describe('the node program', () => {
    const pathDir = makeTempDir('tarnwick-e2e-path-');
    fs.symlinkSync(process.execPath, path.join(pathDir, 'node'));
    after(() => fs.rmSync(pathDir, { recursive: true, force: true }));
    const cases = [
      { name: 'node beside the program', beside: true, env: { TW_NODE_BIN: undefined, PATH: '/nonexistent' }, argv0: (root) => `${root}/node` },
      { name: 'node on PATH, empty entries skipped', beside: false, env: { TW_NODE_BIN: undefined, PATH: `::/nonexistent:${pathDir}` }, argv0: () => `${pathDir}/node` },
      { name: 'beside the program wins over PATH', beside: true, env: { TW_NODE_BIN: undefined, PATH: pathDir }, argv0: (root) => `${root}/node` },
      { name: 'a bare TW_NODE_BIN is searched for', beside: false, env: { TW_NODE_BIN: 'node', PATH: pathDir }, argv0: () => `${pathDir}/node` },
    ];
    for (const c of cases) {
      test(c.name, async () => {
        const staged = stage({ backend: 'exit-code' });
        if (c.beside) fs.symlinkSync(process.execPath, path.join(staged.root, 'node'));
        const root = fs.realpathSync(staged.root);
        const info = await startInfoOf(staged, c.env);
        assert.equal(info.argv0, c.argv0(root));
      });
    }
  });
});

// Starts the program on a back end that answers and waits until the window asked for its
// first page; closes the window at the end.
async function withRunningProgram(staged, env, body) {
  const program = startProgram(staged, { env });
  try {
    const started = await waitForReport(staged, (r) => r.event === 'started', { timeoutMs: 30_000 });
    const firstPage = await waitForReport(staged, (r) => r.event === 'request', { timeoutMs: 60_000 });
    await body({ program, started, firstPage });
    await closeWindowOf(program.pid);
    const result = await program.waitForExit(30_000);
    return { result, started };
  } finally {
    program.kill('SIGKILL');
  }
}

describe('a back end that answers', () => {
  test('the window opens TW_START_PATH less its leading slashes; closing it stops the back end', async () => {
    const staged = stage({ backend: 'answering' });
    const { result, started } = await withRunningProgram(
      staged,
      { TW_START_PATH: '//deep/page?x=1#frag', TW_TEST_NO_WATCH: '1' },
      async ({ firstPage }) => {
        assert.equal(firstPage.url, '/deep/page?x=1');
      },
    );
    assert.equal(result.code, 0, result.stderr);
    assert.equal(result.stderr.includes('启动失败'), false);
    // The program waited for the back end's end before it exited.
    assert.equal(processRunning(started.pid), false);
    // The fixture also wrote what it saw into TW_DATA_DIR.
    const saved = JSON.parse(fs.readFileSync(path.join(staged.dataDir, 'backend-env.json'), 'utf8'));
    assert.equal(saved.env.TW_DATA_DIR, staged.dataDir);
  });

  test('a back end that answers only after a while still gets its window', async () => {
    const staged = stage({ backend: 'answering' });
    const { result } = await withRunningProgram(staged, { TW_TEST_READY_AFTER_MS: '2500' }, async ({ firstPage }) => {
      assert.equal(firstPage.url, '/');
    });
    assert.equal(result.code, 0, result.stderr);
  });

  test('server.log holds the header and every line with its tag, byte for byte', async () => {
    const staged = stage({ backend: 'log-lines' });
    fs.mkdirSync(staged.logDir, { recursive: true });
    fs.writeFileSync(staged.logPath, 'earlier run without a final line feed');
    const stdoutRecords = [
      '[server] crlf line\n',
      '[server] two crs\r\n',
      '[server] tab\there\x01 and / "quote"\n',
      '[server] 中文 行\n',
      '[server] stdout goes on\n',
      '[server] no final line feed\n',
    ];
    const stderrRecords = ['[server!] \n', '[server!] after empty\n', '[server!] bad\uFFFD\n', '[server!] after the invalid line\n'];
    await withRunningProgram(staged, {}, async () => {
      await waitFor(() => readLog(staged).toString('utf8').includes(stdoutRecords.at(-1)), { what: 'the last stdout record' });
      await waitFor(() => readLog(staged).toString('utf8').includes(stderrRecords.at(-1)), { what: 'the last stderr record' });
      const bytes = readLog(staged);
      const text = bytes.toString('utf8');
      const header = /^earlier run without a final line feed\n===== \d+ =====\n/.exec(text);
      assert.ok(header, JSON.stringify(text.slice(0, 80)));
      // The records of the two streams may interleave, each whole.
      const records = text.slice(header[0].length).match(/\[server!?\] [^\n]*\n/g) ?? [];
      assert.equal(records.join(''), text.slice(header[0].length), 'nothing but whole records');
      assert.deepEqual(records.filter((r) => r.startsWith('[server] ')), stdoutRecords);
      assert.deepEqual(records.filter((r) => r.startsWith('[server!] ')), stderrRecords);
      // The line that is not valid UTF-8 is logged with U+FFFD, and the stream goes on.
      assert.equal(bytes.includes(Buffer.from([0x62, 0x61, 0x64, 0xff])), false);
      assert.equal(readReports(staged).find((r) => r.event === 'stderr-after-invalid')?.ok, true);
    });
  });

  test('lines in other encodings on both streams: every line logged in order, U+FFFD for what is not UTF-8; the back end lives on', async () => {
    const staged = stage({ backend: 'other-encodings' });
    // The record of each line: the bytes decoded as UTF-8 by the Encoding standard, which
    // replaces each invalid sequence with U+FFFD.
    const recordsOf = (name, tag) => otherEncodingLines(name).map((line) => `[${tag}] ${new TextDecoder().decode(line)}\n`);
    const stdoutRecords = recordsOf('out', 'server');
    const stderrRecords = recordsOf('err', 'server!');
    const program = startProgram(staged);
    try {
      const started = await waitForReport(staged, (r) => r.event === 'started');
      await waitForReport(staged, (r) => r.event === 'output-done' || r.event === 'write-error', { timeoutMs: 60_000 });
      const failed = readReports(staged).filter((r) => r.event === 'write-error');
      assert.equal(failed.length, 0, `${failed.length} writes of the back end failed, the first: ${JSON.stringify(failed[0])}`);
      await waitFor(() => readLog(staged).toString('utf8').includes(stdoutRecords.at(-1)), { what: 'the last stdout record' });
      await waitFor(() => readLog(staged).toString('utf8').includes(stderrRecords.at(-1)), { what: 'the last stderr record' });
      const bytes = readLog(staged);
      const text = bytes.toString('utf8');
      assert.ok(bytes.equals(Buffer.from(text)), 'server.log is valid UTF-8');
      const records = text.match(/\[server!?\] [^\n]*\n/g) ?? [];
      assert.deepEqual(records.filter((r) => r.startsWith('[server] ')), stdoutRecords);
      assert.deepEqual(records.filter((r) => r.startsWith('[server!] ')), stderrRecords);
      await waitForReport(staged, (r) => r.event === 'request', { timeoutMs: 60_000 });
      assert.equal(processRunning(started.pid), true, 'the back end is alive');
      await closeWindowOf(program.pid);
      const result = await program.waitForExit(30_000);
      assert.equal(result.code, 0, result.stderr);
    } finally {
      program.kill('SIGKILL');
    }
  });
});
