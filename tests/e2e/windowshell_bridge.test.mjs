// The page bridge in a real web view: the round trip of a call, the call key checked before
// anything else, the access check against page address and window label, frames without the
// bridge, events to listeners, and the own-page scheme.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { reportScript, startProbe, startServer } from './windowshell/probe.mjs';

const KEY_TEXT = 'call rejected: missing or invalid call key';

const ATTEMPT = `
  const attempt = async (r, name, f) => {
    try { r[name] = { ok: await f() }; }
    catch (e) { r[name] = { err: e && e.message !== undefined ? String(e.message) : String(e) }; }
  };`;

const BRIDGE_PAGE = (frameOrigin) => `<!doctype html><title>bridge</title>
<script>${reportScript()}${ATTEMPT}
(async () => {
  const r = { api: typeof window.tarnwick, event: Object.keys(window.tarnwick?.event ?? {}).sort() };
  await attempt(r, 'echo', () => tarnwick.invoke('probe_echo', { value: { a: [1, 'x'], s: 'é' } }));
  await attempt(r, 'name', () => tarnwick.invoke('core:app|name'));
  await attempt(r, 'version', () => tarnwick.invoke('core:app|version'));
  await attempt(r, 'identifier', () => tarnwick.invoke('core:app|identifier'));
  await attempt(r, 'title', () => tarnwick.invoke('core:window|title'));
  await attempt(r, 'decorated', () => tarnwick.invoke('core:window|is_decorated'));
  await attempt(r, 'size', () => tarnwick.invoke('core:window|inner_size'));
  await attempt(r, 'bundle', () => tarnwick.window.isDecorated());
  r.frozen = Object.isFrozen(window.tarnwick);
  await attempt(r, 'minimize', () => tarnwick.invoke('core:window|minimize'));
  await attempt(r, 'startDrag', () => tarnwick.invoke('core:window|start_dragging'));
  await attempt(r, 'missing', () => tarnwick.invoke('probe_missing'));
  const channel = window.webkit.messageHandlers.tarnwick;
  await attempt(r, 'noKey', () => channel.postMessage(JSON.stringify({ cmd: 'probe_echo', args: { value: 'nokey' } })));
  await attempt(r, 'wrongKey', () => channel.postMessage('0'.repeat(64) + JSON.stringify({ cmd: 'core:window|minimize', args: {} })));
  await attempt(r, 'object', () => channel.postMessage({ cmd: 'probe_echo', args: { value: 'object' } }));
  await report({ kind: 'bridge', ...r });
})();
</script>
<iframe src="${frameOrigin}/frame"></iframe>`;

const FRAME_PAGE = `<!doctype html><title>frame</title>
<script>${reportScript()}${ATTEMPT}
(async () => {
  const r = { api: typeof window.tarnwick, dispatch: typeof window.__tarnwick_dispatch };
  const channel = window.webkit?.messageHandlers?.tarnwick;
  r.channel = typeof channel;
  if (channel) {
    await attempt(r, 'raw', () => channel.postMessage(JSON.stringify({ cmd: 'probe_echo', args: { value: 'frame' } })));
    await attempt(r, 'guess', () => channel.postMessage('a'.repeat(64) + JSON.stringify({ cmd: 'probe_echo', args: { value: 'guess' } })));
  }
  await report({ kind: 'frame', ...r });
})();
</script>`;

test('calls round-trip, the access table decides, and a call without the key stops before the check', async (t) => {
  const routes = { '/frame': FRAME_PAGE };
  const pages = await startServer(routes);
  t.after(() => pages.close());
  // The frame's origin differs by host name: same server, cross-origin to the page.
  routes['/'] = BRIDGE_PAGE(`http://localhost:${pages.port}`);
  const probe = startProbe(['--title', 'ws-bridge', '--url', `${pages.origin}/`, '--remote', pages.origin]);
  t.after(() => probe.kill());

  const r = await pages.waitForReport((x) => x.kind === 'bridge', 'the bridge report');
  assert.equal(r.api, 'object');
  assert.deepEqual(r.event, ['emit', 'emitTo', 'listen', 'unlisten']);
  assert.deepEqual(r.echo, { ok: { a: [1, 'x'], s: 'é' } });
  assert.deepEqual(r.name, { ok: 'Probe' });
  assert.deepEqual(r.version, { ok: '1.2.3' });
  assert.deepEqual(r.identifier, { ok: 'com.tarnwick.probe' });
  assert.deepEqual(r.title, { ok: 'ws-bridge' });
  assert.deepEqual(r.decorated, { ok: true });
  assert.equal(r.size.ok.width, 800);
  // The page API bundle on top of the bridge, and the object frozen after it.
  assert.deepEqual(r.bundle, { ok: true });
  assert.equal(r.frozen, true);
  // Withheld commands are refused by the table; a granted command that no handler takes is
  // not found; both texts name the command.
  assert.match(r.minimize.err, /core:window\|minimize/);
  assert.match(r.startDrag.err, /core:window\|start_dragging/);
  assert.equal(r.missing.err, 'command probe_missing not found');
  // Without the call key nothing else is looked at: not the access table, not the handler.
  assert.deepEqual(r.noKey, { err: KEY_TEXT });
  assert.deepEqual(r.wrongKey, { err: KEY_TEXT });
  assert.deepEqual(r.object, { err: KEY_TEXT });

  const f = await pages.waitForReport((x) => x.kind === 'frame', 'the frame report');
  assert.equal(f.api, 'undefined');
  assert.equal(f.dispatch, 'undefined');
  // The handler is reachable from every frame, but a frame has no key.
  assert.equal(f.channel, 'object');
  assert.deepEqual(f.raw, { err: KEY_TEXT });
  assert.deepEqual(f.guess, { err: KEY_TEXT });

  const dispatched = probe.lines.filter((line) => line.startsWith('dispatch '));
  assert.deepEqual(dispatched, ['dispatch probe_echo {"a":[1,"x"],"s":"é"}']);
});

