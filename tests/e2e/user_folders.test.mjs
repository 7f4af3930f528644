// Every per-user folder of the program follows one rule: an XDG variable counts only when it
// names an absolute folder, else the default under $HOME. Relative values must not put the
// back end's data, the log or the web engine's site data and cache under the working folder.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';

import { IDENTIFIER, readReports, stageProgram, startProgram, waitFor } from './lib/harness.mjs';
import { DrivenPage, waitForWindowOf } from './lib/window.mjs';

test('relative XDG folder variables are ignored by the back end\'s folders, the log and the web engine alike', async (t) => {
  const stage = stageProgram({ backend: 'commands-page' });
  t.after(() => stage.cleanup());
  const home = path.join(stage.root, 'home');
  const cwd = path.join(stage.root, 'cwd');
  fs.mkdirSync(home);
  fs.mkdirSync(cwd);
  const env = { HOME: home, XDG_DATA_HOME: 'rel-data', XDG_STATE_HOME: 'rel-state', XDG_CACHE_HOME: 'rel-cache' };
  const program = startProgram(stage, { env, cwd });
  t.after(() => program.kill('SIGKILL'));
  await waitForWindowOf(program.pid);
  await new DrivenPage(stage, readReports).loads(1);

  const started = readReports(stage).find((r) => r.event === 'started');
  assert.equal(started.env.TW_DATA_DIR, path.join(home, '.local/share', IDENTIFIER));
  assert.ok(fs.existsSync(path.join(home, '.local/state', IDENTIFIER, 'logs/server.log')));
  // The web engine makes its folders as the page loads.
  await waitFor(() => fs.existsSync(path.join(home, '.local/state', IDENTIFIER, 'webview')),
    { what: 'the site data under $HOME/.local/state' });
  await waitFor(() => fs.existsSync(path.join(home, '.cache', IDENTIFIER, 'webview')),
    { what: 'the web cache under $HOME/.cache' });
  for (const relative of ['rel-data', 'rel-state', 'rel-cache']) {
    assert.equal(fs.existsSync(path.join(cwd, relative, IDENTIFIER)), false, `${relative} under the working folder`);
  }
});
