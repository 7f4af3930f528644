// Shared end-to-end harness: stages the real `tarnwick` binary with a Node back end beside
// it, runs it with private XDG folders, and reads back what the back end reported, the log
// and the program's standard streams.
//
// A staged program is a temporary folder:
//   <root>/tarnwick                    copy of $TARNWICK_BIN (the program looks beside itself)
//   <root>/web-extensions/             copy of the folder beside $TARNWICK_BIN (the navigation
//                                      guard's module for the web engine)
//   <root>/app/src/server.mjs          the back end (a fixture of tests/backends/)
//   <root>/app/src/lib/                tests/backends/lib/ (helpers the fixtures import)
//   <root>/xdg/{data,state,runtime}    XDG_DATA_HOME, XDG_STATE_HOME, XDG_RUNTIME_DIR
//   <root>/report.jsonl                TW_TEST_REPORT: JSON lines the back end appends
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { after } from 'node:test';
import { setTimeout as delay } from 'node:timers/promises';
import { fileURLToPath } from 'node:url';

// Ends what each test started when the test ends.
import './processes.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));

/** The source tree (TARNWICK_SOURCE_DIR, or found from this file). */
export const SOURCE_DIR = process.env.TARNWICK_SOURCE_DIR ?? path.resolve(here, '../../..');
/** The Node fixtures folder, tests/backends/. */
export const BACKENDS_DIR = path.join(SOURCE_DIR, 'tests/backends');
/** The ten candidate ports of the back end, in the order the program tries them. */
export const BACKEND_PORTS = [3199, 3200, 3201, 3202, 3203, 3204, 3205, 3206, 3207, 3208];
/** The bundle identifier that names the per-user folders. */
export const IDENTIFIER = 'com.tarnwick.desktop';

/** The built program: $TARNWICK_BIN (set by CTest). Throws when unset. */
export function binaryPath() {
  const bin = process.env.TARNWICK_BIN;
  if (!bin) throw new Error('TARNWICK_BIN is not set: run through ctest or set it to build/<dir>/bin/tarnwick');
  return bin;
}

/** A new empty folder under the system's temp folder; removed by stage.cleanup(). */
export function makeTempDir(prefix = 'tarnwick-e2e-') {
  return fs.mkdtempSync(path.join(os.tmpdir(), prefix));
}

/** The path of a fixture by name: tests/backends/<name>.mjs, or the folder tests/backends/<name>/. */
export function fixturePath(name) {
  const folder = path.join(BACKENDS_DIR, name);
  if (fs.existsSync(folder) && fs.statSync(folder).isDirectory()) return folder;
  return path.join(BACKENDS_DIR, `${name}.mjs`);
}

/** How every failed-start report on standard error begins. */
export const STARTUP_FAILURE_PREFIX = '[Tarnwick] 启动失败：';

/**
 * Stages the program in a temp folder.
 *   backend:    a fixture name ('answering', 'sample-app', …), a path to a .mjs file or to an app
 *               folder (copied as app/), or null for no server.mjs at all (app/src/ exists empty).
 *   extraFiles: { 'relative/path': string | Buffer | null } written under the root after the
 *               back end; null makes a folder.
 *   binary:     false to leave the program out (default: copy $TARNWICK_BIN).
 * Returns the stage: { root, bin, appDir, entryPath, dataHome, stateHome, runtimeDir, dataDir,
 *   logDir, logPath, reportPath, env(extra), cleanup() }.
 */
