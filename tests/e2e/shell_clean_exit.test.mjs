// The main paths end with a normal exit, and in the sanitizer build that exit is where
// LeakSanitizer checks the whole run: start, page commands answered and refused, a refused
// navigation, then a close → exit 0 with no leak reported. LeakSanitizer never sees a program
// that is killed, so these runs end by themselves.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { waitFor } from './lib/harness.mjs';
import { fakeOpener } from './lib/navigation.mjs';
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
