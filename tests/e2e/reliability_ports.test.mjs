// Short forms of the soak runs of tests/soak/ about the back end's port: all taken, the first
// few taken, and a squatter that takes the chosen port before the back end listens.
import { after, test } from 'node:test';

import { hasDisplay } from './lib/harness.mjs';
import { allPortsHeld, firstPortsHeld, squatter, stageReliability } from './lib/reliability.mjs';

const skip = !hasDisplay() && 'needs an X display';
const stages = [];
after(() => stages.forEach((stage) => stage.cleanup()));
function stage() {
  const staged = stageReliability();
  stages.push(staged);
  return staged;
}

test('all ten ports held: the failure report and exit 1, no back end, nothing left', async () => {
  await allPortsHeld(stage());
});

test('the first three ports held: the back end gets the fourth and the page shows', { skip }, async () => {
  await firstPortsHeld(stage(), 3);
});

test('a squatter takes the chosen port before the back end listens: the back end exits, exit 1, nothing left', async () => {
  await squatter(stage(), 'exit');
});
