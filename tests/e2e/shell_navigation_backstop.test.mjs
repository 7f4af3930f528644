// Main-frame navigations that the engine commits without giving the window a say first: a
// back-end redirect to an address-less or local scheme, and a frame of another origin that
// sends the top window away. The window returns to the back end's page (restored when the
// engine kept it, else loaded again), the address is refused and announced there once, the
// default browser is not started for it, and the page answers page commands afterwards.
import assert from 'node:assert/strict';
import { setTimeout as delay } from 'node:timers/promises';
import { test } from 'node:test';

import { waitFor } from './lib/harness.mjs';
import { assertRefused, fakeOpener, startRecorder } from './lib/navigation.mjs';
import { geometry, startDrivenProgram, xdotool } from './lib/window.mjs';

const redirect = (address) => `'/redirect-to?' + encodeURIComponent(${JSON.stringify(address)})`;
const sandboxedFrame = (address) => `const f = document.createElement('iframe');
  f.sandbox = 'allow-scripts allow-top-navigation';
  f.srcdoc = ${JSON.stringify(`<script>top.location.href = ${JSON.stringify(address)};</script>`)};
  document.body.appendChild(f);`;

// refused: the address announced (none when the engine never tells it); restored: whether
// the page comes back with its state (from the engine's back-forward cache) or is loaded
// again; leaves: the engine lets the navigation start, and so stops the page's requests.
const cases = [
  { name: 'a redirect to data: after location.href', refused: 'data:text/html,redirected', restored: true, leaves: true,
    script: `location.href = ${redirect('data:text/html,redirected')};` },
  { name: 'a redirect to about:blank after location.href', refused: 'about:blank', restored: true, leaves: true,
    script: `location.href = ${redirect('about:blank')};` },
  { name: 'a redirect to data: after location.replace', refused: 'data:text/html,replaced', restored: false, leaves: true,
    script: `location.replace(${redirect('data:text/html,replaced')});` },
  { name: 'a sandboxed frame sending the top window to about:blank', refused: 'about:blank', restored: true, leaves: true,
    script: sandboxedFrame('about:blank') },
  // The engine refuses it before the commit and reports the load failed: the page never left.
  { name: 'a sandboxed frame sending the top window to data:', refused: 'data:text/html,from-frame', restored: true, leaves: true,
    script: sandboxedFrame('data:text/html,from-frame') },
  { name: 'the page sending itself to about:blank', refused: 'about:blank', restored: true,
    script: `location.href = 'about:blank';` },
  // The engine kills the web process for it before any hook sees the address.
  { name: 'a redirect to file:', refused: null, restored: false, leaves: true,
    script: `location.href = ${redirect('file:///etc/hostname')};` },
];

test('navigations committed behind the window\'s back: the page returns, the address is announced once', async (t) => {
  for (const c of cases) {
    await t.test(c.name, async (tt) => {
      const outside = await startRecorder(tt);
      const opener = fakeOpener(tt);
      const { page, program } = await startDrivenProgram(tt, { env: { PATH: `${opener.dir}:${process.env.PATH}` } });
      const port = await page.port();
      await page.run(`window.kept = 'state'; ${c.script}`, { leaves: c.leaves ?? false });
      if (c.refused) {
        await waitFor(() => page.heard('tw:blocked-navigation').length > 0,
          { what: `tw:blocked-navigation for ${c.refused}` });
      }
      if (!c.restored) await page.loads(2);
      const reply = await page.invoke('tw_window_state');
      assert.equal(reply.ok, true);
      // The page that answers is the back end's first page, with its state when restored.
      await page.run(`fetch('/kept?' + encodeURIComponent(String(window.kept) + ' ' + location.href));`);
      await waitFor(() => page.reports().find((r) => r.event === 'request' && r.url.startsWith('/kept?')),
        { what: 'the page\'s state report' });
      const kept = decodeURIComponent(page.reports().find((r) => r.event === 'request' && r.url.startsWith('/kept?')).url.slice('/kept?'.length));
      assert.equal(kept, `${c.restored ? 'state' : 'undefined'} http://127.0.0.1:${port}/`);
      await assertRefused({ page, outside, opener },
        { announced: c.refused ? [c.refused] : [], opened: [], loads: c.restored ? 1 : 2 });
      program.kill('SIGKILL');
      await program.waitForExit(30_000);
    });
  }
});

test('a frame of another origin that sends the top window to about:blank after a real click: back on the page, announced once', async (t) => {
  const outside = await startRecorder(t);
  const opener = fakeOpener(t);
  const { page, program, window } = await startDrivenProgram(t, { env: { PATH: `${opener.dir}:${process.env.PATH}` } });
  const port = await page.port();
  // localhost is another origin than 127.0.0.1; the frame covers the page's top-left corner
  // with one link to the top window, which only a user's click may follow.
  const frame = `http://localhost:${port}/frame-top?${encodeURIComponent('about:blank')}`;
  await page.run(`window.kept = 'state'; document.body.style.margin = '0';
    const f = document.createElement('iframe'); f.src = ${JSON.stringify(frame)};
    f.style.cssText = 'position:fixed; left:0; top:0; width:400px; height:300px; border:0';
    document.body.appendChild(f);`, { leaves: true });
  await waitFor(() => page.reports().find((r) => r.event === 'request' && r.url.startsWith('/frame-top?')),
    { what: 'the frame\'s request' });
  await delay(500);
  const { x, y } = geometry(window);
  xdotool('mousemove', '--sync', String(x + 10), String(y + 12));
  xdotool('click', '1');
  await waitFor(() => page.heard('tw:blocked-navigation').length > 0, { what: 'tw:blocked-navigation for about:blank' });
  const reply = await page.invoke('tw_window_state');
  assert.equal(reply.ok, true);
  await page.run(`fetch('/kept?' + encodeURIComponent(String(window.kept) + ' ' + location.href));`);
  const kept = await waitFor(() => page.reports().find((r) => r.event === 'request' && r.url.startsWith('/kept?')),
    { what: 'the page\'s state report' });
  assert.equal(decodeURIComponent(kept.url.slice('/kept?'.length)), `state http://127.0.0.1:${port}/`);
  await assertRefused({ page, outside, opener }, { announced: ['about:blank'], opened: [], loads: 1 });
});

// A refusal is announced each time, not only the first time that address was refused: the
// same address committed by a later navigation, however it came, is a navigation of its own.
const again = [
  { name: 'a redirect to data: twice', refused: 'data:text/html,again',
    scripts: [`location.href = ${redirect('data:text/html,again')};`, `location.href = ${redirect('data:text/html,again')};`] },
  { name: 'about:blank by the page, then by a sandboxed frame', refused: 'about:blank',
    scripts: [`location.href = 'about:blank';`, sandboxedFrame('about:blank')] },
];

test('the same address refused again later is announced again', async (t) => {
  for (const c of again) {
    await t.test(c.name, async (tt) => {
      const { page, program } = await startDrivenProgram(tt);
      const announced = () => page.heard('tw:blocked-navigation').map((r) => r.payload);
      for (const [index, script] of c.scripts.entries()) {
        await page.run(script, { leaves: true });
        await waitFor(() => announced().length > index,
          { what: `announcement number ${index + 1} of ${c.refused} (heard ${JSON.stringify(announced())})` });
      }
      const reply = await page.invoke('tw_window_state');
      assert.equal(reply.ok, true);
      await delay(500);
      assert.deepEqual(announced(), c.scripts.map(() => c.refused));
      program.kill('SIGKILL');
      await program.waitForExit(30_000);
    });
  }
});
