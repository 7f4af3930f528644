// Reports its start (TW_PORT among its environment), writes a few lines and never listens, so
// whatever answers on its port is another program. With TW_TEST_EXIT_GATE it exits with code 7
// once that file exists; otherwise it runs until the program is gone.
import fs from 'node:fs';
import { report, startInfo, watchParent } from './lib/fixture.mjs';

report(startInfo());
watchParent();
for (let i = 1; i <= 3; i++) fs.writeSync(1, `never-listens line ${i}\n`);
const gate = process.env.TW_TEST_EXIT_GATE;
if (gate) {
  setInterval(() => {
    if (fs.existsSync(gate)) process.exit(7);
  }, 50);
}
