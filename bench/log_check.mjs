// Checks a server.log written by the log-pump benchmark: every record is "[server] " or
// "[server!] " and a line, the lines of each stream are exactly lines 0 .. COUNT-1 of
// log-lines.mjs in order (so none lost, doubled, reordered or mixed with the other stream),
// and nothing else is in the file.
//
//   node log_check.mjs LOG_PATH COUNT
// Prints "ok <records>" and ends with 0, or names the first fault and ends with 1.
import fs from 'node:fs';
import { lineBytes } from './backends/log-lines.mjs';

const [path, countText] = process.argv.slice(2);
const count = Number(countText);
const OUT = Buffer.from('[server] ');
const ERR = Buffer.from('[server!] ');
const next = { o: 0, e: 0 };
let records = 0;

function fail(message) {
  console.log(`FAULT at record ${records + 1}: ${message}`);
  process.exit(1);
}

function check(record) {
  let stream, body;
  if (record.subarray(0, OUT.length).equals(OUT)) {
    stream = 'o';
    body = record.subarray(OUT.length);
  } else if (record.subarray(0, ERR.length).equals(ERR)) {
    stream = 'e';
    body = record.subarray(ERR.length);
  } else {
    fail(`no tag: ${JSON.stringify(record.subarray(0, 40).toString())}`);
  }
  if (next[stream] >= count) fail(`more than ${count} lines on stream ${stream}`);
  const expected = lineBytes(stream, next[stream]);
  if (!body.equals(expected))
    fail(`stream ${stream} line ${next[stream]}: got ${JSON.stringify(body.subarray(0, 40).toString())}` +
         ` (${body.length} B), expected ${JSON.stringify(expected.subarray(0, 40).toString())} (${expected.length} B)`);
  next[stream]++;
  records++;
}

const fd = fs.openSync(path, 'r');
const CHUNK = 8 * 1024 * 1024;
let carry = Buffer.alloc(0);
for (;;) {
  const buffer = Buffer.allocUnsafe(CHUNK);
  const n = fs.readSync(fd, buffer, 0, CHUNK, null);
  if (n === 0) break;
  let data = carry.length ? Buffer.concat([carry, buffer.subarray(0, n)]) : buffer.subarray(0, n);
  let start = 0;
  for (;;) {
    const end = data.indexOf(10, start);
    if (end < 0) break;
    check(data.subarray(start, end));
    start = end + 1;
  }
  carry = Buffer.from(data.subarray(start));
}
if (carry.length) fail('the last record has no line feed');
if (next.o !== count || next.e !== count) fail(`lines: ${next.o} on standard output, ${next.e} on standard error, ${count} each expected`);
console.log(`ok ${records}`);
