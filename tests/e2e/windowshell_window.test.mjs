// Windows of the window shell under a real X server with openbox: build attributes, window
// operations against the window manager's own state, queued close with prevention, the end of
// the loop with the last window, the web view's address and background colour.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import { test } from 'node:test';

import {
  findWindows, netWmState, startProbe, until, waitForWindow, windowGeometry, xdotool, xprop,
} from './windowshell/probe.mjs';

test('a window is built with its size, minimum size, title, decorations and icon', async (t) => {
  const probe = startProbe(['--title', 'ws-attrs', '--size', '640x480', '--min', '320x240', '--undecorated', '--icon']);
  t.after(() => probe.kill());
  await probe.waitFor('built');
  const id = await waitForWindow('ws-attrs');
  await until(() => windowGeometry(id).mapped, 'the window to map');
  const geometry = windowGeometry(id);
  assert.equal(geometry.width, 640);
  assert.equal(geometry.height, 480);
  assert.match(xprop(id, 'WM_NORMAL_HINTS'), /program specified minimum size: 320 by 240/);
  // Motif hints with the decorations flag and no decorations.
  assert.match(xprop(id, '_MOTIF_WM_HINTS'), /= 0x2, 0x0, 0x0/);
  assert.match(xprop(id, '_NET_WM_ICON'), /Icon \(16 x 16\)/);
  assert.match(xprop(id, '_NET_WM_NAME'), /"ws-attrs"/);
});

test('a hidden window is built unmapped and shown on request; decorations stay by default', async (t) => {
  const probe = startProbe(['--title', 'ws-hidden', '--hidden']);
  t.after(() => probe.kill());
  await probe.waitFor('built');
  assert.deepEqual(findWindows('ws-hidden').filter((id) => windowGeometry(id).mapped), []);
  assert.equal(await probe.command('show'), 'result show ok');
  const id = await until(() => findWindows('ws-hidden').find((w) => windowGeometry(w).mapped), 'the window to map');
  assert.doesNotMatch(xprop(id, '_MOTIF_WM_HINTS'), /= 0x2, 0x0, 0x0/);
});

test('maximise, unmaximise and minimise agree with the window manager', async (t) => {
  const probe = startProbe(['--title', 'ws-ops', '--size', '500x400']);
  t.after(() => probe.kill());
  await probe.waitFor('built');
  const id = await waitForWindow('ws-ops');
  await until(() => windowGeometry(id).mapped, 'the window to map');
  assert.equal(await probe.command('is_maximized'), 'result is_maximized ok false');

  // A state read right after the request sees it done, before the window manager answers.
  assert.equal(await probe.command('maximize'), 'result maximize ok');
  assert.equal(await probe.command('is_maximized'), 'result is_maximized ok true');
  await until(() => /MAXIMIZED_VERT.*MAXIMIZED_HORZ|MAXIMIZED_HORZ.*MAXIMIZED_VERT/.test(netWmState(id)), 'maximised');
  assert.equal(await probe.command('is_maximized'), 'result is_maximized ok true');

  assert.equal(await probe.command('unmaximize'), 'result unmaximize ok');
  assert.equal(await probe.command('is_maximized'), 'result is_maximized ok false');
  await until(() => !/MAXIMIZED/.test(netWmState(id)), 'restored');
  assert.equal(await probe.command('is_maximized'), 'result is_maximized ok false');

  assert.equal(await probe.command('minimize'), 'result minimize ok');
  await until(() => /_NET_WM_STATE_HIDDEN/.test(netWmState(id)), 'minimised');
  assert.equal(await probe.command('unminimize'), 'result unminimize ok');
  await until(() => !/_NET_WM_STATE_HIDDEN/.test(netWmState(id)), 'unminimised');
  assert.equal(await probe.command('is_fullscreen'), 'result is_fullscreen ok false');
  // No press in the web view yet: nothing to start a drag from.
  assert.match(await probe.command('start_dragging'), /^result start_dragging err /);
});

