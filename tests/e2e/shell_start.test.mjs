// The start-up spine: a window shell that cannot be built ends the program at once with the
// fatal build message, before any back end or log.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { test } from 'node:test';

import { readReports, runProgram, stageProgram } from './lib/harness.mjs';

test('without a display the build fails: fatal message, no exit code of the program, nothing started', async (t) => {
  const stage = stageProgram({ backend: 'commands-page' });
  t.after(() => stage.cleanup());
  const exit = await runProgram(stage, { env: { DISPLAY: undefined, WAYLAND_DISPLAY: undefined }, timeoutMs: 60_000 });
  const lines = exit.stderr.split('\n').filter(Boolean);
  assert.ok(lines.some((line) => line.startsWith('初始化窗口外壳失败: ') && line.length > '初始化窗口外壳失败: '.length),
    exit.stderr);
  // Ended at once (abort), not through an exit code of the program's choosing.
  assert.notEqual(exit.code, 0);
  assert.notEqual(exit.code, 1);
  assert.deepEqual(readReports(stage), []);
  assert.equal(fs.existsSync(stage.logPath), false);
});
