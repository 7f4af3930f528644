// What the navigation guard's tests watch from outside the program: the browser opener it
// starts, a second server that must never be reached, and the web engine's processes.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { setTimeout as delay } from 'node:timers/promises';

import { makeTempDir } from './harness.mjs';

/**
 * A folder with an "xdg-open" that records each start: one file per start, its arguments
 * NUL-terminated. Put `dir` first on the program's PATH; starts() answers the argument lists.
 */
export function fakeOpener(t) {
  const dir = makeTempDir('tarnwick-opener-');
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  const records = path.join(dir, 'records');
  fs.mkdirSync(records);
  fs.writeFileSync(path.join(dir, 'xdg-open'),
    `#!/bin/sh\nprintf '%s\\0' "$@" > "${records}/.$$" && mv "${records}/.$$" "${records}/$$"\n`, { mode: 0o755 });
  return {
    dir,
    starts: () => fs.readdirSync(records).filter((name) => !name.startsWith('.'))
      .map((name) => fs.readFileSync(path.join(records, name), 'utf8').split('\0').slice(0, -1)),
  };
}

/** The refused side: an HTTP server on 127.0.0.2 that records every request with its body. */
export async function startRecorder(t) {
  const requests = [];
  const server = http.createServer((req, res) => {
    const chunks = [];
    req.on('data', (chunk) => chunks.push(chunk));
    req.on('end', () => {
      requests.push({ method: req.method, url: req.url, body: Buffer.concat(chunks).toString('utf8') });
      res.writeHead(200, { 'content-type': 'text/html' });
      res.end('<!doctype html><title>outside</title><p>outside');
    });
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.2', resolve));
  t.after(() => {
    server.closeAllConnections();
    return new Promise((resolve) => server.close(resolve));
  });
  return { origin: `http://127.0.0.2:${server.address().port}`, requests };
}

function parentOf(pid) {
  try {
    const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
    return Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
  } catch {
    return null;
  }
}

/** The running WebKitWebProcess processes that descend from `ancestor`. */
export function webProcessesOf(ancestor) {
  const found = [];
  for (const name of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    let command;
    try {
      command = fs.readFileSync(`/proc/${name}/cmdline`, 'utf8');
      const stat = fs.readFileSync(`/proc/${name}/stat`, 'utf8');
      if (stat.slice(stat.lastIndexOf(')') + 2)[0] === 'Z') continue;
    } catch {
      continue;
    }
    if (!command.split('\0')[0].endsWith('WebKitWebProcess')) continue;
    for (let pid = Number(name), hops = 0; pid > 1 && hops < 16; pid = parentOf(pid), hops++) {
      if (pid === ancestor) {
        found.push(Number(name));
        break;
      }
    }
  }
  return found;
}

/**
 * What refused navigations leave behind: the page still answers a page command and, once
 * whatever was still on its way has had time to arrive, the outside server has had no request,
 * the page has heard exactly `announced` and the opener has been started with exactly `opened`
 * (argument lists); `loads`, when given, is the number of documents the page has reported.
 */
export async function assertRefused({ page, outside, opener }, { announced, opened, loads }) {
  const reply = await page.invoke('tw_window_state');
  assert.equal(reply.ok, true);
  await delay(500);
  assert.deepEqual(outside.requests, []);
  assert.deepEqual(page.heard('tw:blocked-navigation').map((r) => r.payload), announced);
  assert.deepEqual(opener.starts(), opened);
  if (loads !== undefined) assert.equal(page.loaded().length, loads);
}
