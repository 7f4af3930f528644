// Writes a server.log of about SIZE bytes that looks like a long-lived program's: start
// headers every few thousand records, access lines on standard output, warnings and stack
// traces on standard error, Chinese messages, an occasional JSON dump of a few KiB.
//
//   node make_server_log.mjs PATH [SIZE_BYTES]
import fs from 'node:fs';

const [path, sizeText] = process.argv.slice(2);
const target = Number(sizeText ?? 1024 ** 3);
let seed = 12345;
function random(n) {
  seed = (Math.imul(seed, 1103515245) + 12345) >>> 0;
  return (seed >>> 8) % n;
}
const paths = ['/', '/api/projects', '/api/projects/42/files', '/assets/app.js', '/assets/style.css', '/api/search?q=%E6%97%A5%E5%BF%97', '/api/user/settings'];
const methods = ['GET', 'GET', 'GET', 'POST', 'PUT', 'DELETE'];
const messages = ['项目已保存', '正在同步文件', '索引已重建', '用户设置已更新', '缓存已清理'];
let time = 1765500000;

function record() {
  const kind = random(1000);
  if (kind < 2) return `\n===== ${time += 3600} =====\n`;
  if (kind < 700)
    return `[server] ${new Date(time * 1000 + random(3600000)).toISOString()} ${methods[random(methods.length)]} ${paths[random(paths.length)]} ${[200, 200, 200, 304, 404, 500][random(6)]} ${random(900) / 10} ms\n`;
  if (kind < 850) return `[server] ${messages[random(messages.length)]}: ${random(100000)} 项, 用时 ${random(5000)} ms\n`;
  if (kind < 990) {
    let text = `[server!] Warning: request ${random(1e9)} took longer than expected\n`;
    if (random(4) === 0)
      for (let i = 0; i < 6; i++) text += `[server!]     at handler${i} (file:///opt/tarnwick/app/src/routes/r${random(40)}.mjs:${random(400)}:${random(80)})\n`;
    return text;
  }
  const items = [];
  for (let i = 0, n = 20 + random(80); i < n; i++) items.push(`{"id":${random(1e6)},"name":"文件${i}","size":${random(1e7)}}`);
  return `[server] dump ${JSON.stringify(items.join(','))}\n`;
}

const fd = fs.openSync(path, 'w');
let written = 0;
while (written < target) {
  let chunk = '';
  while (chunk.length < 4 * 1024 * 1024) chunk += record();
  const bytes = Buffer.from(chunk);
  const piece = written + bytes.length > target ? bytes.subarray(0, bytes.lastIndexOf(10, target - written - 1) + 1) : bytes;
  if (piece.length === 0) break;
  fs.writeSync(fd, piece);
  written += piece.length;
}
fs.closeSync(fd);
