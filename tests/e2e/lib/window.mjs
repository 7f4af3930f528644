// X11 helpers for end-to-end tests of the program's window: find it, read its properties,
// read a pixel of the screen, close it through the window manager.
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';

import { readReports, stageProgram, startProgram, waitFor } from './harness.mjs';

function tool(command, args) {
  const result = spawnSync(command, args, { encoding: 'utf8' });
  return { status: result.status, stdout: result.stdout ?? '', stderr: result.stderr ?? '' };
}

/** The ids of the visible top-level windows of a process. */
export function visibleWindowsOf(pid) {
  return tool('xdotool', ['search', '--onlyvisible', '--pid', String(pid)]).stdout.split('\n').filter(Boolean);
}

/** The ids of all windows of a process, mapped or not. */
export function windowsOf(pid) {
  return tool('xdotool', ['search', '--pid', String(pid)]).stdout.split('\n').filter(Boolean);
}

/** Waits for the process's visible window whose WM_NAME is `title`; answers its id. */
export function waitForWindowOf(pid, { title = 'Tarnwick', timeoutMs = 60_000 } = {}) {
  return waitFor(() => visibleWindowsOf(pid).find((id) => windowTitle(id) === title),
    { timeoutMs, what: `a visible window "${title}" of process ${pid}` });
}

export function windowTitle(id) {
  const m = tool('xprop', ['-id', id, 'WM_NAME']).stdout.match(/= "(.*)"$/m);
  return m ? m[1] : null;
}

/** The atoms of _NET_WM_STATE, e.g. ['_NET_WM_STATE_MAXIMIZED_VERT', …]. */
export function netWmState(id) {
  const text = tool('xprop', ['-id', id, '_NET_WM_STATE']).stdout;
  const m = text.match(/=\s*(.*)$/m);
  return m ? m[1].split(',').map((s) => s.trim()).filter(Boolean) : [];
}

export function isMaximized(id) {
  const state = netWmState(id);
  return state.includes('_NET_WM_STATE_MAXIMIZED_VERT') && state.includes('_NET_WM_STATE_MAXIMIZED_HORZ');
}

export function isHidden(id) {
  return netWmState(id).includes('_NET_WM_STATE_HIDDEN');
}

/** WM_NORMAL_HINTS: { minWidth, minHeight } (null when absent). */
export function sizeHints(id) {
  const text = tool('xprop', ['-id', id, 'WM_NORMAL_HINTS']).stdout;
  const m = text.match(/minimum size: (\d+) by (\d+)/);
  return { minWidth: m ? Number(m[1]) : null, minHeight: m ? Number(m[2]) : null };
}

/** _MOTIF_WM_HINTS decorations: false when the window asks for no frame. */
export function hasDecorations(id) {
  const text = tool('xprop', ['-id', id, '_MOTIF_WM_HINTS']).stdout;
  const m = text.match(/=\s*(.*)$/m);
  if (!m) return true;
  const [flags, , decorations] = m[1].split(',').map((s) => Number(s.trim()));
  return (flags & 2) === 0 || decorations !== 0;
}

/** { x, y, width, height, viewable } of the window's client area on the screen. */
export function geometry(id) {
  const text = tool('xwininfo', ['-id', id]).stdout;
  const number = (label) => Number((text.match(new RegExp(`${label}:\\s+(-?\\d+)`)) ?? [])[1]);
  return { x: number('Absolute upper-left X'), y: number('Absolute upper-left Y'), width: number('Width'),
    height: number('Height'), viewable: /IsViewable/.test(text) };
}

/** The window that has the input focus. */
export function focusedWindow() {
  return tool('xdotool', ['getwindowfocus']).stdout.trim();
}

