// The navigation handler of a web view: asked for the first load, every main-frame navigation
// and each redirect; never for navigations inside frames; a refusal keeps the page; a request
// for a new window opens none and is put to the handler instead.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { reportScript, startProbe, startServer, until, waitForWindow, windowGeometry, xdotool } from './windowshell/probe.mjs';

const PAGE = (name, body = '') => `<!doctype html><title>${name}</title>
<style>html, body { margin: 0; height: 100%; } a { display: block; height: 100%; }</style>
<script>${reportScript()}
  tarnwick.event.listen('probe:go', (e) => { location.href = e.payload; })
    .then(() => report({ kind: 'loaded', name: ${JSON.stringify(name)}, href: location.href }));
</script>${body}`;

test('main-frame navigations, redirects and new-window requests go to the handler; frames do not', async (t) => {
  const routes = {};
  const pages = await startServer(routes);
  t.after(() => pages.close());
  const frameOrigin = `http://localhost:${pages.port}`;
  const redirect = (target) => (req, res) => { res.writeHead(302, { location: target }); res.end(); };
  Object.assign(routes, {
    '/': PAGE('home', `<iframe src="${frameOrigin}/frame"></iframe>`),
    '/frame': `<script>location.replace('/frame-next');</script>`,
    '/frame-next': `<script>${reportScript()} report({ kind: 'frame-next' });</script>`,
    '/second': PAGE('second'),
    '/redirect': redirect('/second?via=redirect'),
    '/redirect-out': redirect(`${frameOrigin}/denied-redirect`),
    '/links': PAGE('links', `<a id=link target=_blank href="/popup">open</a>`),
    '/popup': PAGE('popup'),
  });
  const probe = startProbe(['--title', 'ws-nav', '--url', `${pages.origin}/`, '--remote', pages.origin,
    '--deny-nav', 'denied']);
  t.after(() => probe.kill());
  const navs = () => probe.lines.filter((line) => line.startsWith('nav '));
  const loaded = (href) => pages.waitForReport((x) => x.kind === 'loaded' && x.href === href, `the page ${href}`);
  const go = async (target) => assert.equal(await probe.command(`emit probe:go ${JSON.stringify(target)}`), 'result emit ok');

  // The first load is asked; the frame's own navigation is not.
  await loaded(`${pages.origin}/`);
  await pages.waitForReport((x) => x.kind === 'frame-next', 'the frame\'s navigation');
  assert.deepEqual(navs(), [`nav main ${pages.origin}/ allow`]);

  // A redirect: the request and then its target.
  await go('/redirect');
  await loaded(`${pages.origin}/second?via=redirect`);
  assert.deepEqual(navs().slice(1), [`nav main ${pages.origin}/redirect allow`,
    `nav main ${pages.origin}/second?via=redirect allow`]);

  // Refused targets, directly and behind a redirect: the page stays where it was.
  await go(`${frameOrigin}/denied-direct`);
  await probe.waitFor(`nav main ${frameOrigin}/denied-direct deny`);
  await go('/redirect-out');
  await probe.waitFor(`nav main ${frameOrigin}/denied-redirect deny`);
  // Still the same document: it keeps answering events after both refusals.
  assert.equal(pages.requests.includes('/denied-redirect'), false);
  // Loads that fail before a request is reported still reach the handler: an address the
  // engine cannot load and a port where nothing listens; neither replaces the page.
  const closed = await startServer({});
  const closedOrigin = closed.origin;
  await closed.close();
  await go('mailto:denied@example.com');
  await probe.waitFor('nav main mailto:denied@example.com deny');
  await go(`${closedOrigin}/denied-unreachable`);
  await probe.waitFor(`nav main ${closedOrigin}/denied-unreachable deny`);
  await until(async () => (await probe.command('url')) === `result url ok ${pages.origin}/second?via=redirect`,
    'the address of the page that stayed');
  await go('/links');
  await loaded(`${pages.origin}/links`);
  assert.equal(pages.reports.filter((x) => x.kind === 'loaded' && x.name === 'second').length, 1);

  // A link with target=_blank, clicked as a user does: no second window, the handler is
  // asked and the page loads in this web view.
  const id = await waitForWindow('ws-nav');
  const before = xdotool('search', '--onlyvisible', '--pid', String(probe.child.pid)).stdout.trim().split('\n');
  const { x, y, width, height } = windowGeometry(id);
  xdotool('mousemove', '--sync', String(x + Math.floor(width / 2)), String(y + Math.floor(height / 2)));
  xdotool('click', '1');
  await loaded(`${pages.origin}/popup`);
  assert.ok(navs().includes(`nav main ${pages.origin}/popup allow`));
  const after = xdotool('search', '--onlyvisible', '--pid', String(probe.child.pid)).stdout.trim().split('\n');
  assert.deepEqual(after, before);
  assert.equal(probe.lines.filter((line) => line.startsWith('built')).length, 2); // built-app, built
  await until(async () => (await probe.command('url')) === `result url ok ${pages.origin}/popup`, 'the address');
});

test('an approval that no main-frame load used is not taken for a later load', async (t) => {
  const routes = {};
  const pages = await startServer(routes);
  t.after(() => pages.close());
  const otherOrigin = `http://localhost:${pages.port}`;
  Object.assign(routes, {
    // The frame's own navigation is asked (the engine does not tell it from the main frame's)
    // and allowed, but no main-frame load uses that approval.
    '/': PAGE('home', `<iframe src="/kept"></iframe>`),
    '/kept': `<script>${reportScript()} report({ kind: 'kept', top: window === top });</script>`,
    '/away': PAGE('away'),
    '/back': (req, res) => { res.writeHead(302, { location: `${pages.origin}/kept` }); res.end(); },
  });
  const probe = startProbe(['--title', 'ws-nav-stale', '--url', `${pages.origin}/`, '--remote', pages.origin,
    '--remote', otherOrigin]);
  t.after(() => probe.kill());
  const asked = (target) => probe.lines.filter((line) => line === `nav main ${target} allow`);
  const go = async (target) => assert.equal(await probe.command(`emit probe:go ${JSON.stringify(target)}`), 'result emit ok');

  await pages.waitForReport((x) => x.kind === 'kept' && !x.top, 'the frame');
  assert.equal(asked(`${pages.origin}/kept`).length, 1);
  await go(`${otherOrigin}/away`);
  await pages.waitForReport((x) => x.kind === 'loaded' && x.href === `${otherOrigin}/away`, 'the other origin\'s page');
  // From the other origin, a redirect brings the main frame back to the frame's address: a
  // new load, put to the handler again.
  await go('/back');
  await pages.waitForReport((x) => x.kind === 'kept' && x.top, 'the redirect\'s target in the main frame');
  assert.equal(asked(`${pages.origin}/kept`).length, 2, JSON.stringify(probe.lines));
});
