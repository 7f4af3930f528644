// Reports its start, writes a line on each stream, then exits before answering with
// TW_TEST_EXIT_CODE (default 3).
import fs from 'node:fs';
import { report, startInfo } from './lib/fixture.mjs';

report(startInfo());
fs.writeSync(1, 'exit-code fixture: out\n');
fs.writeSync(2, 'exit-code fixture: err\n');
process.exit(Number(process.env.TW_TEST_EXIT_CODE ?? 3));
