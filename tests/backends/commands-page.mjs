// A back end whose page runs steps that the test hands in and reports what came of them.
//
// The test posts steps to http://127.0.0.1:TW_PORT/__test/step (JSON); the page fetches them
// one by one from /__test/next?seq=N and runs them in the main window:
//   { op: 'invoke', id, cmd, args }   tarnwick.invoke → report answer { ok, value | error },
//                                     also POSTed to `alsoTo` when the step names an address
//   { op: 'go', id, href }            location.href = href
//   { op: 'frame', id, src }          adds an iframe
//   { op: 'deep', id, via, name, depth }
//                                     sends an array nested `depth` deep, made in the page:
//                                     via 'invoke' as the argument "deep" of command `name`,
//                                     'emit' or 'emitTo' (to "main") as the payload of event
//                                     `name`, 'post' straight to the message channel (no call
//                                     key); reports answer { ok, value | error }
//   { op: 'open', id, href }          the next click calls window.open(href) → report
//                                     { event: 'opened', id, returned } ('null' or 'window')
//   { op: 'run', id, script, leaves } reports { event: 'running', id }, then runs the script
//                                     as a function body in the page; `leaves` when it leads
//                                     to a navigation that the engine lets start, with `report(record)`
//                                     to report more
// Every page load reports { event: 'loaded', href }, after listening to tw:native-drop and
// tw:blocked-navigation; a mouse press is reported as { event: 'pressed' }; every event heard is reported as { event: 'heard', name, payload }.
// Requests for pages are reported as { event: 'request', url, host, method, body }. "/redirect-out" redirects to
// an outside address, "/redirect-to?<address>" to the address given ("/slow-redirect-to?<address>"
// after 2.5 s); "/frame" is a page for
// iframes, "/frame-top?<address>" a frame whose link with target=_top leads there once
// clicked; "/refresh-header?<address>" is this page with a Refresh header to the address;
// "/slow/<name>.gif" and "/slow/<name>.txt" answer (an image, a text) after 2.5 s.
import http from 'node:http';
import { report, startInfo, watchParent } from './lib/fixture.mjs';

const port = Number(process.env.TW_PORT);
// Pages of an earlier back end on the same port (another run) must not take this run's steps
// or report into it: the page carries this back end's token with every request.
const token = String(Math.random()).slice(2);
report(startInfo());
if (!process.env.TW_TEST_NO_WATCH) watchParent();

const page = `<!doctype html>
<html><head><meta charset="utf-8"><title>commands</title>
<style>html, body { margin: 0; height: 100%; background: transparent; }</style>
</head><body>
<script>
(async () => {
  const token = '${token}';
  const post = (record) => fetch('/__test/report',
    { method: 'POST', headers: { 'x-tw-test-token': token }, body: JSON.stringify(record) });
  // Too deep to travel as JSON through the test's steps, so the page makes it itself.
  const sendDeep = ({ via, name, depth }) => {
    let deep = [];
    for (let level = 1; level < depth; level++) deep = [deep];
    if (via === 'invoke') return window.tarnwick.invoke(name, { deep });
    if (via === 'emit') return window.tarnwick.event.emit(name, deep);
    if (via === 'emitTo') return window.tarnwick.event.emitTo('main', name, deep);
    return window.webkit.messageHandlers.tarnwick.postMessage(deep);
  };
  const describe = (e) => (typeof e === 'string' ? e : String(e && e.message !== undefined ? e.message : e));
  for (const name of ['tw:native-drop', 'tw:blocked-navigation']) {
    await window.tarnwick.event.listen(name, (e) => post({ event: 'heard', name, payload: e.payload }));
  }
  window.addEventListener('mousedown', (e) => post({ event: 'pressed', button: e.button }), true);
  // doc tells this document's reports from those of a page loaded before or after it.
  await post({ event: 'loaded', href: location.href, doc: String(Math.random()).slice(2) });
  // The cursor lives in sessionStorage: a page loaded after this one takes the next step.
  // A navigation that the engine lets start (a 'go' to this origin, or one that a 'run' step
  // says it leads to) has the engine stop this page's requests at once. When the load is
  // stopped later (the back end redirects it elsewhere) the page stays without them; when the
  // window returns to it from the back-forward cache, it comes back without them. So once such
  // a step ran, a failed step request is asked again; before that, a failed one ends the loop,
  // as the fault it is.
  let leaving = false;
  for (;;) {
    const seq = Number(sessionStorage.getItem('tw-test-seq') ?? 0);
    let res;
    try {
      res = await fetch('/__test/next?seq=' + seq, { headers: { 'x-tw-test-token': token } });
    } catch (e) {
      if (!leaving) throw e;
      await new Promise((r) => setTimeout(r, 30));
      continue;
    }
    if (res.status === 204) { await new Promise((r) => setTimeout(r, 30)); continue; }
    const step = await res.json();
    sessionStorage.setItem('tw-test-seq', String(seq + 1));
    if (step.op === 'invoke' || step.op === 'deep') {
      let record;
      try {
        const value = await (step.op === 'invoke' ? window.tarnwick.invoke(step.cmd, step.args) : sendDeep(step));
        record = { event: 'answer', id: step.id, ok: true, value };
      } catch (e) {
        record = { event: 'answer', id: step.id, ok: false, error: describe(e), type: typeof e };
      }
      // An answer that the back end may not live to hear ("close") also goes to the test.
      if (step.alsoTo) {
        fetch(step.alsoTo, { method: 'POST', mode: 'no-cors', keepalive: true, body: JSON.stringify(record) })
          .catch(() => {});
      }
      await post(record);
    } else if (step.op === 'go') {
      await post({ event: 'going', id: step.id });
      leaving = true;
      location.href = step.href;
    } else if (step.op === 'frame') {
      const frame = document.createElement('iframe');
      frame.src = step.src;
      frame.onload = () => post({ event: 'frame-loaded', id: step.id });
      document.body.appendChild(frame);
    } else if (step.op === 'run') {
      await post({ event: 'running', id: step.id });
      // A script that starts a navigation the engine lets start says so, as a 'go' does.
      if (step.leaves) leaving = true;
      new Function('report', step.script)(post);
    } else if (step.op === 'open') {
      // The engine lets a page open windows only from a user's click: the next click calls
      // window.open.
      window.addEventListener('click', () => {
        let returned;
        try {
          returned = window.open(step.href) === null ? 'null' : 'window';
        } catch (e) {
          returned = 'threw ' + describe(e);
        }
        // The page may be replaced right away: a request marked keepalive outlives it.
        fetch('/__test/report', { method: 'POST', keepalive: true, headers: { 'x-tw-test-token': token },
          body: JSON.stringify({ event: 'opened', id: step.id, returned }) });
      }, { once: true, capture: true });
      await post({ event: 'armed', id: step.id });
    }
  }
})();
</script>
</body></html>
`;

