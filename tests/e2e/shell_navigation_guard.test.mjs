// The navigation guard decides before anything is sent: a refused address on a second
// server (127.0.0.2, which records every request) receives nothing, neither the request nor a
// form's body, whichever way the main frame is sent there; address-less and local targets
// are refused as well; the page stays and answers page commands afterwards. Frames go
// where they like.
import assert from 'node:assert/strict';
import { setTimeout as delay } from 'node:timers/promises';
import { test } from 'node:test';

import { waitFor } from './lib/harness.mjs';
import { assertRefused, fakeOpener, startRecorder } from './lib/navigation.mjs';
import { geometry, startDrivenProgram, xdotool } from './lib/window.mjs';

const form = (method, action, value) => `const f = document.createElement('form');
  f.method = '${method}'; f.action = ${JSON.stringify(action)};
  const q = document.createElement('input'); q.name = 'q'; q.value = '${value}'; f.appendChild(q);
  document.body.appendChild(f); f.submit();`;

// Not yet: the engine ends the web process for a redirect to file: before any hook sees the
// address; the window loads its page again (shell_web_process) but cannot announce it. The
// other redirects that commit before the window can decide are in shell_navigation_backstop.
const fileRedirect = 'a redirect to file: is not announced yet';

// refused: the address the guard is asked about and announces; browser: whether it goes to
// xdg-open (only web and mail addresses do); loads: documents the page reports in all; leaves:
// the engine lets the navigation start, and so stops the page's requests.
const cases = [
  { name: 'a link', refused: (o) => `${o}/link`, browser: true,
    script: (o) => `const a = document.createElement('a'); a.href = '${o}/link'; document.body.appendChild(a); a.click();` },
  { name: 'location.href', refused: (o) => `${o}/href`, browser: true, script: (o) => `location.href = '${o}/href';` },
  { name: 'location.assign', refused: (o) => `${o}/assign`, browser: true, script: (o) => `location.assign('${o}/assign');` },
  { name: 'location.replace', refused: (o) => `${o}/replace`, browser: true, script: (o) => `location.replace('${o}/replace');` },
  { name: 'a GET form', refused: (o) => `${o}/get-form?q=secret-get`, browser: true, script: (o) => form('get', `${o}/get-form`, 'secret-get') },
  { name: 'a POST form', refused: (o) => `${o}/post-form`, browser: true, script: (o) => form('post', `${o}/post-form`, 'secret-post') },
  { name: 'target=_top from a frame', refused: (o) => `${o}/top`, browser: true,
    script: (o) => `const f = document.createElement('iframe'); f.src = '/frame-top?' + encodeURIComponent('${o}/top'); document.body.appendChild(f);` },
  { name: 'a meta refresh', refused: (o) => `${o}/meta`, browser: true,
    script: (o) => `const m = document.createElement('meta'); m.httpEquiv = 'refresh'; m.content = '0; url=${o}/meta'; document.head.appendChild(m);` },
  { name: 'a Refresh header', refused: (o) => `${o}/refresh`, browser: true, loads: 2,
    script: (o) => `location.href = '/refresh-header?' + encodeURIComponent('${o}/refresh');` },
  // Sent by a frame of another origin, or as a download the back end redirects: the engine
  // starts these loads itself (and stops the page's requests), and the main-frame request is
  // stopped as it leaves.
  { name: 'a sandboxed frame sending the top window away', refused: (o) => `${o}/sandboxed`, browser: true, leaves: true,
    script: (o) => `const f = document.createElement('iframe'); f.sandbox = 'allow-scripts allow-top-navigation';
      f.srcdoc = ${JSON.stringify(`<script>top.location.href = '${o}/sandboxed';</script>`)}; document.body.appendChild(f);` },
  { name: 'a download link that the back end redirects away', refused: (o) => `${o}/download`, browser: true, leaves: true,
    script: (o) => `const a = document.createElement('a'); a.download = 'file'; a.href = '/redirect-to?' + encodeURIComponent('${o}/download');
      document.body.appendChild(a); a.click();` },
  { name: 'about:blank', refused: () => 'about:blank', browser: false, script: () => `location.href = 'about:blank';` },
  { name: 'about:srcdoc', refused: () => 'about:srcdoc', browser: false, script: () => `location.href = 'about:srcdoc';` },
  { name: 'a redirect of the back end to file:', todo: fileRedirect, refused: () => 'file:///etc/hostname', browser: false,
    script: () => `location.href = '/redirect-to?' + encodeURIComponent('file:///etc/hostname');` },
];

test('refused main-frame navigations send nothing, are announced, and leave the page answering', async (t) => {
  for (const c of cases) {
    await t.test(c.name, { todo: c.todo }, async (tt) => {
      const outside = await startRecorder(tt);
      const opener = fakeOpener(tt);
      const { page, program } = await startDrivenProgram(tt, { env: { PATH: `${opener.dir}:${process.env.PATH}` } });
      const refused = c.refused(outside.origin);
      await page.run(c.script(outside.origin), { leaves: c.leaves ?? false });
      if (c.loads) await page.loads(c.loads);

      await waitFor(() => page.heard('tw:blocked-navigation').find((r) => r.payload === refused),
        { what: `tw:blocked-navigation for ${refused} (heard ${JSON.stringify(page.heard('tw:blocked-navigation'))})` });
      if (c.browser) await waitFor(() => opener.starts().length > 0, { what: 'xdg-open' });
      // The same document still answers: it did not leave, and it was not reloaded.
      await assertRefused({ page, outside, opener },
        { announced: [refused], opened: c.browser ? [[refused]] : [], loads: c.loads ?? 1 });
      program.kill('SIGKILL');
      await program.waitForExit(30_000);
    });
  }
});

