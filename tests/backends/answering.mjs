// Answers "/__diag" at once and serves a page; reports its start (environment, argument,
// folder) to the test, also as backend-env.json in TW_DATA_DIR; exits when the program is gone
// (unless TW_TEST_NO_WATCH is set).
import fs from 'node:fs';
import path from 'node:path';
import { report, serve, startInfo, watchParent } from './lib/fixture.mjs';

const info = startInfo();
report(info);
if (process.env.TW_DATA_DIR) {
  fs.writeFileSync(path.join(process.env.TW_DATA_DIR, 'backend-env.json'), JSON.stringify(info));
}
// TW_TEST_NO_WATCH: only the program's stop may end this back end (tests of the stop).
if (!process.env.TW_TEST_NO_WATCH) watchParent();
serve({ readyAfterMs: Number(process.env.TW_TEST_READY_AFTER_MS ?? 0) });
