// Short forms of the soak runs of tests/soak/ about the program's life: start and stop cycles,
// the program killed while its page is shown, and many starts at once.
import assert from 'node:assert/strict';
import { after, test } from 'node:test';

import { hasDisplay, stageProgram } from './lib/harness.mjs';
import { concurrentStarts, killRounds, stageReliability, startStopCycles } from './lib/reliability.mjs';

const skip = !hasDisplay() && 'needs an X display';
const stages = [];
after(() => stages.forEach((stage) => stage.cleanup()));
function stage(make) {
  const staged = make();
  stages.push(staged);
  return staged;
}

// Also checks that every cycle's back end got the same port: the closed back end leaves
// connections in TIME_WAIT on it, which must not make the next start's port test move on.
test('start, page shown, closed by the window manager: exit 0, nothing left, no descriptor leaked, one header and the same port each', { skip }, async () => {
  const figures = await startStopCycles(stage(() => stageReliability()), 3);
  assert.equal(figures.headers, 3);
});

test('kill -9 while the page is shown: the sample back end ends by itself and the next start is a first start', { skip }, async () => {
  const figures = await killRounds(stage(() => stageProgram({ backend: 'sample-app' })), 1);
  assert.equal(figures.backEndEndedMs.n, 1);
});

test('starts at once: one back end, one window, one header; every other start exits 0', { skip }, async () => {
  const figures = await concurrentStarts(stage(() => stageReliability()), 6);
  assert.equal(figures.laterStartsEndedMs.n, 5);
});