const framePage = `<!doctype html><meta charset="utf-8"><title>frame</title><p>frame</p>
<script>fetch('http://127.0.0.1:${port}/__test/report', { method: 'POST', mode: 'no-cors',
  body: JSON.stringify({ event: 'frame-ran', href: location.href, bridge: typeof window.tarnwick }) });</script>`;

const steps = [];
const onePixelGif = Buffer.from('R0lGODlhAQABAIAAAAAAAP///yH5BAEAAAAALAAAAAABAAEAAAIBRAA7', 'base64');

function readBody(req) {
  return new Promise((resolve) => {
    const chunks = [];
    req.on('data', (c) => chunks.push(c));
    req.on('end', () => resolve(Buffer.concat(chunks).toString('utf8')));
  });
}

const server = http.createServer(async (req, res) => {
  if (req.url === '/__diag') {
    res.writeHead(200, { 'content-type': 'text/plain' });
    res.end('ok');
    return;
  }
  if (req.url === '/__test/step' && req.method === 'POST') {
    steps.push(JSON.parse(await readBody(req)));
    res.writeHead(204, { 'access-control-allow-origin': '*' });
    res.end();
    return;
  }
  const fromThisRun = req.headers['x-tw-test-token'] === token;
  if (req.url.startsWith('/__test/next?seq=')) {
    if (!fromThisRun) {
      res.writeHead(204);
      res.end();
      return;
    }
    const step = steps[Number(req.url.slice('/__test/next?seq='.length))];
    if (!step) {
      res.writeHead(204);
      res.end();
      return;
    }
    res.writeHead(200, { 'content-type': 'application/json', 'cache-control': 'no-store' });
    res.end(JSON.stringify(step));
    return;
  }
  if (req.url === '/__test/report' && req.method === 'POST') {
    const record = JSON.parse(await readBody(req));
    // The frame's report comes from another origin, without the token; it carries no step.
    if (fromThisRun || record.event === 'frame-ran') report(record);
    res.writeHead(204, { 'access-control-allow-origin': '*' });
    res.end();
    return;
  }
  report({ event: 'request', url: req.url, host: req.headers.host, method: req.method, body: await readBody(req) });
  if (req.url.startsWith('/slow/')) {
    await new Promise((resolve) => setTimeout(resolve, 2500));
    const image = req.url.endsWith('.gif');
    res.writeHead(200, { 'content-type': image ? 'image/gif' : 'text/plain', 'cache-control': 'no-store' });
    res.end(image ? onePixelGif : `slow ${req.url}`);
    return;
  }
  if (req.url === '/redirect-out') {
    res.writeHead(302, { location: 'https://example.invalid/redirected?from=backend' });
    res.end();
    return;
  }
  const query = decodeURIComponent(req.url.slice(req.url.indexOf('?') + 1));
  if (req.url.startsWith('/redirect-to?') || req.url.startsWith('/slow-redirect-to?')) {
    if (req.url.startsWith('/slow')) await new Promise((resolve) => setTimeout(resolve, 2500));
    res.writeHead(302, { location: query });
    res.end();
    return;
  }
  if (req.url.startsWith('/frame-top?')) {
    res.writeHead(200, { 'content-type': 'text/html; charset=utf-8', 'cache-control': 'no-store' });
    res.end(`<!doctype html><a id=top target=_top href="${query.replaceAll('"', '&quot;')}">top</a>
<script>document.getElementById('top').click();</script>`);
    return;
  }
  const headers = { 'content-type': 'text/html; charset=utf-8', 'cache-control': 'no-store' };
  if (req.url.startsWith('/refresh-header?')) headers.refresh = `1; url=${query}`;
  res.writeHead(200, headers);
  res.end(req.url.startsWith('/frame') ? framePage : page);
});

server.listen(port, '127.0.0.1', () => report({ event: 'listening' }));
