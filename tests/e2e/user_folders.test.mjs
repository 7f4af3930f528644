// Every per-user folder of the program follows one rule: an XDG variable counts only when it
// names an absolute folder, else the default under $HOME. Relative values must put nothing
// under the working folder: not the back end's data, the log or the web engine's site data
// and cache, and not what the libraries inside the program keep there either (dconf, Mesa's
// shader cache, GLib's own folders).
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';

import { IDENTIFIER, readReports, stageProgram, startProgram, waitFor } from './lib/harness.mjs';
import { closeThroughWindowManager, DrivenPage, waitForWindowOf } from './lib/window.mjs';

/** Every entry under the folder, as paths relative to it. */
function treeOf(folder) {
  return fs.readdirSync(folder, { recursive: true }).map(String).sort();
}

test('relative XDG folder variables count as unset for the whole program', async (t) => {
  const stage = stageProgram({ backend: 'commands-page' });
  t.after(() => stage.cleanup());
  const home = path.join(stage.root, 'home');
  const cwd = path.join(stage.root, 'cwd');
  fs.mkdirSync(home);
  fs.mkdirSync(cwd);
  const env = {
    HOME: home,
    XDG_DATA_HOME: 'rel-data',
    XDG_STATE_HOME: 'rel-state',
    XDG_CACHE_HOME: 'rel-cache',
    XDG_CONFIG_HOME: 'rel-config',
    XDG_RUNTIME_DIR: 'rel-run',
  };
  const program = startProgram(stage, { env, cwd });
  t.after(() => program.kill('SIGKILL'));
  const window = await waitForWindowOf(program.pid);
  const page = new DrivenPage(stage, readReports);
  await page.loads(1);
  const answer = await page.invoke('tw_window_state');
  assert.deepEqual([answer.ok, answer.value], [true, false]);

  const started = readReports(stage).find((r) => r.event === 'started');
  assert.equal(started.env.TW_DATA_DIR, path.join(home, '.local/share', IDENTIFIER));
  // The back end gets the environment as the program was started, relative values included.
  assert.equal(started.env.XDG_CACHE_HOME, 'rel-cache');
  assert.ok(fs.existsSync(path.join(home, '.local/state', IDENTIFIER, 'logs/server.log')));
  // The web engine makes its folders as the page loads.
  await waitFor(() => fs.existsSync(path.join(home, '.local/state', IDENTIFIER, 'webview')),
    { what: 'the site data under $HOME/.local/state' });
  await waitFor(() => fs.existsSync(path.join(home, '.cache', IDENTIFIER, 'webview')),
    { what: 'the web cache under $HOME/.cache' });
  assert.deepEqual(treeOf(cwd), [], 'under the working folder while the window is open');

  closeThroughWindowManager(window);
  const exit = await program.waitForExit(30_000);
  assert.equal(exit.code, 0, exit.stderr);
  assert.deepEqual(treeOf(cwd), [], 'under the working folder after the program ended');
});