test('a page that no pattern admits, or a window outside the grant, is refused', async (t) => {
  const page = `<!doctype html><title>refused</title><script>${reportScript()}${ATTEMPT}
  (async () => {
    const r = {};
    await attempt(r, 'name', () => tarnwick.invoke('core:app|name'));
    await attempt(r, 'echo', () => tarnwick.invoke('probe_echo', { value: 1 }));
    await report({ kind: 'refused', ...r });
  })();</script>`;
  const pages = await startServer({ '/': page });
  t.after(() => pages.close());
  const cases = [
    { name: 'another port', args: ['--remote', `http://127.0.0.1:${pages.port + 1}`] },
    { name: 'window label outside the grant', args: ['--remote', pages.origin, '--window-glob', 'other'] },
  ];
  for (const c of cases) {
    pages.reports.length = 0;
    const probe = startProbe(['--title', 'ws-refused', '--url', `${pages.origin}/`, ...c.args]);
    try {
      const r = await pages.waitForReport((x) => x.kind === 'refused', c.name);
      assert.match(r.name.err, /core:app\|name/, c.name);
      assert.match(r.echo.err, /probe_echo/, c.name);
      assert.equal(probe.lines.some((line) => line.startsWith('dispatch ')), false, c.name);
    } finally {
      probe.kill();
      await probe.waitForExit();
    }
  }
});

test('own pages: served from the page table with a fallback, checked as own pages', async (t) => {
  const cases = [
    // The grant covers the window: built-ins admitted, withheld ones refused.
    { url: 'tarnwick://localhost/index.html', glob: 'main', name: { ok: 'Probe' } },
    // Unknown paths get the index page.
    { url: 'tarnwick://localhost/no/such/page', glob: 'main', name: { ok: 'Probe' } },
    // Outside the grant the built-ins are refused, but the program's own commands from own
    // pages are not subject to the check.
    { url: 'tarnwick://localhost/index.html', glob: 'other', name: null },
  ];
  for (const c of cases) {
    const probe = startProbe(['--title', 'ws-own', '--url', c.url, '--window-glob', c.glob]);
    try {
      const line = await probe.waitFor('dispatch probe_echo ');
      const { own } = JSON.parse(line.slice('dispatch probe_echo '.length));
      assert.equal(own.script, true, 'the script of the page table loads with its type');
      assert.equal(own.href, c.url);
      if (c.name) assert.deepEqual(own.name, c.name);
      else assert.match(own.name.err, /core:app\|name/);
      assert.match(own.minimize.err, /core:window\|minimize/);
    } finally {
      probe.kill();
      await probe.waitForExit();
    }
  }
});

test('events reach every listener of the event, and no longer after unlisten', async (t) => {
  const page = `<!doctype html><title>events</title><script>${reportScript()}
  (async () => {
    await tarnwick.event.listen('probe:ping', (e) => report({ kind: 'ping', payload: e.payload, event: e.event }));
    await tarnwick.event.listen('probe:ping', (e) => report({ kind: 'ping-2', payload: e.payload }));
    await tarnwick.event.listen('probe:self', (e) => report({ kind: 'self', payload: e.payload }));
    const unlisten = await tarnwick.event.listen('probe:gone', (e) => report({ kind: 'gone', payload: e.payload }));
    await unlisten();
    await tarnwick.event.emit('probe:self', { from: 'page' });
    await report({ kind: 'listening' });
  })();</script>`;
  const pages = await startServer({ '/': page });
  t.after(() => pages.close());
  const probe = startProbe(['--title', 'ws-events', '--url', `${pages.origin}/`, '--remote', pages.origin]);
  t.after(() => probe.kill());

  await pages.waitForReport((x) => x.kind === 'listening', 'the listeners');
  const self = await pages.waitForReport((x) => x.kind === 'self', 'the page\'s own emit');
  assert.deepEqual(self.payload, { from: 'page' });

  assert.equal(await probe.command('emit probe:gone {"n":0}'), 'result emit ok');
  assert.equal(await probe.command('emit probe:ping {"n":1,"text":"</script>\\u2028"}'), 'result emit ok');
  const ping = await pages.waitForReport((x) => x.kind === 'ping', 'the event');
  assert.deepEqual(ping, { kind: 'ping', payload: { n: 1, text: '</script>\u2028' }, event: 'probe:ping' });
  await pages.waitForReport((x) => x.kind === 'ping-2', 'the second listener');
  assert.equal(pages.reports.some((x) => x.kind === 'gone'), false);
  assert.match(await probe.command('emit bad"name null'), /^result emit err /);
});
