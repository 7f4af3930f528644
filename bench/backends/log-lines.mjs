// The lines of the log-pump benchmark, the same for the flooding back end and the checker:
// line `index` of stream `stream` ("o" for standard output, "e" for standard error) is a
// pure function of both. Lengths run from 0 B to 64 KiB: mostly short lines, some of a few
// KiB, a few long ones; about half carry Chinese text (3-byte UTF-8 characters) so the
// pump's UTF-8 check does real work. No line has a line feed or a carriage return.

const MAX_LINE = 64 * 1024;
const ASCII = Buffer.from('abcdefghijklmnopqrstuvwxyz0123456789 ABCDEFGHIJKLMNOPQRSTUVWXYZ-_=+/'.repeat(1100));
const CJK = Buffer.from('后端日志行示例服务已启动请求完成'.repeat(1500));

function mix(x) {
  x = Math.imul(x ^ (x >>> 16), 0x7feb352d);
  x = Math.imul(x ^ (x >>> 15), 0x846ca68b);
  return (x ^ (x >>> 16)) >>> 0;
}

export function lineLength(stream, index) {
  const h = mix(index * 2 + (stream === 'e' ? 1 : 0) + 0x9e3779b9);
  const bucket = h % 1000;
  const r = h >>> 10;
  if (bucket < 800) return r % 121;
  if (bucket < 998) return 121 + (r % 1928);
  return 2049 + (r % (MAX_LINE - 2049 + 1));
}

// The bytes of the line, without its line feed.
export function lineBytes(stream, index) {
  const length = lineLength(stream, index);
  const line = Buffer.allocUnsafe(length);
  const prefix = `${stream}${index}:`;
  const written = line.write(prefix, 0, Math.min(prefix.length, length), 'latin1');
  const room = length - written;
  if (room > 0) {
    if ((index & 1) === 1 && room >= 3) {
      const cjk = room - (room % 3);
      CJK.copy(line, written, 0, cjk);
      line.fill(0x2e, written + cjk, length);
    } else {
      ASCII.copy(line, written, index % 64, (index % 64) + room);
    }
  }
  return line;
}