export function stageProgram({ backend = 'answering', extraFiles = {}, binary = true } = {}) {
  const root = makeTempDir();
  const bin = path.join(root, 'tarnwick');
  if (binary) fs.copyFileSync(binaryPath(), bin);
  if (binary) fs.chmodSync(bin, 0o755);
  const extensions = path.join(path.dirname(binaryPath()), 'web-extensions');
  if (binary && fs.existsSync(extensions)) fs.cpSync(extensions, path.join(root, 'web-extensions'), { recursive: true });
  const appDir = path.join(root, 'app');
  const srcDir = path.join(appDir, 'src');
  if (backend !== null) {
    const source = backend.includes('/') ? backend : fixturePath(backend);
    if (fs.statSync(source).isDirectory()) {
      fs.cpSync(source, appDir, { recursive: true });
    } else {
      fs.mkdirSync(srcDir, { recursive: true });
      fs.copyFileSync(source, path.join(srcDir, 'server.mjs'));
    }
  }
  fs.mkdirSync(srcDir, { recursive: true });
  fs.cpSync(path.join(BACKENDS_DIR, 'lib'), path.join(srcDir, 'lib'), { recursive: true });
  for (const [relative, content] of Object.entries(extraFiles)) {
    const target = path.join(root, relative);
    if (content === null) {
      fs.mkdirSync(target, { recursive: true });
    } else {
      fs.mkdirSync(path.dirname(target), { recursive: true });
      fs.writeFileSync(target, content);
    }
  }
  const dataHome = path.join(root, 'xdg/data');
  const stateHome = path.join(root, 'xdg/state');
  const runtimeDir = path.join(root, 'xdg/runtime');
  fs.mkdirSync(dataHome, { recursive: true });
  fs.mkdirSync(stateHome, { recursive: true });
  fs.mkdirSync(runtimeDir, { recursive: true, mode: 0o700 });
  const dataDir = path.join(dataHome, IDENTIFIER);
  const logDir = path.join(stateHome, IDENTIFIER, 'logs');
  const reportPath = path.join(root, 'report.jsonl');
  return {
    root, bin, appDir, entryPath: path.join(srcDir, 'server.mjs'),
    dataHome, stateHome, runtimeDir, dataDir, logDir,
    logPath: path.join(logDir, 'server.log'),
    reportPath,
    /**
     * The environment for a run: ours, the private XDG folders, TW_NODE_BIN = this Node, and
     * TW_TEST_REPORT; `extra` overrides, and a value of undefined removes a variable.
     */
    env(extra = {}) {
      const env = {
        ...process.env,
        XDG_DATA_HOME: dataHome,
        XDG_STATE_HOME: stateHome,
        XDG_RUNTIME_DIR: runtimeDir,
        TW_NODE_BIN: process.execPath,
        TW_TEST_REPORT: reportPath,
        // GTK's accessibility bridge warns on stderr when no accessibility bus runs; the
        // tests compare stderr byte for byte.
        NO_AT_BRIDGE: '1',
      };
      for (const [name, value] of Object.entries(extra)) {
        if (value === undefined) delete env[name];
        else env[name] = value;
      }
      return env;
    },
    /** Removes the staged folder. */
    cleanup() {
      fs.rmSync(root, { recursive: true, force: true });
    },
  };
}

/**
 * For a test file whose tests share its staged programs' lifetime: answers a function that
 * stages as stageProgram does and removes each program it staged once the file's tests are done.
 */
export function stagerForThisFile() {
  const stages = [];
  after(() => stages.forEach((staged) => staged.cleanup()));
  return (options) => {
    const staged = stageProgram(options);
    stages.push(staged);
    return staged;
  };
}

/**
 * Starts the staged program. opts: { env (extra variables for stage.env), cwd, args, user }
 * (user: { uid, gid } to run it as another user; the caller makes the stage readable).
 * Returns a handle: { child, pid, stdout(), stderr() (text so far), stderrBytes(),
 *   waitForExit(timeoutMs) -> {code, signal, stdout, stderr}, kill(signal) }.
 * waitForExit rejects after timeoutMs (the program is then killed).
 */
export function startProgram(stage, { env = {}, cwd = stage.root, args = [], user = {} } = {}) {
  const child = spawn(stage.bin, args, { cwd, env: stage.env(env), stdio: ['ignore', 'pipe', 'pipe'], ...user });
  const out = [];
  const err = [];
  child.stdout.on('data', (chunk) => out.push(chunk));
  child.stderr.on('data', (chunk) => err.push(chunk));
  const exited = new Promise((resolve) => {
    child.on('close', (code, signal) => resolve({ code, signal }));
  });
  const handle = {
    child,
    pid: child.pid,
    stdout: () => Buffer.concat(out).toString('utf8'),
    stderr: () => Buffer.concat(err).toString('utf8'),
    stderrBytes: () => Buffer.concat(err),
    async waitForExit(timeoutMs = 60_000) {
      let timer;
      const timeout = new Promise((_, reject) => {
        timer = setTimeout(() => {
          child.kill('SIGKILL');
          reject(new Error(`program did not exit within ${timeoutMs} ms; stderr:\n${handle.stderr()}`));
        }, timeoutMs);
      });
      try {
        const { code, signal } = await Promise.race([exited, timeout]);
        return { code, signal, stdout: handle.stdout(), stderr: handle.stderr() };
      } finally {
        clearTimeout(timer);
      }
    },
    kill(signal = 'SIGTERM') {
      child.kill(signal);
    },
  };
  return handle;
}

/** Runs the staged program to its end: { code, signal, stdout, stderr }. See startProgram. */
export async function runProgram(stage, { env = {}, cwd, args, timeoutMs = 60_000 } = {}) {
  return startProgram(stage, { env, cwd, args }).waitForExit(timeoutMs);
}

/**
 * Listens on 127.0.0.1 at each port (a plain TCP server that never answers), so the program
 * finds them taken. A port that something else already holds counts as held (other runs may
 * share the machine). Returns { ports, release() }; release() closes ours.
 */
