// Helpers for back-end fixtures: report to the test, watch the parent, serve HTTP.
import fs from 'node:fs';
import http from 'node:http';

/** Appends one JSON line to the file named by TW_TEST_REPORT (nothing when unset). */
export function report(record) {
  const file = process.env.TW_TEST_REPORT;
  if (file) fs.appendFileSync(file, JSON.stringify({ pid: process.pid, ...record }) + '\n');
}

/** What the back end received from the program: its environment, argument and folder. */
export function startInfo() {
  return {
    event: 'started',
    argv0: process.argv0,
    argv: process.argv.slice(1),
    cwd: process.cwd(),
    env: process.env,
  };
}

/** Writes all bytes to fd, blocking; answers the longest time one write call was blocked (ms). */
export function writeAll(fd, bytes) {
  let longest = 0;
  for (let offset = 0; offset < bytes.length;) {
    const start = performance.now();
    try {
      offset += fs.writeSync(fd, bytes, offset);
    } catch (error) {
      if (error.code !== 'EAGAIN') throw error;
    }
    longest = Math.max(longest, performance.now() - start);
  }
  return longest;
}

/** Ends this process once the program (TW_PARENT_PID) is gone. */
export function watchParent(intervalMs = 500) {
  const parent = Number(process.env.TW_PARENT_PID);
  if (!Number.isInteger(parent) || parent <= 0) return;
  // Still our parent, rather than "the id exists": a killed program stays a zombie until reaped.
  setInterval(() => {
    if (process.ppid !== parent) process.exit(0);
  }, intervalMs);
}

/**
 * An HTTP server on host:TW_PORT (127.0.0.1 unless given): "/__diag" answers 200 (after
 * `readyAfterMs` it starts listening at all), every other path gets `page` and a 'request' report.
 */
export function serve({ page = '<!doctype html><title>fixture</title><p>fixture</p>', readyAfterMs = 0, host = '127.0.0.1' } = {}) {
  const server = http.createServer((req, res) => {
    if (req.url === '/__diag') {
      res.writeHead(200, { 'content-type': 'text/plain' });
      res.end('ok');
      return;
    }
    report({ event: 'request', url: req.url });
    res.writeHead(200, { 'content-type': 'text/html; charset=utf-8' });
    res.end(page);
  });
  setTimeout(() => {
    server.listen(Number(process.env.TW_PORT), host, () => report({ event: 'listening' }));
  }, readyAfterMs);
  return server;
}
