// A refused navigation that the page starts itself leaves the page's own requests alone: an
// image, a fetch and an XHR still on their way when a link (or location.href, a form, a
// mailto: link) sends the main frame elsewhere all finish as if nothing had happened, and the
// refused address is announced once, sent nothing and went to the browser once.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { waitFor } from './lib/harness.mjs';
import { assertRefused, fakeOpener, startRecorder } from './lib/navigation.mjs';
import { startDrivenProgram } from './lib/window.mjs';

const click = (href) => `const a = document.createElement('a'); a.href = ${JSON.stringify(href)};
  document.body.appendChild(a); a.click();`;
const postForm = (action) => `const f = document.createElement('form'); f.method = 'post';
  f.action = ${JSON.stringify(action)}; document.body.appendChild(f); f.submit();`;

const cases = [
  { name: 'a link to another origin', refused: (o) => `${o}/docs`, leave: (o) => click(`${o}/docs`) },
  { name: 'location.href to another origin', refused: (o) => `${o}/href`, leave: (o) => `location.href = '${o}/href';` },
  { name: 'a POST form to another origin', refused: (o) => `${o}/form`, leave: (o) => postForm(`${o}/form`) },
  { name: 'a mailto: link', refused: () => 'mailto:someone@example.com', leave: () => click('mailto:someone@example.com') },
];

// Starts an image, a fetch and an XHR that the back end answers after 2.5 s, leaves for the
// refused address 300 ms later, and reports how each of the three ended.
const inFlight = (name, leave) => `
  const image = new Promise((resolve) => {
    const img = new Image();
    img.onload = () => resolve('load ' + img.naturalWidth);
    img.onerror = () => resolve('error');
    img.src = '/slow/${name}.gif';
  });
  const fetched = fetch('/slow/${name}.txt').then((r) => r.text(), (e) => 'failed: ' + e.message);
  const xhr = new Promise((resolve) => {
    const request = new XMLHttpRequest();
    request.open('GET', '/slow/${name}-xhr.txt');
    request.onload = () => resolve(request.responseText);
    request.onerror = () => resolve('error');
    request.onabort = () => resolve('abort');
    request.send();
  });
  setTimeout(() => { ${leave} }, 300);
  Promise.all([image, fetched, xhr]).then(([image, fetched, xhr]) => report({ event: 'settled', image, fetched, xhr }));
  for (const [what, promise] of [['image', image], ['fetched', fetched], ['xhr', xhr]])
    promise.then((value) => report({ event: 'one-settled', what, value }));`;

test('a refused navigation leaves the requests in flight to finish', async (t) => {
  for (const [index, c] of cases.entries()) {
    await t.test(c.name, async (tt) => {
      const outside = await startRecorder(tt);
      const opener = fakeOpener(tt);
      const { page, program } = await startDrivenProgram(tt, { env: { PATH: `${opener.dir}:${process.env.PATH}` } });
      const refused = c.refused(outside.origin);
      const name = `case${index}`;
      await page.run(inFlight(name, c.leave(outside.origin)));

      const settled = await waitFor(() => page.reports().find((r) => r.event === 'settled'),
        { what: 'the image, the fetch and the XHR to settle' }).catch((e) => {
        throw new Error(`${e.message}; settled: ${JSON.stringify(page.reports().filter((r) => r.event === 'one-settled'))}`);
      });
      const { image, fetched, xhr } = settled;
      assert.deepEqual({ image, fetched, xhr },
        { image: 'load 1', fetched: `slow /slow/${name}.txt`, xhr: `slow /slow/${name}-xhr.txt` });
      await waitFor(() => opener.starts().length > 0, { what: 'xdg-open' });
      await assertRefused({ page, outside, opener }, { announced: [refused], opened: [[refused]], loads: 1 });
      program.kill('SIGKILL');
      await program.waitForExit(30_000);
    });
  }
});
