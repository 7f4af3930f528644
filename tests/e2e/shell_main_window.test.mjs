// The main window as the program builds it, its navigation guard with a fake xdg-open first
// on PATH, and a close through the window manager.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';

import { makeTempDir, processRunning, waitFor } from './lib/harness.mjs';
import {
  closeThroughWindowManager, geometry, hasDecorations, sizeHints, startDrivenProgram, windowsOf, windowTitle,
} from './lib/window.mjs';
import { spawnSync } from 'node:child_process';

// A folder with an "xdg-open" that records each start: one file per start, its arguments
// NUL-terminated, and beside it the environment it got.
function fakeOpener(t) {
  const dir = makeTempDir('tarnwick-opener-');
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  const records = path.join(dir, 'records');
  const environments = path.join(dir, 'environments');
  fs.mkdirSync(records);
  fs.mkdirSync(environments);
  fs.writeFileSync(path.join(dir, 'xdg-open'),
    `#!/bin/sh\nenv -0 > "${environments}/$$" && printf '%s\\0' "$@" > "${records}/.$$" && mv "${records}/.$$" "${records}/$$"\n`,
    { mode: 0o755 });
  const started = () => fs.readdirSync(records).filter((name) => !name.startsWith('.'));
  return {
    dir,
    starts: () => started().map((name) => fs.readFileSync(path.join(records, name), 'utf8').split('\0').slice(0, -1)),
    // Each start's environment as sorted "NAME=VALUE" entries.
    environments: () => started()
      .map((name) => fs.readFileSync(path.join(environments, name), 'utf8').split('\0').slice(0, -1).sort()),
  };
}

test('the main window: size, frame, minimum size, title, first page from TW_START_PATH', async (t) => {
  const { program, page, window } = await startDrivenProgram(t, { env: { TW_START_PATH: '//nested/start?x=1#top' } });
  const port = await page.port();

  const [loaded] = await page.loads(1);
  assert.equal(loaded.href, `http://127.0.0.1:${port}/nested/start?x=1#top`);
  const pageRequests = page.reports().filter((r) => r.event === 'request').map((r) => r.url);
  assert.deepEqual(pageRequests, ['/nested/start?x=1']);

  assert.equal(windowTitle(window), 'Tarnwick');
  const g = geometry(window);
  assert.deepEqual([g.width, g.height, g.viewable], [1440, 900, true]);
  assert.equal(hasDecorations(window), false);
  assert.deepEqual(sizeHints(window), { minWidth: 1000, minHeight: 640 });
  const icon = spawnSync('xprop', ['-id', window, '_NET_WM_ICON'], { encoding: 'utf8' }).stdout;
  assert.match(icon, /Icon \((\d+) x \1\)/);
  // One window of the program's own (GTK may add unmapped helper windows).
  assert.equal(windowsOf(program.pid).filter((id) => windowTitle(id) === 'Tarnwick').length, 1);
});

// Starts the program on the commands page with the fake opener first on PATH.
async function startWithOpener(t, opener, env = {}) {
  const { stage, program, page } = await startDrivenProgram(t, { env: { PATH: `${opener.dir}:${process.env.PATH}`, ...env } });
  const port = await page.port();
  return { stage, program, page, port, base: `http://127.0.0.1:${port}` };
}

test('navigation: addresses under the back end\'s origin load, and a cross-origin frame starts nothing', async (t) => {
  const opener = fakeOpener(t);
  const { page, port, base } = await startWithOpener(t, opener);
  let loads = 1;
  for (const [target, href] of [
    ['/other/page?x=1#f', `${base}/other/page?x=1#f`],
    [`HTTP://127.0.0.1:${port}/upper`, `${base}/upper`],
    [`${base}?only-query`, `${base}/?only-query`],
  ]) {
    await page.go(target);
    loads += 1;
    const all = await page.loads(loads);
    assert.equal(all.at(-1).href, href);
  }
  await page.frame(`http://localhost:${port}/frame`);
  const ran = await waitFor(() => page.reports().find((r) => r.event === 'frame-ran'), { what: 'the frame\'s script' });
  assert.equal(ran.bridge, 'undefined');
  assert.deepEqual((await page.invoke('tw_window_state')).ok, true);
  assert.deepEqual(opener.starts(), []);
  assert.deepEqual(page.heard('tw:blocked-navigation'), []);
});

