// Writes a line that is not UTF-8 straight into server.log (TW_TEST_LOG_PATH), as an older
// log or another writer may leave one, then prints three lines and exits with code 3 before
// answering. It exits only once the three lines are in the log: the program reads the tail
// as soon as it sees the exit, and the test is about what the tail does with the log, not
// about how soon the pumps write.
import fs from 'node:fs';
import { report, startInfo } from './lib/fixture.mjs';

report(startInfo());
const logPath = process.env.TW_TEST_LOG_PATH;
fs.appendFileSync(logPath, Buffer.from('old \xE9\n', 'latin1'));
const lines = ['foreign-log-line: one', 'foreign-log-line: two', 'foreign-log-line: three'];
for (const line of lines) fs.writeSync(1, `${line}\n`);
const pause = new Int32Array(new SharedArrayBuffer(4));
while (!fs.readFileSync(logPath, 'latin1').includes(`[server] ${lines[2]}\n`)) Atomics.wait(pause, 0, 0, 20);
process.exit(3);