export async function holdPorts(ports = BACKEND_PORTS) {
  const servers = [];
  for (const port of ports) {
    const server = net.createServer((socket) => socket.on('error', () => {}));
    const ours = await new Promise((resolve, reject) => {
      server.once('error', (error) => (error.code === 'EADDRINUSE' ? resolve(false) : reject(error)));
      server.listen({ port, host: '127.0.0.1', exclusive: true }, () => resolve(true));
    });
    if (ours) servers.push(server);
  }
  return {
    ports,
    release: () => Promise.all(servers.map((server) => new Promise((resolve) => server.close(resolve)))),
  };
}

/** The first of BACKEND_PORTS on which a listen succeeds right now (it is closed again), or null. */
export async function firstFreePort(ports = BACKEND_PORTS) {
  for (const port of ports) {
    const server = net.createServer();
    const free = await new Promise((resolve) => {
      server.once('error', () => resolve(false));
      server.listen({ port, host: '127.0.0.1', exclusive: true }, () => resolve(true));
    });
    if (free) {
      await new Promise((resolve) => server.close(resolve));
      return port;
    }
  }
  return null;
}

/** The JSON objects the back end appended to TW_TEST_REPORT so far ([] before the first). */
export function readReports(stage) {
  if (!fs.existsSync(stage.reportPath)) return [];
  return fs.readFileSync(stage.reportPath, 'utf8').split('\n').filter(Boolean).map((line) => JSON.parse(line));
}

/** Polls until `check()` gives a truthy value and returns it; rejects after timeoutMs. */
export async function waitFor(check, { timeoutMs = 30_000, intervalMs = 50, what = 'condition' } = {}) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await delay(intervalMs);
  }
}

/** Waits for the first report for which predicate(report) holds. */
export function waitForReport(stage, predicate, opts = {}) {
  return waitFor(() => readReports(stage).find(predicate), { what: 'a report of the back end', ...opts });
}

/** server.log as bytes (an empty Buffer when it does not exist). */
export function readLog(stage) {
  return fs.existsSync(stage.logPath) ? fs.readFileSync(stage.logPath) : Buffer.alloc(0);
}

/** True while a process of that id exists (a zombie counts). */
export function processAlive(pid) {
  try {
    process.kill(pid, 0);
    return true;
  } catch (error) {
    return error.code === 'EPERM';
  }
}

/** Whether the program made the per-user data folder (it does so only for a back-end start). */
export function dataDirMadeBySupervisor(stage) {
  return fs.existsSync(stage.dataDir);
}

/** True while a process of that id runs: false once it is gone or has ended (a zombie). */
export function processRunning(pid) {
  try {
    const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
    return stat.slice(stat.lastIndexOf(')') + 2, stat.lastIndexOf(')') + 3) !== 'Z';
  } catch {
    return false;
  }
}

/** Splits stderr into lines; the final line feed gives no extra line. */
export function stderrLines(text) {
  const lines = text.split('\n');
  if (lines.at(-1) === '') lines.pop();
  return lines;
}

/** The report header line "===== N =====" pattern of server.log. */
export const LOG_HEADER = /^===== \d+ =====$/;

/** Whether an X display is available for tests that need the window. */
export function hasDisplay() {
  return Boolean(process.env.DISPLAY);
}

/**
 * The last 24 lines of a log text as the program reads them back: split at line feeds, one
 * carriage return before a line feed dropped, a last line without a line feed counted,
 * joined by line feeds.
 */
export function logTail(text, count = 24) {
  const lines = text.split('\n');
  const last = lines.pop(); // after the final line feed: '' or an unfinished line
  const complete = lines.map((line) => (line.endsWith('\r') ? line.slice(0, -1) : line));
  if (last !== '') complete.push(last);
  return complete.slice(-count).join('\n');
}

/** True when `tail` is logTail of the log as it stood after some whole line. */
export function isTailOfSomePrefix(text, tail) {
  let cut = 0;
  for (;;) {
    if (logTail(text.slice(0, cut)) === tail) return true;
    if (cut >= text.length) return false;
    const next = text.indexOf('\n', cut);
    cut = next === -1 ? text.length : next + 1;
  }
}

/**
 * Closes the program's window the way a user does (Alt+F4 through the window manager), so
 * the program sees a close request. Needs DISPLAY and xdotool; resolves when sent.
 */
export async function closeWindowOf(pid, { timeoutMs = 30_000 } = {}) {
  const id = await waitFor(
    () => runTool('xdotool', ['search', '--onlyvisible', '--pid', String(pid)]).stdout.split('\n').find(Boolean),
    { timeoutMs, what: `a visible window of process ${pid}` },
  );
  runTool('xdotool', ['windowactivate', '--sync', id]);
  const sent = runTool('xdotool', ['key', '--clearmodifiers', 'alt+F4']);
  if (sent.status !== 0) throw new Error(`xdotool key failed: ${sent.stderr}`);
}

/** Runs a command to its end (for tools like xdotool); { status, stdout, stderr }. */
export function runTool(command, args) {
  const result = spawnSync(command, args, { encoding: 'utf8' });
  return { status: result.status, stdout: result.stdout ?? '', stderr: result.stderr ?? '' };
}