test('navigation: refused addresses are announced, stay unloaded, and only web and mail addresses reach xdg-open, as one argument', async (t) => {
  const canaryDir = makeTempDir('tarnwick-canary-');
  t.after(() => fs.rmSync(canaryDir, { recursive: true, force: true }));
  const canary = path.join(canaryDir, 'canary');
  const hostile = `https://example.com/a b?q=1&x=2|y^z %PATH% "dq" 'sq' \`touch ${canary}\` $(touch ${canary})\n; touch ${canary}#frag`;
  // browser: the address that xdg-open must receive; announced: what tw:blocked-navigation
  // carries (file: and data: pages are refused by the web engine before any guard sees them).
  const cases = [
    { name: 'shell metacharacters', target: () => hostile, browser: true },
    { name: 'localhost on the same port', target: ({ port }) => `http://localhost:${port}/`, browser: true },
    { name: 'a port that begins with the same digits', target: ({ port }) => `http://127.0.0.1:${port}0/`, browser: true },
    { name: 'user information before another host', target: ({ port }) => `http://127.0.0.1:${port}@evil.example/`, browser: true },
    { name: 'a look-alike host', target: ({ port }) => `http://127.0.0.1.evil.example:${port}/`, browser: true },
    { name: 'mailto', target: () => 'mailto:someone@example.com?subject=hi there', browser: true },
    { name: 'a redirect of the back end', target: () => '/redirect-out', browser: true,
      refused: 'https://example.invalid/redirected?from=backend' },
    { name: 'file', target: () => 'file:///etc/hostname', browser: false },
    { name: 'data', target: () => 'data:text/html,<p>data</p>', browser: false },
    { name: 'javascript', target: () => 'javascript:void(0)', browser: false },
  ];
  for (const c of cases) {
    await t.test(c.name, async (tt) => {
      const opener = fakeOpener(tt);
      const run = await startWithOpener(tt, opener);
      const target = c.target(run);
      await run.page.go(target);
      let refused = c.refused ?? new URL(target, run.base).href;
      if (c.name === 'shell metacharacters') {
        // The web engine encodes the address before the guard sees it; take what it announced.
        const heard = await waitFor(() => run.page.heard('tw:blocked-navigation')[0], { what: 'tw:blocked-navigation' });
        assert.match(heard.payload, /^https:\/\/example\.com\/a%20b\?q=1&x=2/);
        assert.match(heard.payload, /touch/);
        refused = heard.payload;
      }
      if (c.browser) {
        await waitFor(() => run.page.heard('tw:blocked-navigation').find((r) => r.payload === refused),
          { what: `tw:blocked-navigation for ${refused}` });
        await waitFor(() => opener.starts().length > 0, { what: 'xdg-open' });
        assert.deepEqual(opener.starts(), [[refused]]);
      }
      // The same document still answers: it did not leave, and it was not reloaded.
      const reply = await run.page.invoke('tw_window_state');
      assert.equal(reply.ok, true);
      assert.equal(run.page.loaded().length, 1);
      run.program.kill('SIGKILL');
      await run.program.waitForExit(30_000);
      assert.deepEqual(opener.starts(), c.browser ? [[refused]] : []);
      assert.ok(run.page.heard('tw:blocked-navigation').every((r) => r.payload === refused));
      assert.equal(fs.existsSync(canary), false);
    });
  }
});

// The user's browser inherits the environment the program was started with: not what the
// program sets for its own web engine (its drawing choice, on a machine without a GPU), and
// not the start-up notification token, which this program's own window used up.
test('navigation: the browser opener gets the launching environment', async (t) => {
  const opener = fakeOpener(t);
  const launched = { WEBKIT_SKIA_ENABLE_CPU_RENDERING: undefined, DESKTOP_STARTUP_ID: 'tarnwick-test_TIME0' };
  const { stage, page, port } = await startWithOpener(t, opener, launched);
  await page.go(`http://localhost:${port}/`);
  await waitFor(() => opener.starts().length > 0, { what: 'xdg-open' });
  // The opener's shell sets PWD for itself.
  const withoutPwd = (entries) => entries.filter((entry) => !entry.startsWith('PWD='));
  const { DESKTOP_STARTUP_ID: _, ...expected } = stage.env({ PATH: `${opener.dir}:${process.env.PATH}`, ...launched });
  const [environment] = opener.environments();
  assert.equal(environment.find((entry) => entry.startsWith('WEBKIT_SKIA_ENABLE_CPU_RENDERING=')), undefined);
  assert.deepEqual(withoutPwd(environment),
    withoutPwd(Object.entries(expected).map(([name, value]) => `${name}=${value}`).sort()));
});

test('closing through the window manager stops the back end and exits 0', async (t) => {
  // Without its own watch the back end ends only when the program stops it.
  const { program, page, window } = await startDrivenProgram(t, { env: { TW_TEST_NO_WATCH: '1' } });
  const backend = page.reports().find((r) => r.event === 'started').pid;
  t.after(() => { try { process.kill(backend, 'SIGKILL'); } catch {} });

  closeThroughWindowManager(window);
  const exit = await program.waitForExit(30_000);
  assert.equal(exit.code, 0, exit.stderr);
  assert.equal(processRunning(backend), false);
});
