// File drops taken at the native level: a real XDND drag from a GTK drag source to the web
// view under Xvfb, moved with xdotool (XTEST), reported as window events with local paths.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { setTimeout as delay } from 'node:timers/promises';
import { test } from 'node:test';

import {
  HELPERS_DIR, reportScript, startProbe, startServer, until, waitForWindow, windowGeometry, xdotool,
} from './windowshell/probe.mjs';

function startSource(paths) {
  const child = spawn(path.join(HELPERS_DIR, 'drag_source'), paths, { stdio: ['ignore', 'pipe', 'inherit'] });
  let out = '';
  child.stdout.on('data', (chunk) => { out += chunk; });
  return { child, output: () => out };
}

function centre(id) {
  const g = windowGeometry(id);
  return [g.x + Math.floor(g.width / 2), g.y + Math.floor(g.height / 2)];
}

// Presses on the source, moves over the target in small steps (as a hand does; XDND needs
// motion), waits until `settled` says the target has answered the last motion, and releases.
async function drag(from, over, end, settled) {
  xdotool('mousemove', '--sync', String(from[0]), String(from[1]));
  xdotool('mousedown', '1');
  for (const [x, y] of [over, end]) {
    const where = xdotool('getmouselocation', '--shell').stdout;
    const [sx, sy] = [Number(where.match(/X=(\d+)/)[1]), Number(where.match(/Y=(\d+)/)[1])];
    for (let step = 1; step <= 12; step++) {
      xdotool('mousemove', String(Math.round(sx + ((x - sx) * step) / 12)), String(Math.round(sy + ((y - sy) * step) / 12)));
      await delay(40);
    }
  }
  // A slow source may take the pointer late: small moves keep the drag's positions coming.
  let done = false;
  const wait = settled().finally(() => { done = true; });
  for (let wobble = 0; !done; wobble++) {
    xdotool('mousemove', String(end[0] + (wobble % 2)), String(end[1]));
    await delay(100);
  }
  await wait;
  await delay(300);
  xdotool('mouseup', '1');
}

test('a real drop of a file and a folder reaches the window handler, not the page', async (t) => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'ws-drop-'));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  const file = path.join(dir, 'a file é.txt');
  const folder = path.join(dir, 'folder');
  fs.writeFileSync(file, 'x');
  fs.mkdirSync(folder);

  const page = `<!doctype html><title>drop</title><style>html,body{height:100%;margin:0}</style>
  <script>${reportScript()}
    const seen = { dragenter: 0, drop: 0 };
    for (const name of ['dragenter', 'drop']) document.addEventListener(name, (e) => { seen[name]++; e.preventDefault(); });
    document.addEventListener('dragover', (e) => e.preventDefault());
    tarnwick.event.listen('probe:query', () => report({ kind: 'seen', ...seen }))
      .then(() => report({ kind: 'ready' }));
  </script>`;
  const pages = await startServer({ '/': page });
  t.after(() => pages.close());
  const probe = startProbe(['--title', 'ws-drop', '--url', `${pages.origin}/`, '--remote', pages.origin,
    '--size', '600x400']);
  t.after(() => probe.kill());
  const source = startSource([file, folder]);
  t.after(() => source.child.kill());

  await pages.waitForReport((x) => x.kind === 'ready', 'the page');
  await until(() => source.output().includes('ready'), 'the drag source');
  const target = await waitForWindow('ws-drop');
  const sourceWindow = await waitForWindow('ws-drag-source');
  xdotool('windowmove', '--sync', target, '400', '100');
  await until(() => windowGeometry(target).x >= 400, 'the target to move');

  // The source's pointer grab of the failed drag ends a moment after its drag-end.
  await delay(1000);
  const overs = () => probe.lines.filter((line) => line === 'event main drag-over').length;
  const oversBefore = overs();
  await drag(centre(sourceWindow), centre(target), centre(target),
    () => until(() => overs() > oversBefore + 3, 'the target to follow the drag').catch((error) => {
      throw new Error(`${error.message}: ${JSON.stringify({ lines: probe.lines, source: source.output() })}`);
    }));
  const dropped = await probe.waitFor('event main drag-dropped ');
  assert.deepEqual(JSON.parse(dropped.slice('event main drag-dropped '.length)), [file, folder]);
  const entered = probe.lines.filter((line) => line.startsWith('event main drag-entered '));
  assert.deepEqual(JSON.parse(entered.at(-1).slice('event main drag-entered '.length)), [file, folder]);
  assert.ok(probe.lines.includes('event main drag-over'));
  await until(() => source.output().includes('drag-end'), 'the drop to end at the source');
  await delay(1000);
  // Entered and left without a drop: nothing dropped.
  await drag(centre(sourceWindow), centre(target), centre(sourceWindow),
    () => probe.waitFor('event main drag-left'));
  await probe.waitFor('event main drag-left');
  await until(() => source.output().split('drag-end').length === 3, 'the second drag to end');
  assert.equal(probe.lines.filter((line) => line.startsWith('event main drag-dropped')).length, 1);

  // The drop is taken before the page's own drag handling.
  assert.equal(await probe.command('emit probe:query null'), 'result emit ok');
  const seen = await pages.waitForReport((x) => x.kind === 'seen', 'the page\'s drag events');
  assert.deepEqual(seen, { kind: 'seen', dragenter: 0, drop: 0 });
});
