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

let cyclePorts = [];
test('start, page shown, closed by the window manager: exit 0, nothing left, no descriptor leaked, one header each', { skip }, async () => {
  const figures = await startStopCycles(stage(() => stageReliability()), 3);
  assert.equal(figures.headers, 3);
  cyclePorts = figures.ports;
});

// The closed back end leaves its port in TIME_WAIT (it is killed while the web view keeps a
// connection open), and the port test binds without SO_REUSEADDR, so on Linux it counts the port
// as taken although the back end itself (Node listens with SO_REUSEADDR) could use it: every quick
// restart moves to the next port (a new origin for the page's storage), and ten restarts within a
// minute find all ports taken.
test('a closed program leaves its port free for the next start (the cycles above all got the same port)', {
  skip,
  todo: 'the port test counts a port whose only socket is in TIME_WAIT as taken',
}, () => {
  assert.equal(cyclePorts.length, 3, 'the cycles ran');
  assert.deepEqual(cyclePorts, [cyclePorts[0], cyclePorts[0], cyclePorts[0]]);
});

test('kill -9 while the page is shown: the sample back end ends by itself and the next start is a first start', { skip }, async () => {
  const figures = await killRounds(stage(() => stageProgram({ backend: 'sample-app' })), 1);
  assert.equal(figures.backEndEndedMs.n, 1);
});

test('starts at once: one back end, one window, one header; every other start exits 0', { skip }, async () => {
  const figures = await concurrentStarts(stage(() => stageReliability()), 6);
  assert.equal(figures.laterStartsEndedMs.n, 5);
});