test('a close request is queued, fires close-requested first, and a prevented close keeps the window', async (t) => {
  const probe = startProbe(['--title', 'ws-close', '--prevent-close', '1']);
  t.after(() => probe.kill());
  await probe.waitFor('built');
  const id = await waitForWindow('ws-close');

  // The answer comes before the event: the request is queued to the loop.
  const answer = await probe.command('close');
  assert.equal(answer, 'result close ok');
  await probe.waitFor('event main close-requested prevented');
  assert.ok(probe.lines.indexOf(answer) < probe.lines.indexOf('event main close-requested prevented'));
  assert.ok(findWindows('ws-close').includes(id), 'the prevented close keeps the window');
  assert.equal(probe.lines.includes('event main destroyed'), false);

  // Through the window manager, as a user closes it: close-requested, then destroyed, then
  // the loop ends with code 0 since no window is left.
  xdotool('windowactivate', '--sync', id);
  xdotool('key', 'alt+F4');
  await probe.waitFor('event main destroyed');
  const order = ['event main close-requested', 'event main destroyed', 'run exit-requested', 'run exit']
    .map((line) => probe.lines.indexOf(line));
  assert.ok(order.every((index, i) => index >= 0 && (i === 0 || index > order[i - 1])), JSON.stringify(probe.lines));
  const exit = await probe.waitForExit();
  assert.equal(exit.code, 0);
});

test('the loop ends only when the last window is gone', async (t) => {
  const probe = startProbe(['--title', 'ws-two', '--second-window', 'second']);
  t.after(() => probe.kill());
  await probe.waitFor('built-second');
  assert.equal(await probe.command('close-second'), 'result close-second ok');
  await probe.waitFor('event second destroyed');
  assert.equal(probe.lines.includes('run exit-requested'), false);
  assert.equal(await probe.command('is_maximized'), 'result is_maximized ok false');
  assert.equal(await probe.command('close'), 'result close ok');
  await probe.waitFor('event main destroyed');
  assert.equal((await probe.waitForExit()).code, 0);
  // Operations on a window that is gone are errors, not crashes (checked before the exit).
});

test('a handle kept after its window is gone answers every operation with an error', async (t) => {
  const probe = startProbe(['--title', 'ws-kept', '--second-window', 'second']);
  t.after(() => probe.kill());
  await probe.waitFor('built-second');
  assert.equal(await probe.command('kept second is_maximized'), 'result kept is_maximized ok false');
  assert.equal(await probe.command('close-second'), 'result close-second ok');
  await probe.waitFor('event second destroyed');

  const gone = 'err the window second does not exist any more';
  const operations = ['maximize', 'unmaximize', 'minimize', 'unminimize', 'show', 'focus', 'is_maximized',
    'is_fullscreen', 'start_dragging', 'close', 'url', 'bg 30,144,255,255'];
  for (const operation of operations) {
    const name = operation.split(' ')[0];
    assert.equal(await probe.command(`kept second ${operation}`), `result kept ${name} ${gone}`);
  }
  // A listener for a window that is gone is dropped without a word; the lookup finds nothing.
  assert.equal(await probe.command('kept second listen'), 'result kept listen ok');
  assert.equal(await probe.command('close-second'), 'result close-second err no window');

  // The other window is untouched by all of it.
  assert.equal(await probe.command('kept main is_maximized'), 'result kept is_maximized ok false');
  assert.equal(await probe.command('close'), 'result close ok');
  await probe.waitFor('event main destroyed');
  assert.equal((await probe.waitForExit()).code, 0);
  assert.deepEqual(probe.lines.filter((line) => line.includes('late listener')), []);
});

