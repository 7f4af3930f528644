// Short forms of the soak runs of tests/soak/ about server.log: both streams flooded, a disk that
// fills, a log folder that cannot be made, the log deleted (and its folder removed) while the
// back end writes.
import assert from 'node:assert/strict';
import { after, test } from 'node:test';

import { hasDisplay } from './lib/harness.mjs';
import {
  deletedLog, logFlood, mountTmpfs, stageReliability, tinyDisk, uncreatableLogDir, unmount,
} from './lib/reliability.mjs';

const skip = !hasDisplay() && 'needs an X display';
const stages = [];
after(() => stages.forEach((stage) => stage.cleanup()));
function stage(backend) {
  const staged = stageReliability(backend);
  stages.push(staged);
  return staged;
}

test('both streams at full speed, lines of 0 B to 1 MiB and one past the bound: each line once, whole, in order', { skip }, async () => {
  const figures = await logFlood(stage('reliability-flood'), 40);
  assert.equal(figures.linesPerStream, 41);
});

test('a log folder on a disk that fills: the back end is never held up, lines land again once there is space', { skip }, async (t) => {
  const staged = stage();
  const mounted = mountTmpfs(staged.stateHome, '1m');
  if (mounted !== true) {
    t.skip(`cannot mount a tmpfs: ${mounted}`);
    return;
  }
  try {
    const figures = await tinyDisk(staged, { lines: 200 });
    assert.ok(figures.wholeRecordsWhenFull > 0);
  } finally {
    unmount(staged.stateHome);
  }
});

test('a log folder that cannot be created: the start goes on, the output is consumed, the tail is empty', { skip }, async () => {
  await uncreatableLogDir(stage(), { lines: 100 });
});

test('server.log deleted while the back end writes: a new file without a header, no line lost or doubled', { skip }, async () => {
  const figures = await deletedLog(stage(), { ticks: 1000 });
  assert.equal(figures.inOldFile + figures.inNewFile, 1000);
});
