// A real drop of a file and a folder on the main window (a GTK drag source helper and the
// mouse driven by xdotool): the entries are stored, announced by tw:native-drop, and handed
// over once by tw_take_drop_paths.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';

import { makeTempDir, waitFor } from './lib/harness.mjs';
import { geometry, startDrivenProgram, visibleWindowsOf, xdotool } from './lib/window.mjs';

const HELPER = path.join(process.env.TARNWICK_HELPERS_DIR ?? '', 'drag_source');

function startDragSource(t, paths) {
  const child = spawn(HELPER, paths, { stdio: ['ignore', 'pipe', 'inherit'] });
  t.after(() => child.kill('SIGKILL'));
  let out = '';
  child.stdout.on('data', (chunk) => { out += chunk; });
  return { child, output: () => out };
}

// Presses on the source window, moves over to the target in steps (so both sides see the
// motion of the drag) and releases there.
async function dragFromTo(source, target) {
  const from = geometry(source);
  const to = geometry(target);
  const [x0, y0] = [from.x + Math.floor(from.width / 2), from.y + Math.floor(from.height / 2)];
  const [x1, y1] = [to.x + Math.floor(to.width / 2), to.y + Math.floor(to.height / 2)];
  xdotool('mousemove', '--sync', String(x0), String(y0));
  xdotool('mousedown', '1');
  for (let i = 1; i <= 20; i++) {
    xdotool('mousemove', '--sync', String(Math.round(x0 + ((x1 - x0) * i) / 20)), String(Math.round(y0 + ((y1 - y0) * i) / 20)));
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  xdotool('mouseup', '1');
}

test('dropped files are stored, announced and taken once', async (t) => {
  const files = makeTempDir('tarnwick-drop-');
  t.after(() => fs.rmSync(files, { recursive: true, force: true }));
  const file = path.join(files, '报告 "一".txt');
  const folder = path.join(files, '文件夹');
  fs.writeFileSync(file, 'x');
  fs.mkdirSync(folder);

  const { page, window } = await startDrivenProgram(t);
  assert.deepEqual((await page.invoke('tw_take_drop_paths')).value, []);

  const drop = async (paths) => {
    const source = startDragSource(t, paths);
    await waitFor(() => source.output().includes('ready'), { what: 'the drag source' });
    const id = await waitFor(() => visibleWindowsOf(source.child.pid)[0], { what: 'the drag source window' });
    xdotool('windowmove', '--sync', id, '0', '0');
    const heardBefore = page.heard('tw:native-drop').length;
    await dragFromTo(id, window);
    await waitFor(() => source.output().includes('drag-end'), { what: 'the end of the drag' });
    source.child.kill('SIGKILL');
    return waitFor(() => page.heard('tw:native-drop')[heardBefore], { what: 'tw:native-drop' });
  };

  const both = [{ path: file, dir: false }, { path: folder, dir: true }];
  const heard = await drop([file, folder]);
  assert.deepEqual(heard.payload, both);
  assert.deepEqual((await page.invoke('tw_take_drop_paths')).value, both);
  assert.deepEqual((await page.invoke('tw_take_drop_paths')).value, []);

  // A later drop replaces a list that was not taken.
  await drop([file, folder]);
  const second = await drop([folder]);
  assert.deepEqual(second.payload, [{ path: folder, dir: true }]);
  assert.deepEqual((await page.invoke('tw_take_drop_paths')).value, [{ path: folder, dir: true }]);
  assert.deepEqual((await page.invoke('tw_take_drop_paths')).value, []);
});
