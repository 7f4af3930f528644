// Answers "/__diag" at once and serves a page; reports its start (environment, argument,
// folder) to the test, also as backend-env.json in TW_DATA_DIR; exits when the program is gone.
import fs from 'node:fs';
import path from 'node:path';
import { report, serve, startInfo, watchParent } from './lib/fixture.mjs';

const info = startInfo();
report(info);
if (process.env.TW_DATA_DIR) {
  fs.writeFileSync(path.join(process.env.TW_DATA_DIR, 'backend-env.json'), JSON.stringify(info));
}
watchParent();
serve({ readyAfterMs: Number(process.env.TW_TEST_READY_AFTER_MS ?? 0) });
