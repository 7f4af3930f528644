// Deeply nested arguments from a real back-end page in the real main window: command
// arguments and event payloads far too deep are refused with the window shell's argument
// error, whether or not the command is granted, and the program goes on answering; values of
// ordinary depth still travel whole.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { processRunning, waitFor } from './lib/harness.mjs';
import { startDrivenProgram } from './lib/window.mjs';

const KEY_TEXT = 'call rejected: missing or invalid call key';

// Deep enough to overflow the main thread's stack of a debug build if anything recursed.
const TOO_DEEP = 20_000;

/**
 * Has the page send an array nested `depth` deep (see the fixture's 'deep' step) and answers
 * the page's report; fails at once when the program ends meanwhile.
 */
async function sendDeep(program, page, via, name, depth) {
  const id = page.nextId++;
  await page.step({ op: 'deep', id, via, name, depth });
  return waitFor(() => {
    if (!processRunning(program.pid)) throw new Error(`the program ended on ${via} ${name} at depth ${depth}`);
    return page.reports().find((r) => r.event === 'answer' && r.id === id);
  }, { timeoutMs: 60_000, what: `the answer to ${via} ${name} at depth ${depth}` });
}

function depthOf(value) {
  let depth = 0;
  for (let level = value; Array.isArray(level); level = level[0]) depth++;
  return depth;
}

test('arguments nested too deep are refused and the program keeps answering', async (t) => {
  const { program, page } = await startDrivenProgram(t);

  await t.test('commands, granted or not, and event payloads', async () => {
    const cases = [
      { via: 'invoke', name: 'tw_window_state', command: 'tw_window_state', key: 'deep' },
      // Refused by the access table, and unknown to everyone: the depth is refused first.
      { via: 'invoke', name: 'core:window|minimize', command: 'core:window|minimize', key: 'deep' },
      { via: 'invoke', name: 'tw_no_such_command', command: 'tw_no_such_command', key: 'deep' },
      { via: 'emit', name: 'tw:native-drop', command: 'core:event|emit', key: 'payload' },
      { via: 'emitTo', name: 'tw:native-drop', command: 'core:event|emit_to', key: 'payload' },
    ];
    for (const c of cases) {
      const reply = await sendDeep(program, page, c.via, c.name, TOO_DEEP);
      assert.equal(reply.ok, false, c.name);
      assert.ok(reply.error.startsWith(`invalid args \`${c.key}\` for command \`${c.command}\`: `),
        `${c.via} ${c.name}: ${reply.error}`);
      assert.match(reply.error, /nested deeper than/);
      const after = await page.invoke('tw_window_state');
      assert.deepEqual([after.ok, after.value], [true, false], `the call after ${c.via} ${c.name}`);
    }
    assert.equal(page.heard('tw:native-drop').length, 0, 'no refused payload was delivered');
    assert.equal(processRunning(program.pid), true);
  });

  await t.test('a deep value posted to the channel without the call key', async () => {
    const reply = await sendDeep(program, page, 'post', '', TOO_DEEP);
    assert.equal(reply.ok, false);
    assert.equal(reply.error, KEY_TEXT);
    const after = await page.invoke('tw_window_state');
    assert.deepEqual([after.ok, after.value], [true, false]);
    assert.equal(processRunning(program.pid), true);
  });

  await t.test('values of ordinary depth still travel whole', async () => {
    const reply = await page.invoke('tw_window_state', { deep: [[[[[[[[[[1]]]]]]]]]] });
    assert.deepEqual([reply.ok, reply.value], [true, false]);
    assert.deepEqual([(await sendDeep(program, page, 'invoke', 'tw_window_state', 100)).ok], [true]);
    const emitted = await sendDeep(program, page, 'emit', 'tw:native-drop', 100);
    assert.deepEqual([emitted.ok, emitted.value], [true, null]);
    const heard = await waitFor(() => page.heard('tw:native-drop')[0], { what: 'the emitted payload' });
    assert.equal(depthOf(heard.payload), 100);
  });
});
