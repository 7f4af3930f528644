// window.open from a page: no second window opens, the address loads in the main window, and
// the program runs on. The ASan + UBSan build once aborted here about ten seconds after the
// call, when the web engine freed the script context it had used for the page's messages.
import assert from 'node:assert/strict';
import { setTimeout as delay } from 'node:timers/promises';
import { test } from 'node:test';

import { hasDisplay, waitFor } from './lib/harness.mjs';
import { assertRefused, fakeOpener, startRecorder } from './lib/navigation.mjs';
import { closeThroughWindowManager, geometry, startDrivenProgram, visibleWindowsOf, xdotool } from './lib/window.mjs';

const skip = !hasDisplay() && 'needs an X display';

test('window.open loads the address in the main window; the program runs on and exits 0', { skip }, async (t) => {
  const { program, page, window } = await startDrivenProgram(t);
  const port = await page.port();

  const opened = await page.openFromClick(window, '/opened?by=window.open');
  assert.equal(opened.returned, 'null');
  const [, second] = await page.loads(2);
  assert.equal(second.href, `http://127.0.0.1:${port}/opened?by=window.open`);
  assert.deepEqual(visibleWindowsOf(program.pid), [window]);

  // The engine frees its shared script context some ten seconds after its last use; nothing
  // from the page may reach the program meanwhile.
  await delay(15_000);
  assert.equal(program.child.exitCode, null, `the program ended: ${program.stderr()}`);
  const answer = await page.invoke('tw_window_state', {});
  assert.equal(answer.ok, true, JSON.stringify(answer));

  closeThroughWindowManager(window);
  const exit = await program.waitForExit(30_000);
  assert.equal(exit.code, 0, exit.stderr);
  assert.doesNotMatch(exit.stderr, /runtime error|Sanitizer/);
});

test('each click that opens a refused address is announced and opened, a second one too', { skip }, async (t) => {
  const outside = await startRecorder(t);
  const opener = fakeOpener(t);
  const { page, window } = await startDrivenProgram(t, { env: { PATH: `${opener.dir}:${process.env.PATH}` } });
  const refused = `${outside.origin}/twice`;
  assert.equal((await page.openFromClick(window, refused)).returned, 'null');
  await waitFor(() => opener.starts().length === 1, { what: 'the first xdg-open' });
  await delay(1_500);
  assert.equal((await page.openFromClick(window, refused)).returned, 'null');
  await waitFor(() => opener.starts().length === 2, { what: `the second xdg-open (got ${JSON.stringify(opener.starts())})` });
  await assertRefused({ page, outside, opener }, { announced: [refused, refused], opened: [[refused], [refused]], loads: 1 });
});

// The window loads an allowed new-window target itself: as the page made the request, method
// and body.
test('a POST form with target=_blank sends its body to the back end, in the main window', { skip }, async (t) => {
  const { page, program, window } = await startDrivenProgram(t);
  // The engine opens windows only from a user's click: the next click submits the form.
  await page.run(`addEventListener('click', () => {
    const f = document.createElement('form'); f.method = 'post'; f.action = '/posted-blank'; f.target = '_blank';
    const q = document.createElement('input'); q.name = 'q'; q.value = 'kept'; f.appendChild(q);
    document.body.appendChild(f); f.submit();
  }, { once: true, capture: true });`, { leaves: true });
  const { x, y } = geometry(window);
  xdotool('mousemove', '--sync', String(x + 50), String(y + 50));
  xdotool('click', '1');
  const [, second] = await page.loads(2);
  assert.match(second.href, /\/posted-blank$/);
  assert.deepEqual(visibleWindowsOf(program.pid), [window]);
  const posted = page.reports().filter((r) => r.event === 'request' && r.url === '/posted-blank');
  assert.deepEqual(posted.map((r) => [r.method, r.body]), [['POST', 'q=kept']]);
});
