// Reports its start, writes a line, then ends itself by the signal TW_TEST_SIGNAL
// (default SIGKILL) before answering.
import fs from 'node:fs';
import { report, startInfo } from './lib/fixture.mjs';

report(startInfo());
fs.writeSync(1, 'kill-self fixture\n');
process.kill(process.pid, process.env.TW_TEST_SIGNAL ?? 'SIGKILL');
