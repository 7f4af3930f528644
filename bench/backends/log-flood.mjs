// Back end of the log-pump benchmark: writes COUNT lines on standard output and COUNT on
// standard error as fast as it can, the two streams interleaved in pieces of about 16 KiB,
// then ends. Writes block while a pipe is full, so the pace is the reader's.
//
//   node log-flood.mjs COUNT
import fs from 'node:fs';
import { lineBytes } from './log-lines.mjs';

const count = Number(process.argv[2] ?? 1000000);
const PIECE = 16 * 1024;

function writeAll(fd, buffer) {
  let done = 0;
  while (done < buffer.length) {
    try {
      done += fs.writeSync(fd, buffer, done, buffer.length - done);
    } catch (error) {
      if (error.code !== 'EAGAIN') throw error;
    }
  }
}

const next = { o: 0, e: 0 };
const NEWLINE = Buffer.from('\n');
function piece(stream) {
  const parts = [];
  let size = 0;
  while (next[stream] < count && size < PIECE) {
    const line = lineBytes(stream, next[stream]++);
    parts.push(line, NEWLINE);
    size += line.length + 1;
  }
  return Buffer.concat(parts, size);
}

while (next.o < count || next.e < count) {
  if (next.o < count) writeAll(1, piece('o'));
  if (next.e < count) writeAll(2, piece('e'));
}
