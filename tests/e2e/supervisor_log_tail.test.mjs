// The failure report's log tail reads the whole of server.log, whatever bytes others left in
// it: a line that is not UTF-8 shows with U+FFFD, and the lines after it are still reported.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { STARTUP_FAILURE_PREFIX, logTail, readLog, runProgram, stagerForThisFile } from './lib/harness.mjs';

const stage = stagerForThisFile();

test('a foreign line that is not UTF-8 in server.log: the report still ends with the back end\'s last lines', async () => {
  const staged = stage({ backend: 'foreign-log-line' });
  const result = await runProgram(staged, { env: { TW_TEST_LOG_PATH: staged.logPath } });
  assert.equal(result.code, 1);
  const log = readLog(staged);
  assert.ok(log.includes(Buffer.from('\nold \xE9\n', 'latin1')), 'the foreign line is in the log as it was written');
  // Node decodes the log as the program reads it: each invalid sequence one U+FFFD.
  const tail = logTail(log.toString('utf8'));
  assert.equal(result.stderr, `${STARTUP_FAILURE_PREFIX}后端进程已退出（exit code: 3）。\n${tail}\n`);
  assert.match(tail, /\n===== \d+ =====\nold \uFFFD\n\[server\] foreign-log-line: one\n\[server\] foreign-log-line: two\n\[server\] foreign-log-line: three$/);
});