/** The [r, g, b] of the screen pixel at (x, y), from a screenshot of the root window. */
export function screenPixel(x, y) {
  const file = path.join(os.tmpdir(), `tw-shot-${process.pid}-${Date.now()}.png`);
  try {
    const shot = tool('import', ['-window', 'root', file]);
    if (shot.status !== 0) throw new Error(`import failed: ${shot.stderr}`);
    const info = tool('convert', [file, '-format', `%[fx:int(255*p{${x},${y}}.r)],%[fx:int(255*p{${x},${y}}.g)],%[fx:int(255*p{${x},${y}}.b)]`, 'info:']);
    if (info.status !== 0) throw new Error(`convert failed: ${info.stderr}`);
    return info.stdout.trim().split(',').map(Number);
  } finally {
    fs.rmSync(file, { force: true });
  }
}

/** The screen pixel once two reads in a row agree (the window has finished repainting). */
export async function settledScreenPixel(x, y) {
  let last = screenPixel(x, y);
  return waitFor(async () => {
    await new Promise((resolve) => setTimeout(resolve, 200));
    const now = screenPixel(x, y);
    const settled = now.join() === last.join();
    last = now;
    return settled ? now : null;
  }, { what: `a settled pixel at ${x},${y}` });
}

/** Asks the window manager to close the window, as its close button or Alt+F4 would. */
export function closeThroughWindowManager(id) {
  tool('xdotool', ['windowactivate', '--sync', id]);
  const sent = tool('xdotool', ['key', '--clearmodifiers', 'alt+F4']);
  if (sent.status !== 0) throw new Error(`xdotool key failed: ${sent.stderr}`);
}

/** Minimises the window through the window manager. */
export function minimizeThroughWindowManager(id) {
  const done = tool('xdotool', ['windowminimize', '--sync', id]);
  if (done.status !== 0) throw new Error(`xdotool windowminimize failed: ${done.stderr}`);
}

/** Runs `xdotool` with the arguments; throws on failure. */
export function xdotool(...args) {
  const done = tool('xdotool', args);
  if (done.status !== 0) throw new Error(`xdotool ${args.join(' ')} failed: ${done.stderr}`);
  return done.stdout;
}

// The main window on the commands-page back end ------------------------------------------

/**
 * Starts the program on tests/backends/commands-page.mjs with `env` added and waits for its
 * window and the first page load; stage and program are cleaned up after the test.
 */
export async function startDrivenProgram(t, { env = {} } = {}) {
  const stage = stageProgram({ backend: 'commands-page' });
  t.after(() => stage.cleanup());
  const program = startProgram(stage, { env });
  t.after(() => program.kill('SIGKILL'));
  const page = new DrivenPage(stage, readReports);
  const window = await waitForWindowOf(program.pid).catch((error) => {
    // Another run on the machine may hold every port, for one: say what the program said.
    throw new Error(`${error.message}; the program's standard error:\n${program.stderr()}`);
  });
  await page.loads(1);
  return { stage, program, page, window };
}

/**
 * Drives the page of tests/backends/commands-page.mjs in the running program: hands it steps
 * through the back end and reads what the page reported. `stage` is the harness's stage.
 */
export class DrivenPage {
  constructor(stage, readReports) {
    this.stage = stage;
    this.readReports = readReports;
    this.nextId = 1;
  }

  reports() {
    return this.readReports(this.stage);
  }

  /** The back end's port, from its start report. */
  async port() {
    if (!this.portNumber) {
      const started = await waitFor(() => this.reports().find((r) => r.event === 'started'),
        { timeoutMs: 60_000, what: 'the back end\'s start' });
      this.portNumber = Number(started.env.TW_PORT);
    }
    return this.portNumber;
  }

  /** The page loads reported so far, each document once (listeners in place). */
  loaded() {
    const seen = new Set();
    return this.reports().filter((r) => r.event === 'loaded' && !seen.has(r.doc) && seen.add(r.doc));
  }

