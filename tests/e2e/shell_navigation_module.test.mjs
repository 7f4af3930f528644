// The navigation guard fails closed. A module in web-extensions/ that cannot serve as the
// guard's (empty, garbage, a folder, another library, another build) ends the start with a
// report that names it and the back end stopped; and a web process that runs without the
// guard (a module that loads but never starts guarding) still lets nothing reach another
// origin: the window refuses and announces it itself.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';

import { STARTUP_FAILURE_PREFIX, processRunning, readReports, runProgram, stageProgram, startProgram, waitFor } from './lib/harness.mjs';
import { assertRefused, fakeOpener, startRecorder } from './lib/navigation.mjs';
import { DrivenPage, waitForWindowOf } from './lib/window.mjs';

const moduleName = 'libtarnwick_navigation_guard.so';
const helpers = () => process.env.TARNWICK_HELPERS_DIR ?? '';
// Test builds of the module: one that loads and answers the window's check but never guards
// a page, one that is otherwise whole but from another build.
const silentModule = () => fs.readFileSync(path.join(helpers(), 'navigation-guard-silent', moduleName));
const staleModule = () => fs.readFileSync(path.join(helpers(), 'navigation-guard-stale', moduleName));

// Each puts something in place of the module.
const write = (content) => (target) => fs.writeFileSync(target, content());
const broken = [
  { name: 'an empty file', place: write(() => ''), says: 'cannot be loaded' },
  { name: 'garbage', place: write(() => Buffer.from('\x7fELF and then nothing that a loader takes'.repeat(40))), says: 'cannot be loaded' },
  { name: 'a folder', place: (target) => { fs.rmSync(target); fs.mkdirSync(target); }, says: 'cannot be loaded' },
  { name: 'another library (libm)', place: write(() => fs.readFileSync('/lib/x86_64-linux-gnu/libm.so.6')), says: 'is not the navigation guard\'s module' },
  { name: 'the module of another build', place: write(staleModule), says: 'is from another build' },
];

test('a module that cannot guard ends the start: reported with its path, the back end stopped, exit code 1', async (t) => {
  for (const c of broken) {
    await t.test(c.name, async () => {
      const stage = stageProgram();
      t.after(() => stage.cleanup());
      c.place(path.join(stage.root, 'web-extensions', moduleName));
      // Only the program's stop may end this back end.
      const result = await runProgram(stage, { env: { TW_TEST_NO_WATCH: '1' } });
      assert.equal(result.code, 1, result.stderr);
      const [message, tail, ...rest] = result.stderr.split('\n');
      assert.deepEqual([tail, rest], ['', ['']], result.stderr);
      const expected = path.join(fs.realpathSync(stage.root), 'web-extensions', moduleName);
      assert.ok(message.startsWith(`${STARTUP_FAILURE_PREFIX}窗口创建失败：the navigation guard's module for the web engine `), message);
      assert.ok(message.includes(expected), `${message} names ${expected}`);
      assert.ok(message.includes(c.says), `${message} says ${c.says}`);
      const { pid } = readReports(stage).find((r) => r.event === 'started');
      await waitFor(() => !processRunning(pid), { what: `back end ${pid} to be gone` });
    });
  }
});

test('a web process without the guard: a foreign address is refused by the window, sends nothing, is announced once', async (t) => {
  const outside = await startRecorder(t);
  const opener = fakeOpener(t);
  const stage = stageProgram({ backend: 'commands-page', extraFiles: { [`web-extensions/${moduleName}`]: silentModule() } });
  t.after(() => stage.cleanup());
  const program = startProgram(stage, { env: { PATH: `${opener.dir}:${process.env.PATH}` } });
  t.after(() => program.kill('SIGKILL'));
  const page = new DrivenPage(stage, readReports);
  await waitForWindowOf(program.pid);
  await page.loads(1);

  const refused = `${outside.origin}/href`;
  await page.run(`location.href = '${refused}';`);
  await waitFor(() => page.heard('tw:blocked-navigation').length > 0, { what: 'tw:blocked-navigation' });
  await waitFor(() => opener.starts().length > 0, { what: 'xdg-open' });
  await assertRefused({ page, outside, opener }, { announced: [refused], opened: [[refused]], loads: 1 });

  // The back end's own pages still load.
  await page.go('/second');
  const [, second] = await page.loads(2);
  assert.match(second.href, /\/second$/);
});
