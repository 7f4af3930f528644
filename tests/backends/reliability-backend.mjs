// A back end for the reliability runs, driven over HTTP by the test:
//   /            a page whose script fetches /loaded once it runs (so the test knows the page is shown)
//   /write?stream=1|2&name=&from=&count=&size=   writes lines of reliability-lines.mjs synchronously
//   /tick?stream=&name=&count=                    writes numbered lines, one per event-loop turn
//   /mark?stream=&text=                           writes one line
// It reports its start with the descriptors it holds (TW_TEST_REPORT), and ends when the program
// is gone (unless TW_TEST_NO_WATCH). With TW_TEST_LISTEN_GATE it reports its port and waits for
// that file before it listens; TW_TEST_ON_LISTEN_ERROR=linger keeps it running when the listen
// fails (otherwise the error ends it, as an unhandled error ends any Node program).
import fs from 'node:fs';
import http from 'node:http';
import { setTimeout as delay } from 'node:timers/promises';

import { report, watchParent, writeAll } from './lib/fixture.mjs';
import { lineBytes } from './reliability-lines.mjs';

/** fd number -> link target, for every descriptor this process holds (the listing's own aside). */
function openDescriptors() {
  const dir = fs.opendirSync('/proc/self/fd');
  const names = [];
  for (let entry = dir.readSync(); entry; entry = dir.readSync()) names.push(entry.name);
  dir.closeSync();
  const fds = {};
  for (const name of names) {
    try {
      fds[name] = fs.readlinkSync(`/proc/self/fd/${name}`);
    } catch {
      // the listing's own descriptor, closed by now
    }
  }
  return fds;
}

const port = Number(process.env.TW_PORT);
const page = `<!doctype html><meta charset="utf-8"><title>Tarnwick</title>
<p>reliability back end on ${port}</p>
<script>fetch('/loaded').catch(() => {});</script>`;

function answer(res, value) {
  res.writeHead(200, { 'content-type': 'application/json' });
  res.end(JSON.stringify(value));
}

const server = http.createServer((req, res) => {
  const url = new URL(req.url, 'http://127.0.0.1');
  const q = (name, fallback) => url.searchParams.get(name) ?? fallback;
  const fd = Number(q('stream', '1'));
  try {
    switch (url.pathname) {
      case '/__diag':
        res.writeHead(200, { 'content-type': 'text/plain' });
        res.end('ok');
        return;
      case '/':
        res.writeHead(200, { 'content-type': 'text/html; charset=utf-8' });
        res.end(page);
        return;
      case '/loaded':
        report({ event: 'loaded' });
        answer(res, true);
        return;
      case '/fds':
        answer(res, openDescriptors());
        return;
      case '/write': {
        const from = Number(q('from', '0'));
        const count = Number(q('count', '1'));
        const size = Number(q('size', '100'));
        let longest = 0;
        for (let i = from; i < from + count; i += 1) {
          longest = Math.max(longest, writeAll(fd, Buffer.concat([lineBytes(q('name', 'line'), i, size), Buffer.from('\n')])));
        }
        answer(res, { written: count, longestBlockMs: longest });
        return;
      }
      case '/tick': {
        // One line per turn of the event loop, so the test can act between them.
        const count = Number(q('count', '1000'));
        const name = q('name', 'tick');
        let i = 0;
        const step = () => {
          if (i === count) {
            answer(res, { written: count });
            return;
          }
          writeAll(fd, Buffer.from(`${name}-${i}\n`));
          i += 1;
          setImmediate(step);
        };
        step();
        return;
      }
      case '/mark':
        writeAll(fd, Buffer.from(`${q('text', 'mark')}\n`));
        answer(res, true);
        return;
      default:
        res.writeHead(404);
        res.end();
    }
  } catch (error) {
    res.writeHead(500, { 'content-type': 'text/plain' });
    res.end(String(error));
  }
});

async function listen() {
  const gate = process.env.TW_TEST_LISTEN_GATE;
  if (gate) {
    report({ event: 'port', port });
    while (!fs.existsSync(gate)) await delay(10);
  }
  if (process.env.TW_TEST_ON_LISTEN_ERROR === 'linger') {
    server.on('error', (error) => {
      report({ event: 'listen-error', code: error.code });
      setInterval(() => {}, 1000); // stays until it is ended
    });
  }
  server.listen(port, '127.0.0.1', () => {
    report({ event: 'started', port, fds: openDescriptors() });
  });
}

if (!process.env.TW_TEST_NO_WATCH) watchParent();
listen();