  /** Waits until the page has loaded `count` times in all; answers the loads. */
  loads(count = 1) {
    return waitFor(() => {
      const loaded = this.loaded();
      return loaded.length >= count ? loaded : null;
    }, { timeoutMs: 60_000, what: `page load number ${count}` });
  }

  async step(step) {
    const port = await this.port();
    // A connection of its own each time: a pooled one may still lead to an earlier test's back
    // end on the same port, closed since.
    const status = await new Promise((resolve, reject) => {
      const req = http.request({ host: '127.0.0.1', port, path: '/__test/step', method: 'POST', agent: false },
        (res) => { res.resume(); resolve(res.statusCode); });
      req.on('error', reject);
      req.end(JSON.stringify(step));
    });
    if (status !== 204) throw new Error(`step refused: ${status}`);
  }

  /** Calls the command from the page; answers { ok, value } or { ok: false, error }. */
  async invoke(cmd, args) {
    const id = this.nextId++;
    await this.step({ op: 'invoke', id, cmd, args });
    return waitFor(() => this.reports().find((r) => r.event === 'answer' && r.id === id),
      { timeoutMs: 30_000, what: `the answer to ${cmd} ${JSON.stringify(args)}` });
  }

  /**
   * Calls the command and answers a promise of the answer as posted to a listener of the
   * test's own, for commands after which the back end may be gone.
   */
  async invokeReportingToTest(cmd, args) {
    const id = this.nextId++;
    const received = new Promise((resolve) => {
      const server = http.createServer((req, res) => {
        const chunks = [];
        req.on('data', (c) => chunks.push(c));
        req.on('end', () => {
          res.writeHead(204, { 'access-control-allow-origin': '*' });
          res.end();
          server.close();
          resolve(JSON.parse(Buffer.concat(chunks).toString('utf8')));
        });
      });
      server.listen(0, '127.0.0.1', () => {
        this.step({ op: 'invoke', id, cmd, args, alsoTo: `http://127.0.0.1:${server.address().port}/` });
      });
    });
    return received;
  }

  /** Sets location.href in the page. */
  async go(href) {
    const id = this.nextId++;
    await this.step({ op: 'go', id, href });
    await waitFor(() => this.reports().find((r) => r.event === 'going' && r.id === id),
      { what: `the page going to ${href}` });
  }

  /**
   * Runs `script` (a function body) in the page once it has reported that it is about to;
   * `leaves` when it leads to a navigation that the engine lets start.
   */
  async run(script, { leaves = false } = {}) {
    const id = this.nextId++;
    await this.step({ op: 'run', id, script, leaves });
    await waitFor(() => this.reports().find((r) => r.event === 'running' && r.id === id),
      { what: `the page running ${script}` });
  }

  async frame(src) {
    const id = this.nextId++;
    await this.step({ op: 'frame', id, src });
    return waitFor(() => this.reports().find((r) => r.event === 'frame-loaded' && r.id === id),
      { what: `the frame ${src}` });
  }

  /**
   * Has the page call window.open(href) from a click, as the engine allows it only from a
   * user's gesture: clicks into `window` and answers the page's report
   * { returned: 'null' | 'window' | 'threw …' }.
   */
  async openFromClick(window, href) {
    const id = this.nextId++;
    await this.step({ op: 'open', id, href });
    await waitFor(() => this.reports().find((r) => r.event === 'armed' && r.id === id),
      { what: `the page ready to open ${href}` });
    // Near the corner rather than the middle, where the pointer starts: a click with no
    // motion into the view before it does not reach the page.
    const { x, y } = geometry(window);
    xdotool('mousemove', '--sync', String(x + 50), String(y + 50));
    xdotool('click', '1');
    return waitFor(() => this.reports().find((r) => r.event === 'opened' && r.id === id),
      { what: `window.open(${JSON.stringify(href)})` });
  }

  /** Events of that name heard by the page so far. */
  heard(name) {
    return this.reports().filter((r) => r.event === 'heard' && r.name === name);
  }
}