test('the current address is the page shown; the background colour shows through a transparent page', async (t) => {
  const probe = startProbe(['--title', 'ws-bg', '--size', '400x300', '--undecorated']);
  t.after(() => probe.kill());
  await probe.waitFor('built');
  const id = await waitForWindow('ws-bg');
  await until(async () => (await probe.command('url')) === 'result url ok tarnwick://localhost/index.html', 'the address');
  assert.equal(await probe.command('bg 30,144,255,255'), 'result bg ok');
  const pixel = await until(() => {
    const shot = spawnSync('import', ['-window', id, '-crop', '1x1+390+290', '-depth', '8', 'txt:-'], { encoding: 'utf8' });
    const match = shot.stdout?.match(/\((\d+),(\d+),(\d+)/);
    return match && match.slice(1, 4).join(',') === '30,144,255' ? match.slice(1, 4).join(',') : null;
  }, 'the colour on screen');
  assert.equal(pixel, '30,144,255');
});

test('drag regions: a double click toggles maximise, a press lets the window be moved', async (t) => {
  const { startServer, reportScript } = await import('./windowshell/probe.mjs');
  const page = `<!doctype html><title>drag</title>
  <style>html,body{margin:0;height:100%}#bar{height:100%;background:#345}</style>
  <div id=bar data-tarnwick-drag-region></div>
  <script>${reportScript()}
    document.addEventListener('mousedown', () => report({ kind: 'press' }));
    tarnwick.event.listen('probe:none', () => {}).then(() => report({ kind: 'ready' }));
  </script>`;
  const pages = await startServer({ '/': page });
  t.after(() => pages.close());
  const probe = startProbe(['--title', 'ws-drag', '--url', `${pages.origin}/`, '--remote', pages.origin,
    '--size', '400x300']);
  t.after(() => probe.kill());
  await pages.waitForReport((x) => x.kind === 'ready', 'the page');
  const id = await waitForWindow('ws-drag');

  // Double click on the region: the internal toggle (granted) maximises, and again restores.
  const inside = () => { const g = windowGeometry(id); return [g.x + 50, g.y + 50]; };
  xdotool('mousemove', '--sync', ...inside().map(String));
  xdotool('click', '--repeat', '2', '--delay', '80', '1');
  await until(() => /MAXIMIZED_VERT/.test(netWmState(id)), 'maximised by a double click');
  // Past the double-click time, so that the next pair is not counted as clicks 3 and 4.
  await new Promise((resolve) => setTimeout(resolve, 1500));
  xdotool('mousemove', '--sync', ...inside().map(String));
  xdotool('click', '--repeat', '2', '--delay', '80', '1');
  await until(() => !/MAXIMIZED/.test(netWmState(id)), 'restored by a double click');

  // A press in the web view, then the window operation: the window manager moves the window
  // with the pointer. (The page's own press on the region is refused by this grant.)
  await until(() => windowGeometry(id).width === 400, 'the restored size');
  const [x0, y0] = inside();
  const before = windowGeometry(id);
  xdotool('mousemove', '--sync', String(x0), String(y0));
  xdotool('mousedown', '1');
  await pages.waitForReport((x) => x.kind === 'press', 'the press in the page');
  assert.equal(await probe.command('start_dragging'), 'result start_dragging ok');
  // The window manager takes the pointer only once it has handled the move request, which may
  // be late on a busy machine: keep moving the held pointer until the window follows.
  let step = 0;
  try {
    await until(() => {
      step += 1;
      const k = Math.min(step, 10) + (step > 10 ? step % 2 : 0);
      xdotool('mousemove', String(x0 + k * 20), String(y0 + k * 10));
      return windowGeometry(id).x > before.x + 50;
    }, 'the window to follow the pointer');
  } finally {
    xdotool('mouseup', '1');
  }
});

// The engine draws on the CPU exactly when the machine offers no GPU render node it may use;
// a choice already in the environment is left alone.
test('the engine draws on the CPU only without a GPU; a choice in the environment stays', async (t) => {
  const usableRenderNode = (() => {
    try {
      return fs.readdirSync('/dev/dri').filter((name) => name.startsWith('renderD')).some((name) => {
        try {
          fs.accessSync(`/dev/dri/${name}`, fs.constants.R_OK | fs.constants.W_OK);
          return true;
        } catch {
          return false;
        }
      });
    } catch {
      return false;
    }
  })();
  const webProcessVariable = async (probe) => {
    const pid = await until(() => fs.readdirSync('/proc').find((name) => {
      try {
        const stat = fs.readFileSync(`/proc/${name}/stat`, 'utf8');
        const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
        return Number(fields[1]) === probe.child.pid && stat.includes('(WebKitWebProces');
      } catch {
        return false;
      }
    }), 'the web process');
    const entry = fs.readFileSync(`/proc/${pid}/environ`, 'utf8').split('\0')
      .find((item) => item.startsWith('WEBKIT_SKIA_ENABLE_CPU_RENDERING='));
    return entry?.slice(entry.indexOf('=') + 1);
  };
  const { WEBKIT_SKIA_ENABLE_CPU_RENDERING: _, ...clean } = process.env;
  for (const [given, expected] of [[undefined, usableRenderNode ? undefined : '1'], ['0', '0']]) {
    const probe = startProbe(['--title', 'ws-engine'], {
      env: given === undefined ? {} : { WEBKIT_SKIA_ENABLE_CPU_RENDERING: given }, baseEnv: clean });
    t.after(() => probe.kill());
    await probe.waitFor('built');
    assert.equal(await webProcessVariable(probe), expected, `given ${given}`);
    probe.kill();
  }
});
