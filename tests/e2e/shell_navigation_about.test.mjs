// Main-frame navigations that the page starts itself to addresses without a server of their
// own (about:blank, about:srcdoc, data:, file:, custom schemes, mailto:) are refused before
// anything replaces the page: the page goes on with its script state, answering page
// commands; each is announced once, and only mailto: goes to the browser. The engine refuses
// file: and the program's own tarnwick: pages to a web page by itself, before anything of the
// program hears of it: those stay unannounced. Frames still go to such documents freely.
import assert from 'node:assert/strict';
import { setTimeout as delay } from 'node:timers/promises';
import { test } from 'node:test';

import { waitFor } from './lib/harness.mjs';
import { fakeOpener } from './lib/navigation.mjs';
import { startDrivenProgram } from './lib/window.mjs';

const targets = [
  { to: 'about:blank', announced: true },
  { to: 'about:srcdoc', announced: true },
  { to: 'data:text/html,replaced', announced: true },
  { to: 'web+custom://x', announced: true },
  { to: 'mailto:someone@example.com', announced: true, browser: true },
  { to: 'file:///etc/hostname', announced: false },
  { to: 'tarnwick://localhost/index.html', announced: false },
];

const ways = {
  'location.href': (to) => `location.href = ${JSON.stringify(to)};`,
  'a link': (to) => `const a = document.createElement('a'); a.href = ${JSON.stringify(to)};
    document.body.appendChild(a); a.click();`,
  'location.replace': (to) => `location.replace(${JSON.stringify(to)});`,
  'a meta refresh': (to) => `const m = document.createElement('meta'); m.httpEquiv = 'refresh';
    m.content = ${JSON.stringify(`0; url=${to}`)}; document.head.appendChild(m);`,
};

test('the page sending its main frame to a local address is refused and keeps the page', async (t) => {
  for (const { to: target, announced: isAnnounced, browser } of targets) {
    await t.test(target, async (tt) => {
      const opener = fakeOpener(tt);
      const { page, program } = await startDrivenProgram(tt, { env: { PATH: `${opener.dir}:${process.env.PATH}` } });
      await page.run(`window.keptState = 'kept';`);
      const announced = () => page.heard('tw:blocked-navigation').map((r) => r.payload);
      for (const [way, script] of Object.entries(ways)) {
        const before = announced().length;
        await page.run(script(target));
        if (isAnnounced) {
          await waitFor(() => announced().length > before,
            { what: `the announcement of ${target} by ${way} (heard ${JSON.stringify(announced())})` });
        } else {
          // Time for a load that should not happen; the next step finds the page or not.
          await delay(500);
        }
      }
      const id = `state-${Math.random()}`;
      await page.run(`report({ event: 'state', id: '${id}', kept: window.keptState, href: location.href });`);
      const state = await waitFor(() => page.reports().find((r) => r.event === 'state' && r.id === id),
        { what: 'the page\'s state' });
      assert.equal(state.kept, 'kept');
      const reply = await page.invoke('tw_window_state');
      assert.equal(reply.ok, true);
      await delay(500);
      assert.deepEqual(announced(), isAnnounced ? Object.keys(ways).map(() => target) : []);
      assert.deepEqual(opener.starts(), browser ? Object.keys(ways).map(() => [target]) : []);
      assert.equal(page.loaded().length, 1);
      assert.equal(state.href, page.loaded()[0].href);
      program.kill('SIGKILL');
      await program.waitForExit(30_000);
    });
  }
});

test('frames sent to about:blank, about:srcdoc and data: by the page go there, unannounced', async (t) => {
  const { page } = await startDrivenProgram(t);
  const port = await page.port();
  const ran = `fetch('http://127.0.0.1:${port}/__test/report', { method: 'POST', mode: 'no-cors',
    body: JSON.stringify({ event: 'frame-ran', what: 'data in the frame' }) });`;
  const dataDocument = `data:text/html,${encodeURIComponent(`<script>${ran}</script>`)}`;
  // A same-origin frame that the page then sends on, and one that it gives a srcdoc.
  await page.frame('/frame');
  const id = `frames-${Math.random()}`;
  await page.run(`const frame = document.querySelector('iframe');
    const steps = [() => { frame.contentWindow.location.href = 'about:blank'; },
      () => { frame.srcdoc = '<p>srcdoc'; }, () => { frame.removeAttribute('srcdoc'); frame.src = ${JSON.stringify(dataDocument)}; }];
    const seen = [];
    frame.onload = () => {
      try { seen.push(frame.contentWindow.location.href); } catch { seen.push('another origin'); }
      const next = steps.shift();
      if (next) next(); else report({ event: 'frames', id: '${id}', seen });
    };
    steps.shift()();`);
  const frames = await waitFor(() => page.reports().find((r) => r.event === 'frames' && r.id === id),
    { what: 'the frame\'s three documents' });
  assert.deepEqual(frames.seen.slice(0, 2), ['about:blank', 'about:srcdoc']);
  await waitFor(() => page.reports().find((r) => r.event === 'frame-ran' && r.what === 'data in the frame'),
    { what: 'the data: document in the frame' });
  const reply = await page.invoke('tw_window_state');
  assert.equal(reply.ok, true);
  await delay(500);
  assert.equal(page.loaded().length, 1);
  assert.deepEqual(page.heard('tw:blocked-navigation'), []);
});

test('fragments, the history API and going back within the origin go on, unannounced', async (t) => {
  const { page } = await startDrivenProgram(t);
  const base = `http://127.0.0.1:${await page.port()}`;
  const where = async () => {
    const id = `where-${Math.random()}`;
    await page.run(`report({ event: 'where', id: '${id}', href: location.href, kept: window.keptState });`);
    return waitFor(() => page.reports().find((r) => r.event === 'where' && r.id === id), { what: 'the page\'s address' });
  };
  await page.run(`window.keptState = 'kept'; location.hash = '#fragment'; history.pushState({}, '', '/pushed?x');`);
  const { href, kept } = await where();
  assert.deepEqual({ href, kept }, { href: `${base}/pushed?x`, kept: 'kept' });
  // Going back either restores this document (its loop of steps does not survive that: it
  // reports the restore itself) or loads it again.
  await page.run(`addEventListener('pageshow', (e) => {
    if (e.persisted) report({ event: 'restored', href: location.href, kept: window.keptState });
  });`);
  await page.go('/second');
  await page.loads(2);
  await page.run('history.back();');
  const back = await waitFor(() => page.reports().find((r) => r.event === 'restored') ?? page.loaded()[2],
    { what: 'the first page again' });
  assert.equal(back.href, `${base}/pushed?x`);
  await delay(500);
  assert.deepEqual(page.heard('tw:blocked-navigation'), []);
});
