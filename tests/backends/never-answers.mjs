// Listens on TW_PORT and accepts connections but never writes a byte; logs a few lines.
// Ends when the program is gone (unless TW_TEST_NO_WATCH is set).
import fs from 'node:fs';
import net from 'node:net';
import { report, startInfo, watchParent } from './lib/fixture.mjs';

report(startInfo());
if (!process.env.TW_TEST_NO_WATCH) watchParent();
for (let i = 1; i <= 3; i++) fs.writeSync(1, `never-answers line ${i}\n`);
const held = [];
net
  .createServer((socket) => {
    held.push(socket);
    socket.on('error', () => {});
  })
  .listen(Number(process.env.TW_PORT), '127.0.0.1', () => report({ event: 'listening' }));
