// Where the lock of a running copy lives, run as unprivileged users: what another user leaves
// in a shared folder cannot stop a start, and a long runtime folder works. Each case starts
// the program, checks that a later start hands over (the minimised window comes back) and
// that the running copy lives on.
//
// The tests run as root and take two user ids that no account uses (the kernel needs no
// account to run a process as a user); they are skipped, saying so, when not run as root.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { test } from 'node:test';

import { processRunning, stageProgram, startProgram, waitFor } from './lib/harness.mjs';
import { isHidden, minimizeThroughWindowManager, waitForWindowOf } from './lib/window.mjs';

const asRoot = process.getuid?.() === 0;
const skip = asRoot ? false : 'needs root to run the program as other users';

const usedIds = new Set();
function unusedId() {
  for (;;) {
    const id = 61000 + Math.floor(Math.random() * 4000);
    if (usedIds.has(id)) continue;
    const known = spawnSync('getent', ['passwd', String(id)]).status === 0
      || spawnSync('getent', ['group', String(id)]).status === 0;
    if (known) continue;
    usedIds.add(id);
    return id;
  }
}

/** Removes a path in a clean-up step, where a failure must not keep the next steps from running. */
function removeQuietly(target) {
  try {
    fs.rmSync(target, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
  } catch (error) {
    console.error(`cannot remove ${target}: ${error.message}`);
  }
}

/** The ids of the processes that run as the user. */
function processesOf(uid) {
  return fs.readdirSync('/proc').filter((name) => /^\d+$/.test(name)).filter((pid) => {
    try {
      return new RegExp(`^Uid:\\s+${uid}\\s`, 'm').test(fs.readFileSync(`/proc/${pid}/status`, 'utf8'));
    } catch {
      return false;
    }
  });
}

/**
 * A user id with a home folder of its own; the folder is removed after the test, once the
 * user's processes (the program's web processes end a moment after it) are gone.
 */
function makeUser(t) {
  const uid = unusedId();
  const home = fs.mkdtempSync(path.join(os.tmpdir(), 'tw-user-'));
  fs.chownSync(home, uid, uid);
  t.after(async () => {
    await waitFor(() => processesOf(uid).length === 0, { timeoutMs: 15_000, what: `the processes of user ${uid} to end` })
      .catch(() => {});
    removeQuietly(home);
  });
  return { uid, gid: uid, home };
}

/** Makes everything of the stage readable for every user; the report file writable. */
function openStageToUsers(stage) {
  spawnSync('chmod', ['-R', 'a+rX', stage.root]);
  fs.writeFileSync(stage.reportPath, '');
  fs.chmodSync(stage.reportPath, 0o666);
}

/**
 * The environment of a user's session: the home folder for every per-user folder (the
 * stage's XDG folders belong to root), and the runtime folder as given (none: unset).
 */
function userEnv(user, runtimeDir) {
  return {
    HOME: user.home,
    XDG_DATA_HOME: undefined,
    XDG_STATE_HOME: undefined,
    XDG_CACHE_HOME: undefined,
    XDG_CONFIG_HOME: undefined,
    XDG_RUNTIME_DIR: runtimeDir,
  };
}

/** Starts the program as the user; a later start of the same user brings its window back. */
async function startsAndHandsOver(t, user, runtimeDir) {
  const stage = stageProgram({ backend: 'commands-page' });
  t.after(() => stage.cleanup());
  openStageToUsers(stage);
  // Node and the staged program must be within the user's reach (a Node under a private
  // folder or a private temp folder is not).
  const reach = spawnSync(process.execPath, ['-e', `require('fs').readFileSync(${JSON.stringify(stage.entryPath)})`],
    { uid: user.uid, gid: user.gid });
  if (reach.status !== 0) {
    t.skip(`another user cannot run ${process.execPath} on ${stage.entryPath}`);
    return false;
  }
  const env = userEnv(user, runtimeDir);
  const run = { env, cwd: user.home, user: { uid: user.uid, gid: user.gid } };

  const first = startProgram(stage, run);
  t.after(() => first.kill('SIGKILL'));
  const exited = first.waitForExit(120_000).catch(() => null);
  const window = await Promise.race([
    waitForWindowOf(first.pid),
    exited.then((exit) => { throw new Error(`the program ended: ${JSON.stringify(exit)}`); }),
  ]);
  minimizeThroughWindowManager(window);
  await waitFor(() => isHidden(window), { what: 'the window minimised' });

  const later = await startProgram(stage, run).waitForExit(30_000);
  assert.equal(later.code, 0, later.stderr);
  await waitFor(() => !isHidden(window), { what: 'the window brought back by the later start' });
  assert.equal(processRunning(first.pid), true, first.stderr());
  first.kill('SIGKILL');
  await exited;
  return true;
}

test('what another user made under the old shared lock name stops no start', { skip }, async (t) => {
  const makers = {
    folder: (name, other) => fs.mkdirSync(name, { mode: 0o755 }),
    file: (name) => fs.writeFileSync(name, ''),
    symlink: (name, other) => fs.symlinkSync(other.home, name),
  };
  for (const [kind, make] of Object.entries(makers)) {
    await t.test(kind, async (t) => {
      const other = makeUser(t);
      const user = makeUser(t);
      // The name a start without a runtime folder used to take: predictable, in /tmp.
      const taken = `/tmp/com.tarnwick.desktop-${user.uid}`;
      fs.rmSync(taken, { recursive: true, force: true });
      make(taken, other);
      fs.lchownSync(taken, other.uid, other.gid);
      t.after(() => removeQuietly(taken));

      if (!await startsAndHandsOver(t, user, undefined)) return;
      assert.equal(fs.lstatSync(taken).uid, other.uid, 'the other user\'s entry is left alone');
    });
  }
});

test('a runtime folder too long for a socket address takes the lock and hands over', { skip }, async (t) => {
  const user = makeUser(t);
  let runtime = path.join(user.home, 'run');
  runtime += '-'.repeat(200 - runtime.length);
  assert.equal(Buffer.byteLength(runtime), 200);
  fs.mkdirSync(runtime, { mode: 0o700 });
  fs.chownSync(runtime, user.uid, user.gid);

  await startsAndHandsOver(t, user, runtime);
});