test('window.open to a refused address is announced once, opens nothing and sends nothing', async (t) => {
  const outside = await startRecorder(t);
  const opener = fakeOpener(t);
  const { page, program, window } = await startDrivenProgram(t, { env: { PATH: `${opener.dir}:${process.env.PATH}` } });
  const refused = `${outside.origin}/popup`;
  const opened = await page.openFromClick(window, refused);
  assert.equal(opened.returned, 'null');
  await waitFor(() => opener.starts().length > 0, { what: 'xdg-open' });
  await assertRefused({ page, outside, opener }, { announced: [refused], opened: [[refused]], loads: 1 });
  program.kill('SIGKILL');
  await program.waitForExit(30_000);
});

test('a frame of another origin that sends the top window away after a real click: nothing sent, the address announced on the page', async (t) => {
  const outside = await startRecorder(t);
  const opener = fakeOpener(t);
  const { page, window } = await startDrivenProgram(t, { env: { PATH: `${opener.dir}:${process.env.PATH}` } });
  const port = await page.port();
  const refused = `${outside.origin}/from-frame`;
  // localhost is another origin than 127.0.0.1; the frame covers the page's top-left corner
  // with one link to the top window, which only a user's click may follow.
  const frame = `http://localhost:${port}/frame-top?${encodeURIComponent(refused)}`;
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
  await waitFor(() => opener.starts().length > 0, { what: 'xdg-open' });
  await waitFor(() => page.heard('tw:blocked-navigation').length > 0, { what: `tw:blocked-navigation for ${refused}` });
  await assertRefused({ page, outside, opener }, { announced: [refused], opened: [[refused]] });
});

test('two refused addresses stopped within one load of the page: each is announced and opened', async (t) => {
  const outside = await startRecorder(t);
  const opener = fakeOpener(t);
  const { page } = await startDrivenProgram(t, { env: { PATH: `${opener.dir}:${process.env.PATH}` } });
  const first = `${outside.origin}/while-loading`;
  const second = `${outside.origin}/redirected`;
  // The back end's slow redirect keeps the page's own load going while the page sends itself
  // elsewhere; then the redirect is stopped too.
  await page.run(`location.href = '/slow-redirect-to?' + encodeURIComponent('${second}');
    setTimeout(() => { location.href = '${first}'; }, 500);`, { leaves: true });
  await waitFor(() => page.heard('tw:blocked-navigation').length >= 2 && opener.starts().length >= 2,
    { what: 'both addresses announced and opened' });
  await assertRefused({ page, outside, opener }, { announced: [first, second], opened: [[first], [second]] });
});

test('an allowed form POST reaches the back end as the page sent it, body and all', async (t) => {
  const { page } = await startDrivenProgram(t);
  await page.run(form('post', '/posted', 'kept'));
  const [, second] = await page.loads(2);
  assert.match(second.href, /\/posted$/);
  const posted = page.reports().filter((r) => r.event === 'request' && r.url === '/posted');
  assert.deepEqual(posted.map((r) => [r.method, r.body]), [['POST', 'q=kept']]);
});

test('frames load and navigate to about:blank, srcdoc and data: documents, unannounced', async (t) => {
  const { page } = await startDrivenProgram(t);
  const port = await page.port();
  const report = (what) => `fetch('http://127.0.0.1:${port}/__test/report', { method: 'POST', mode: 'no-cors',
    body: JSON.stringify({ event: 'frame-ran', what: '${what}', href: location.href }) })`;
  const dataDocument = (what) => `data:text/html,${encodeURIComponent(`<script>${report(what)};</script>`)}`;
  // A srcdoc frame that then goes to a data: document on its own, once its report is out (the
  // frame's own navigation would cut it off).
  const srcdoc = `<script>${report('srcdoc')}.finally(() => { location.href = ${JSON.stringify(dataDocument('data after srcdoc'))}; });</script>`;
  await page.run(`const f = document.createElement('iframe'); f.srcdoc = ${JSON.stringify(srcdoc)}; document.body.appendChild(f);`);
  await page.frame('about:blank');
  await page.frame(dataDocument('data'));

  const ran = () => page.reports().filter((r) => r.event === 'frame-ran').map((r) => r.what).sort();
  await waitFor(() => ran().length >= 3 || null, { what: `the frames' scripts (ran ${JSON.stringify(ran())})` });
  assert.deepEqual(ran(), ['data', 'data after srcdoc', 'srcdoc']);
  const reply = await page.invoke('tw_window_state');
  assert.equal(reply.ok, true);
  await delay(500);
  assert.equal(page.loaded().length, 1);
  assert.deepEqual(page.heard('tw:blocked-navigation'), []);
});
