// Writes the awkward output cases and then answers: CRLF and CR CR LF endings, control
// characters, Chinese text, empty lines on stderr, a stderr line that is not valid UTF-8
// (logged with U+FFFD) and one after it, and stdout output without a final line feed (stdout
// is then closed, so the log gets that last piece).
import fs from 'node:fs';
import { report, serve, startInfo, watchParent } from './lib/fixture.mjs';

report(startInfo());
const write = (fd, bytes) => {
  try {
    fs.writeSync(fd, bytes);
    return true;
  } catch {
    return false; // nothing reads this stream any more
  }
};
write(1, 'crlf line\r\n');
write(1, 'two crs\r\r\n');
write(1, 'tab\there\x01 and / "quote"\n');
write(1, '中文 行\n');
write(2, '\n');
write(2, 'after empty\n');
write(2, Buffer.from([0x62, 0x61, 0x64, 0xff, 0x0a]));
report({ event: 'stderr-after-invalid', ok: write(2, 'after the invalid line\n') });
write(1, 'stdout goes on\n');
write(1, 'no final line feed');
fs.closeSync(1);
report({ event: 'output-done' });
watchParent();
serve();
