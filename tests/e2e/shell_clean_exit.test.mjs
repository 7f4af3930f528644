// The main paths end with a normal exit, and in the sanitizer build that exit is where
// LeakSanitizer checks the whole run: start, page commands answered and refused, a refused
// navigation, then a close → exit 0 with no leak reported. LeakSanitizer never sees a program
// that is killed, so these runs end by themselves.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';

import { makeTempDir, waitFor } from './lib/harness.mjs';
import { closeThroughWindowManager, startDrivenProgram } from './lib/window.mjs';

// Set by the build for the sanitizer build's tests.
const sanitized = process.env.TARNWICK_SANITIZED === '1';

// ASan's exit statistics are printed by its own exit handler, which runs after the leak
// check's: seeing them proves that the check ran and found nothing.
const LEAK_CHECK_RAN = 'AddressSanitizer exit stats:';
const exitEnv = sanitized ? { ASAN_OPTIONS: [process.env.ASAN_OPTIONS, 'atexit=1'].filter(Boolean).join(':') } : {};

function assertCleanExit(exit) {
  assert.deepEqual({ code: exit.code, signal: exit.signal }, { code: 0, signal: null }, exit.stderr);
  assert.doesNotMatch(exit.stderr, /LeakSanitizer/);
  if (sanitized) assert.ok(exit.stderr.includes(LEAK_CHECK_RAN), `no leak check at exit; stderr:\n${exit.stderr}`);
}

// A folder with an "xdg-open" that records each start's arguments, NUL-terminated.
function fakeOpener(t) {
  const dir = makeTempDir('tarnwick-opener-');
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  const records = path.join(dir, 'records');
  fs.mkdirSync(records);
  fs.writeFileSync(path.join(dir, 'xdg-open'),
    `#!/bin/sh\nprintf '%s\\0' "$@" > "${records}/.$$" && mv "${records}/.$$" "${records}/$$"\n`, { mode: 0o755 });
  return {
    dir,
    starts: () => fs.readdirSync(records).filter((name) => !name.startsWith('.'))
      .map((name) => fs.readFileSync(path.join(records, name), 'utf8').split('\0').slice(0, -1)),
  };
}

test('start, page commands, a refused navigation, closed by the window manager: exit 0, no leak', async (t) => {
  const opener = fakeOpener(t);
  const { program, page, window } = await startDrivenProgram(t, { env: { PATH: `${opener.dir}:${process.env.PATH}`, ...exitEnv } });

  // Answered and refused calls: each keeps the page's reply until it is sent.
  for (const [cmd, args] of [
    ['tw_window_state', undefined],
    ['tw_window_fullscreen', undefined],
    ['tw_take_drop_paths', undefined],
    ['tw_window', { action: 'background', value: '#204060' }],
  ]) {
    const reply = await page.invoke(cmd, args);
    assert.equal(reply.ok, true, `${cmd}: ${JSON.stringify(reply)}`);
  }
  for (const [cmd, args] of [
    ['tw_window', { action: 'no-such-action' }],
    ['tw_window', { action: 7 }],
    ['tw_no_such_command', {}],
  ]) {
    const reply = await page.invoke(cmd, args);
    assert.equal(reply.ok, false, `${cmd}: ${JSON.stringify(reply)}`);
  }

  const refused = 'http://127.0.0.2:3333/refused';
  await page.run(`location.href = '${refused}';`);
  await waitFor(() => page.heard('tw:blocked-navigation').find((r) => r.payload === refused),
    { what: `tw:blocked-navigation for ${refused} (heard ${JSON.stringify(page.heard('tw:blocked-navigation'))}, reports ${JSON.stringify(page.reports().slice(-5))})` });
  await waitFor(() => opener.starts().length > 0, { what: 'xdg-open' });
  assert.deepEqual(opener.starts(), [[refused]]);
  assert.equal((await page.invoke('tw_window_state')).ok, true, 'the page still answers');

  closeThroughWindowManager(window);
  assertCleanExit(await program.waitForExit(60_000));
});

test('start, then the page closes the window: exit 0, no leak', async (t) => {
  const { program, page } = await startDrivenProgram(t, { env: exitEnv });
  const reply = await page.invokeReportingToTest('tw_window', { action: 'close' });
  assert.equal(reply.ok, true, JSON.stringify(reply));
  assertCleanExit(await program.waitForExit(60_000));
});
