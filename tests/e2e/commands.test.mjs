// The page commands from a real back-end page in the real main window: each action of
// tw_window, the state queries, the drop list, argument and action errors, and "close".
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { processRunning, waitFor } from './lib/harness.mjs';
import {
  geometry, isHidden, isMaximized, screenPixel, settledScreenPixel, startDrivenProgram, xdotool,
} from './lib/window.mjs';

const ok = (value) => ({ ok: true, value });
const answer = (reply) => (reply.ok ? { ok: true, value: reply.value } : { ok: false, error: reply.error });

test('page commands act on the main window and answer as the page expects', async (t) => {
  const { program, page, window } = await startDrivenProgram(t);
  const backendPid = (await waitFor(() => page.reports().find((r) => r.event === 'started'))).pid;

  await t.test('state queries and the empty drop list', async () => {
    assert.deepEqual(answer(await page.invoke('tw_window_state')), ok(false));
    assert.deepEqual(answer(await page.invoke('tw_window_fullscreen')), ok(false));
    assert.deepEqual(answer(await page.invoke('tw_take_drop_paths')), ok([]));
    assert.deepEqual(answer(await page.invoke('tw_take_drop_paths')), ok([]));
  });

  await t.test('unknown actions are rejected with their text and change nothing', async () => {
    for (const action of ['Close', 'maximize', '', 'minimize ']) {
      const reply = await page.invoke('tw_window', { action });
      assert.deepEqual(answer(reply), { ok: false, error: `未知窗口动作：${action}` });
      assert.equal(reply.type, 'string');
    }
    assert.equal(isMaximized(window), false);
    assert.equal(isHidden(window), false);
    assert.equal(processRunning(program.pid), true);
  });

  await t.test('argument errors come from the window shell and name the key', async () => {
    for (const args of [{}, { action: 7 }, { action: null }, { value: 'minimize' }]) {
      const reply = await page.invoke('tw_window', args);
      assert.equal(reply.ok, false, JSON.stringify(args));
      assert.match(reply.error, /action/);
      assert.doesNotMatch(reply.error, /未知窗口动作/);
    }
  });

  await t.test('command names are matched exactly', async () => {
    for (const cmd of ['TW_WINDOW_STATE', 'tw_window_state ', 'tw_window_stat']) {
      const reply = await page.invoke(cmd);
      assert.equal(reply.ok, false, cmd);
      assert.match(reply.error, new RegExp(cmd.trim()));
    }
  });

  await t.test('toggle-max maximises, then restores, and the window manager agrees', async () => {
    const first = answer(await page.invoke('tw_window', { action: 'toggle-max', value: '#000000' }));
    await waitFor(() => isMaximized(window), { what: '_NET_WM_STATE maximised' });
    assert.deepEqual(answer(await page.invoke('tw_window_state')), ok(true));
    const second = answer(await page.invoke('tw_window', { action: 'toggle-max' }));
    await waitFor(() => !isMaximized(window), { what: '_NET_WM_STATE restored' });
    assert.deepEqual(answer(await page.invoke('tw_window_state')), ok(false));
    // The answers are the state read after each action.
    assert.deepEqual([first, second], [ok(true), ok(false)]);
  });

  await t.test('background colours the transparent page; bad colour texts change nothing', async () => {
    const g = geometry(window);
    const probe = [g.x + Math.floor(g.width / 2), g.y + Math.floor(g.height / 2)];
    const before = await settledScreenPixel(...probe);
    assert.notDeepEqual(before, [30, 144, 255]);
    const bad = [undefined, null, 0x1e90ff, true, '', '1E90ff', '#1E90f', '#1E90ff00', ' #1E90ff', '#1E90fg'];
    const badRound = async () => {
      for (const value of bad) {
        const args = value === undefined ? { action: 'background' } : { action: 'background', value };
        assert.deepEqual(answer(await page.invoke('tw_window', args)), ok(false), JSON.stringify(value));
      }
      // One more round trip so that a repaint of any change would have happened.
      await page.invoke('tw_window_state');
    };
    await badRound();
    assert.deepEqual(await settledScreenPixel(...probe), before);
    assert.deepEqual(answer(await page.invoke('tw_window', { action: 'background', value: '#1E90ff' })), ok(false));
    await waitFor(() => screenPixel(...probe).join() === '30,144,255', { what: 'the pixel turning (30,144,255)' });
    await badRound();
    assert.deepEqual(await settledScreenPixel(...probe), [30, 144, 255]);
  });

  await t.test('start-drag moves the window with the pressed mouse', async () => {
    const g = geometry(window);
    xdotool('mousemove', '--sync', String(g.x + 300), String(g.y + 300));
    const presses = page.reports().filter((r) => r.event === 'pressed').length;
    xdotool('mousedown', '1');
    try {
      // The press must have reached the web view before the drag can start from it.
      await waitFor(() => page.reports().filter((r) => r.event === 'pressed').length > presses,
        { what: 'the press in the page' });
      assert.deepEqual(answer(await page.invoke('tw_window', { action: 'start-drag' })), ok(false));
      // The window manager takes the pointer only once it has handled the move request, which
      // may be late on a busy machine: keep moving the held pointer until the window follows.
      let step = 0;
      await waitFor(() => {
        step += 1;
        const k = Math.min(step, 6) + (step > 6 ? step % 2 : 0);
        xdotool('mousemove', String(g.x + 300 + k * 20), String(g.y + 300 + k * 13));
        const now = geometry(window);
        return now.x !== g.x || now.y !== g.y;
      }, { what: 'the window moving' });
    } finally {
      xdotool('mouseup', '1');
    }
  });

  await t.test('minimize hides the window and answers its maximised state', async () => {
    assert.deepEqual(answer(await page.invoke('tw_window', { action: 'minimize' })), ok(false));
    await waitFor(() => isHidden(window), { what: '_NET_WM_STATE_HIDDEN' });
    xdotool('windowactivate', '--sync', window);
    await waitFor(() => !isHidden(window), { what: 'the window back' });
  });

  await t.test('close answers, then the back end is stopped and the program exits 0', async () => {
    assert.deepEqual(answer(await page.invokeReportingToTest('tw_window', { action: 'close' })), ok(false));
    const exit = await program.waitForExit(30_000);
    assert.equal(exit.code, 0, exit.stderr);
    assert.equal(processRunning(backendPid), false);
  });
});
