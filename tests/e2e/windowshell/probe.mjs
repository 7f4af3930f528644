// Drives the window-shell probe helper (tests/helpers/windowshell_probe.cpp) and serves the
// pages it opens; reads the X server with xdotool, xprop and xwininfo.
import { spawn, spawnSync } from 'node:child_process';
import http from 'node:http';
import path from 'node:path';
import { setTimeout as delay } from 'node:timers/promises';

// Ends what each test started when the test ends.
import '../lib/processes.mjs';

export const HELPERS_DIR = process.env.TARNWICK_HELPERS_DIR ?? path.resolve('build/windows/tests/helpers');
export const PROBE = path.join(HELPERS_DIR, 'windowshell_probe');

/** Polls `check` until it answers something truthy; throws with `what` after `timeoutMs`. */
export async function until(check, what, timeoutMs = 30_000) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await delay(50);
  }
}

/** Starts the probe with the options; lines of its standard output are collected. */
export function startProbe(args = [], { env = {}, cwd, baseEnv = process.env } = {}) {
  const child = spawn(PROBE, args, { env: { ...baseEnv, ...env }, cwd, stdio: ['pipe', 'pipe', 'pipe'] });
  const lines = [];
  let partial = '';
  let stderr = '';
  child.stdout.on('data', (chunk) => {
    partial += chunk.toString('utf8');
    let end;
    while ((end = partial.indexOf('\n')) >= 0) {
      lines.push(partial.slice(0, end));
      partial = partial.slice(end + 1);
    }
  });
  child.stderr.on('data', (chunk) => { stderr += chunk.toString('utf8'); });
  const exited = new Promise((resolve) => child.on('close', (code, signal) => resolve({ code, signal })));
  let exit = null;
  exited.then((result) => { exit = result; });
  const probe = {
    child,
    lines,
    stderr: () => stderr,
    exited: () => exit,
    /** The first line matching `pattern` (a RegExp or a string prefix), waited for. */
    waitFor(pattern, timeoutMs = 30_000) {
      const match = (line) => (pattern instanceof RegExp ? pattern.test(line) : line.startsWith(pattern));
      return until(() => lines.find(match), `a line ${pattern} (got ${JSON.stringify(lines)}; stderr ${stderr})`,
        timeoutMs);
    },
    /** Sends one command and answers its "result <op> …" line (after `skip` earlier ones). */
    async command(line) {
      const op = line.split(' ')[0];
      const before = lines.filter((l) => l.startsWith(`result ${op} `)).length;
      child.stdin.write(line + '\n');
      return until(() => lines.filter((l) => l.startsWith(`result ${op} `))[before],
        `the result of ${line} (got ${JSON.stringify(lines)})`);
    },
    async waitForExit(timeoutMs = 30_000) {
      return until(() => exit, 'the probe to exit', timeoutMs);
    },
    kill(signal = 'SIGKILL') {
      if (!exit) child.kill(signal);
    },
  };
  return probe;
}

/**
 * An HTTP server on 127.0.0.1 (port chosen by the system). `routes` maps a path to an HTML
 * text or to a function (req, res, server). POST /report stores the JSON body; reports are
 * read with waitForReport.
 */
export async function startServer(routes = {}) {
  const reports = [];
  const requests = [];
  const server = http.createServer((req, res) => {
    const pathname = new URL(req.url, 'http://x').pathname;
    requests.push(req.url);
    if (req.method === 'POST' && pathname === '/report') {
      let body = '';
      req.on('data', (chunk) => { body += chunk; });
      req.on('end', () => {
        try { reports.push(JSON.parse(body)); } catch { reports.push({ raw: body }); }
        res.writeHead(204, { 'access-control-allow-origin': '*' });
        res.end();
      });
      return;
    }
    const route = routes[pathname];
    if (typeof route === 'function') return route(req, res, api);
    if (typeof route === 'string') {
      res.writeHead(200, { 'content-type': 'text/html; charset=utf-8' });
      res.end(route);
      return;
    }
    res.writeHead(404);
    res.end();
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const port = server.address().port;
  const api = {
    port,
    origin: `http://127.0.0.1:${port}`,
    reports,
    requests,
    waitForReport(predicate, what = 'a report', timeoutMs = 30_000) {
      return until(() => reports.find(predicate), `${what} (got ${JSON.stringify(reports)})`, timeoutMs);
    },
    close() {
      server.closeAllConnections?.();
      return new Promise((resolve) => server.close(resolve));
    },
  };
  return api;
}

/** A page script that posts `value` (JSON) to /report of `origin` (or its own origin). */
export function reportScript(origin = '') {
  return `function report(value) {
    return fetch(${JSON.stringify(origin)} + '/report', { method: 'POST', body: JSON.stringify(value) });
  }`;
}

function run(program, args) {
  const result = spawnSync(program, args, { encoding: 'utf8' });
  return result.status === 0 ? result.stdout : '';
}

/** X window ids whose title is exactly `title`. */
export function findWindows(title) {
  return run('xdotool', ['search', '--name', `^${title}$`]).split('\n').filter(Boolean);
}

export async function waitForWindow(title) {
  return until(() => findWindows(title)[0], `a window titled ${title}`);
}

export function xprop(id, ...properties) {
  return run('xprop', ['-id', id, ...properties]);
}

export function windowGeometry(id) {
  const text = run('xwininfo', ['-id', id]);
  const number = (label) => Number((text.match(new RegExp(`${label}:\\s+(-?\\d+)`)) ?? [])[1]);
  return { x: number('Absolute upper-left X'), y: number('Absolute upper-left Y'), width: number('Width'),
    height: number('Height'), mapped: /IsViewable/.test(text) };
}

export function netWmState(id) {
  return xprop(id, '_NET_WM_STATE');
}

export function xdotool(...args) {
  return spawnSync('xdotool', args, { encoding: 'utf8' });
}
