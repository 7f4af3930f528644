// Scenarios of the reliability runs, shared by the short end-to-end tests (a few rounds each)
// and the soak runs of tests/soak/ (many rounds, with figures). Each scenario drives the real
// program with a real back end under the X display and throws an Error that says what went
// wrong; it answers the figures of its run.
import fs from 'node:fs';
import http from 'node:http';
import net from 'node:net';
import path from 'node:path';
import { spawn, spawnSync } from 'node:child_process';
import { setTimeout as delay } from 'node:timers/promises';

import {
  BACKEND_PORTS,
  BACKENDS_DIR,
  LOG_HEADER,
  STARTUP_FAILURE_PREFIX,
  processRunning,
  readLog,
  readReports,
  stageProgram,
  startProgram,
  waitFor,
} from './harness.mjs';
import { closeThroughWindowManager, visibleWindowsOf, waitForWindowOf, windowTitle } from './window.mjs';
import { floodSizes, lineAt, lineBytes, logPieces } from '../../backends/reliability-lines.mjs';

export { BACKEND_PORTS };

/** Stages the program with one of the reliability fixtures (and the lines module beside it). */
export function stageReliability(backend = 'reliability-backend', extraFiles = {}) {
  return stageProgram({
    backend,
    extraFiles: {
      'app/src/reliability-lines.mjs': fs.readFileSync(path.join(BACKENDS_DIR, 'reliability-lines.mjs')),
      ...extraFiles,
    },
  });
}

export function check(condition, message) {
  if (!condition) throw new Error(typeof message === 'function' ? message() : message);
}

// ---------------------------------------------------------------------------------------------
// Processes

function readProc(pid, file) {
  try {
    return fs.readFileSync(`/proc/${pid}/${file}`);
  } catch {
    return null;
  }
}

/** { pid, ppid, state, comm } of a process, or null when it is gone. */
export function processInfo(pid) {
  const stat = readProc(pid, 'stat')?.toString();
  if (!stat) return null;
  const close = stat.lastIndexOf(')');
  const [state, ppid] = stat.slice(close + 2).split(' ');
  return { pid: Number(pid), ppid: Number(ppid), state, comm: stat.slice(stat.indexOf('(') + 1, close) };
}

/**
 * Every process that runs with this stage's environment (the program, its back end, the web
 * view's helper processes), found by its XDG_RUNTIME_DIR. Zombies have no environment left and
 * are found by zombiesAmong.
 */
export function stageProcesses(stage) {
  const marker = Buffer.from(`\0XDG_RUNTIME_DIR=${stage.runtimeDir}\0`);
  const found = [];
  for (const name of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(name) || Number(name) === process.pid) continue;
    const environ = readProc(name, 'environ');
    if (!environ) continue;
    if (Buffer.concat([Buffer.from([0]), environ]).includes(marker)) {
      const info = processInfo(name);
      if (info) found.push({ ...info, cmdline: readProc(name, 'cmdline')?.toString().split('\0').filter(Boolean) ?? [] });
    }
  }
  return found;
}

/** The zombies whose parent is one of `parents`. */
export function zombieChildrenOf(parents) {
  const set = new Set(parents.map(Number));
  const zombies = [];
  for (const name of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    const info = processInfo(name);
    if (info && info.state === 'Z' && set.has(info.ppid)) zombies.push(info);
  }
  return zombies;
}

/**
 * Waits until none of `pids` exists any more (a zombie counts as existing) and no process of
 * the stage is left; throws naming what is left after `timeoutMs`. Answers the time it took.
 */
export async function waitUntilGone(stage, pids, { timeoutMs = 15_000 } = {}) {
  const start = Date.now();
  for (;;) {
    const left = [...new Set(pids)].map(processInfo).filter(Boolean);
    const stray = stageProcesses(stage);
    if (left.length === 0 && stray.length === 0) return Date.now() - start;
    if (Date.now() - start > timeoutMs) {
      throw new Error(`processes left behind: ${JSON.stringify([...left, ...stray])}`);
    }
    await delay(20);
  }
}

// ---------------------------------------------------------------------------------------------
// Descriptors

function descriptorKind(target) {
  return target.replace(/^(pipe|socket):\[\d+\]$/, '$1');
}

/**
 * What Node opens by itself: the reliability fixture run straight from this process (so with
 * the same inherited descriptors as the program gets) reports its descriptors once it listens.
 */
export async function descriptorBaseline(stage) {
  const reportPath = path.join(stage.root, 'baseline.jsonl');
  const child = spawn(process.execPath, [stage.entryPath], {
    cwd: stage.appDir,
    env: { ...stage.env(), TW_PORT: '0', TW_TEST_REPORT: reportPath, TW_PARENT_PID: String(process.pid) },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  child.stdout.resume();
  child.stderr.resume();
  try {
    return await waitFor(() => {
      if (!fs.existsSync(reportPath)) return null;
      const started = fs.readFileSync(reportPath, 'utf8').split('\n').filter(Boolean).map(JSON.parse)
        .find((r) => r.event === 'started');
      return started?.fds;
    }, { timeoutMs: 30_000, what: 'the baseline back end' });
  } finally {
    child.kill('SIGKILL');
  }
}

/**
 * Checks the back end's descriptors: 0 is the null device, 1 and 2 are two pipes, and beyond
 * those it holds nothing that the same Node started directly does not hold as well.
 */
export function checkDescriptors(fds, baseline) {
  check(fds['0'] === '/dev/null', () => `fd 0 is ${fds['0']}`);
  check(/^pipe:/.test(fds['1'] ?? '') && /^pipe:/.test(fds['2'] ?? '') && fds['1'] !== fds['2'],
    () => `fd 1 and 2 are ${fds['1']} and ${fds['2']}`);
  const expected = new Map();
  for (const [fd, target] of Object.entries(baseline)) {
    if (Number(fd) > 2) expected.set(descriptorKind(target), (expected.get(descriptorKind(target)) ?? 0) + 1);
  }
  const extra = [];
  for (const [fd, target] of Object.entries(fds)) {
    if (Number(fd) <= 2) continue;
    const kind = descriptorKind(target);
    const left = expected.get(kind) ?? 0;
    if (left > 0) expected.set(kind, left - 1);
    else extra.push(`${fd} -> ${target}`);
  }
  check(extra.length === 0, () => `descriptors leaked into the back end: ${extra.join(', ')}\n` +
    `back end: ${JSON.stringify(fds)}\nNode alone: ${JSON.stringify(baseline)}`);
}

// ---------------------------------------------------------------------------------------------
// The back end over HTTP, the window, the log

/** GET on the back end; answers the parsed JSON body. */
export function backendGet(port, pathAndQuery) {
  return new Promise((resolve, reject) => {
    const req = http.get({ host: '127.0.0.1', port, path: pathAndQuery, agent: false }, (res) => {
      const chunks = [];
      res.on('data', (chunk) => chunks.push(chunk));
      res.on('end', () => {
        const body = Buffer.concat(chunks).toString();
        if (res.statusCode !== 200) reject(new Error(`${pathAndQuery}: ${res.statusCode} ${body}`));
        else resolve(JSON.parse(body));
      });
    });
    req.on('error', reject);
  });
}

/** The reports of this stage's back end from index `from` on. */
export function reportsSince(stage, from) {
  return readReports(stage).slice(from);
}

/**
 * Waits for a report with that event after index `from`. With the program's handle, a time-out
 * says what became of the program: its exit, its standard error, the end of server.log.
 */
export async function waitForEvent(stage, from, event, { timeoutMs = 60_000, program = null } = {}) {
  try {
    return await waitFor(() => reportsSince(stage, from).find((r) => r.event === event),
      { timeoutMs, what: `the back end's "${event}" report` });
  } catch (error) {
    if (!program) throw error;
    const log = readLog(stage).toString();
    throw new Error(`${error.message}; the program ${program.child.exitCode === null && program.child.signalCode === null
      ? 'still runs' : `ended with ${program.child.exitCode ?? program.child.signalCode}`}; processes: ` +
      `${JSON.stringify(stageProcesses(stage).map((p) => [p.pid, p.comm, p.state]))}; stderr:\n${program.stderr()}\n` +
      `server.log ends:\n${log.slice(-1500)}`);
  }
}

/** The visible windows on the display titled "Tarnwick", of any process. */
export function tarnwickWindows() {
  const found = spawnSync('xdotool', ['search', '--onlyvisible', '--name', '^Tarnwick$'], { encoding: 'utf8' });
  return (found.stdout ?? '').split('\n').filter(Boolean).filter((id) => windowTitle(id) === 'Tarnwick');
}

/** Closes the program's window as a user does: through the window manager (Alt+F4). */
export async function closeAsUser(pid) {
  const id = await waitForWindowOf(pid, { timeoutMs: 30_000 });
  closeThroughWindowManager(id);
}

/** The number of start headers in server.log. */
export function headerCount(stage) {
  return readLog(stage).toString('latin1').split('\n').filter((line) => LOG_HEADER.test(line)).length;
}

/** Splits log bytes into its lines (without line feeds); a last piece without one is kept. */
export function logLines(bytes) {
  const lines = [];
  let at = 0;
  while (at < bytes.length) {
    const end = bytes.indexOf(0x0a, at);
    if (end === -1) {
      lines.push(bytes.subarray(at));
      break;
    }
    lines.push(bytes.subarray(at, end));
    at = end + 1;
  }
  return lines;
}

const stats = (values) => {
  if (values.length === 0) return { n: 0 };
  const sorted = [...values].sort((a, b) => a - b);
  const sum = sorted.reduce((a, b) => a + b, 0);
  return { n: sorted.length, mean: Math.round(sum / sorted.length), p50: sorted[Math.floor(sorted.length / 2)],
    max: sorted.at(-1) };
};
export { stats };

// ---------------------------------------------------------------------------------------------
// 1. Start and stop cycles

/**
 * `cycles` rounds of: start, the page shown (its script ran and the window is visible), the
 * window closed through the window manager; every exit code 0, nothing left running, no zombie,
 * no descriptor of the program's in the back end; server.log gains one header per round.
 * The back end's port is the same in every round: a closed program leaves none taken.
 */
export async function startStopCycles(stage, cycles, { onCycle = () => {}, env = {} } = {}) {
  const baseline = await descriptorBaseline(stage);
  const headersBefore = headerCount(stage);
  const figures = { shownMs: [], closedMs: [], goneMs: [], ports: [] };
  for (let cycle = 0; cycle < cycles; cycle += 1) {
    const from = readReports(stage).length;
    const t0 = Date.now();
    const program = startProgram(stage, { env });
    try {
      const started = await waitForEvent(stage, from, 'started', { program });
      await waitForEvent(stage, from, 'loaded', { program });
      const windowId = await waitForWindowOf(program.pid, { timeoutMs: 30_000 });
      figures.shownMs.push(Date.now() - t0);
      figures.ports.push(started.port);
      checkDescriptors(started.fds, baseline);
      const running = stageProcesses(stage);
      check(running.some((p) => p.pid === started.pid), 'the back end runs with the stage environment');
      const zombies = zombieChildrenOf([program.pid, ...running.map((p) => p.pid)]);
      check(zombies.length === 0, () => `zombies while the page is shown: ${JSON.stringify(zombies)}`);

      const t1 = Date.now();
      closeThroughWindowManager(windowId);
      const result = await program.waitForExit(30_000);
      figures.closedMs.push(Date.now() - t1);
      check(result.code === 0 && result.signal === null,
        () => `cycle ${cycle}: exit ${result.code} ${result.signal}; stderr:\n${result.stderr}`);
      check(!processRunning(started.pid), `cycle ${cycle}: the back end outlived the program`);
      figures.goneMs.push(await waitUntilGone(stage, running.map((p) => p.pid)));
      check(zombieChildrenOf([process.pid]).length === 0, 'a zombie child of the test');
    } finally {
      program.kill('SIGKILL');
    }
    onCycle(cycle, figures);
  }
  const headers = headerCount(stage) - headersBefore;
  check(headers === cycles, `server.log gained ${headers} headers in ${cycles} cycles`);
  const ports = [...new Set(figures.ports)];
  check(ports.length === 1, `the back end's port moved between rounds: ${figures.ports.join(', ')}`);
  return { cycles, headers, port: ports[0], shownMs: stats(figures.shownMs), closedMs: stats(figures.closedMs),
    goneMs: stats(figures.goneMs) };
}

// ---------------------------------------------------------------------------------------------
// 2. The program killed

/** The sample back end's process of this stage (found by its entry script). */
function sampleBackEnd(stage) {
  return stageProcesses(stage).find((p) => p.cmdline.includes(stage.entryPath));
}

/**
 * `rounds` times: start on the sample back end, wait for the page, kill -9 the program; the back
 * end must end by itself (it watches TW_PARENT_PID), the web view's processes must go, and the
 * very next start must get its own window (the instance lock is not stale). The last start is
 * closed normally.
 */
export async function killRounds(stage, rounds) {
  const figures = { backEndEndedMs: [], backEndEndedAfterReapMs: [], helpersGoneMs: [], nextShownMs: [] };
  let program = startProgram(stage);
  try {
    await waitForWindowOf(program.pid, { timeoutMs: 60_000 });
    for (let round = 0; round < rounds; round += 1) {
      const backEnd = await waitFor(() => sampleBackEnd(stage), { what: 'the sample back end' }).catch((error) => {
        throw new Error(`round ${round}: ${error.message} among ${JSON.stringify(stageProcesses(stage))}`);
      });
      const others = stageProcesses(stage).map((p) => p.pid);
      const killedAt = Date.now();
      process.kill(program.pid, 'SIGKILL');
      // Its end, not the end of its output: the web view's processes share its standard error
      // and take a moment longer.
      await waitFor(() => program.child.exitCode !== null || program.child.signalCode !== null,
        { timeoutMs: 10_000, intervalMs: 10, what: 'the killed program to end' });
      check(program.child.signalCode === 'SIGKILL', `round ${round}: the program ended by ${program.child.signalCode}`);
      // The program is gone (reaped) from here: the back end's check of TW_PARENT_PID can see it.
      const reapedAt = Date.now();
      await waitFor(() => !processRunning(backEnd.pid), { timeoutMs: 15_000, intervalMs: 10, what: 'the back end to end' });
      figures.backEndEndedMs.push(Date.now() - killedAt);
      figures.backEndEndedAfterReapMs.push(Date.now() - reapedAt);

      // The next start at once: it must be a first start (its own back end and window), not a
      // later start that hands over to the dead copy and exits.
      const t0 = Date.now();
      program = startProgram(stage);
      await waitForWindowOf(program.pid, { timeoutMs: 60_000 });
      figures.nextShownMs.push(Date.now() - t0);
      check(program.child.exitCode === null, `round ${round}: the next start ended at once`);
      figures.helpersGoneMs.push(await waitUntilGone({ runtimeDir: '\0none' }, others.filter((pid) => pid !== program.pid),
        { timeoutMs: 30_000 }));
    }
    await closeAsUser(program.pid);
    const result = await program.waitForExit(30_000);
    check(result.code === 0, () => `the last start: exit ${result.code}; ${result.stderr}`);
    await waitUntilGone(stage, []);
  } finally {
    program.kill('SIGKILL');
  }
  return { rounds, backEndEndedMs: stats(figures.backEndEndedMs),
    backEndEndedAfterReapMs: stats(figures.backEndEndedAfterReapMs), helpersGoneMs: stats(figures.helpersGoneMs),
    nextShownMs: stats(figures.nextShownMs) };
}

// ---------------------------------------------------------------------------------------------
// 3. Log flood

/** The records expected in server.log for one stream of the flood, as Buffers. */
function expectedFloodRecords(tag, name, count, seed) {
  const records = [];
  const sizes = floodSizes(count, seed);
  for (let i = 0; i < sizes.length; i += 1) {
    for (const piece of logPieces(lineAt(name, i, sizes[i]))) records.push(Buffer.concat([Buffer.from(`[${tag}] `), piece]));
  }
  records.push(Buffer.from(`[${tag}] ${name} last line without a line feed`));
  return records;
}

/**
 * Checks the log's records after the last header: each is a whole record of one stream, and per
 * stream they are exactly the expected ones in order.
 */
export function checkFloodLog(bytes, count) {
  const lines = logLines(bytes);
  let start = lines.length;
  while (start > 0 && !LOG_HEADER.test(lines[start - 1].toString('latin1'))) start -= 1;
  check(start > 0, 'no header in server.log');
  const expected = { server: expectedFloodRecords('server', 'out', count, 1), 'server!': expectedFloodRecords('server!', 'err', count, 2) };
  const seen = { server: 0, 'server!': 0 };
  for (let i = start; i < lines.length; i += 1) {
    const line = lines[i];
    const tag = line.subarray(0, 9).equals(Buffer.from('[server] ')) ? 'server'
      : line.subarray(0, 10).equals(Buffer.from('[server!] ')) ? 'server!' : null;
    check(tag !== null, () => `line ${i} of server.log is no record: ${JSON.stringify(line.subarray(0, 80).toString())}`);
    const want = expected[tag][seen[tag]];
    check(want !== undefined, () => `an extra ${tag} record: ${JSON.stringify(line.subarray(0, 80).toString())}`);
    check(line.equals(want), () => `${tag} record ${seen[tag]} differs: got ${line.length} bytes ` +
      `${JSON.stringify(line.subarray(0, 60).toString())}, want ${want.length} bytes ${JSON.stringify(want.subarray(0, 60).toString())}`);
    seen[tag] += 1;
  }
  for (const tag of Object.keys(expected)) {
    check(seen[tag] === expected[tag].length, `${tag}: ${seen[tag]} of ${expected[tag].length} records`);
  }
  return { records: seen.server + seen['server!'], bytes: bytes.length };
}

/**
 * Both streams flooded at full speed from the back end's start (lines of 0 B to 1 MiB, one over
 * the bound, a last line without a line feed); the window opens meanwhile; every line is in the
 * log exactly once, whole and in order.
 */
export async function logFlood(stage, count) {
  const t0 = Date.now();
  const program = startProgram(stage, { env: { TW_TEST_FLOOD_COUNT: String(count) } });
  try {
    await waitForWindowOf(program.pid, { timeoutMs: 120_000 });
    const shownMs = Date.now() - t0;
    const done = await waitForEvent(stage, 0, 'flood-done', { timeoutMs: 600_000 });
    const doneAt = Date.now();
    const lastRecords = ['[server] out last line without a line feed\n', '[server!] err last line without a line feed\n'];
    await waitFor(() => {
      const log = readLog(stage);
      return lastRecords.every((r) => log.includes(r));
    }, { timeoutMs: 120_000, intervalMs: 200, what: 'the last lines in server.log' });
    const drainedMs = Date.now() - doneAt;
    check(program.child.exitCode === null, 'the program ended during the flood');
    const verified = checkFloodLog(readLog(stage), count);
    await closeAsUser(program.pid);
    const result = await program.waitForExit(30_000);
    check(result.code === 0, () => `exit ${result.code}; ${result.stderr}`);
    return { linesPerStream: count + 1, ...verified, shownMs, floodMs: Math.round(done.ms), drainAfterFloodMs: drainedMs,
      longestBlockMs: Math.max(...done.results.map((r) => r.longestBlockMs)).toFixed(1),
      streams: done.results.map((r) => `${r.name}: ${r.lines} lines, ${r.bytes} bytes`) };
  } finally {
    program.kill('SIGKILL');
  }
}

// ---------------------------------------------------------------------------------------------
// 4. Hostile disks

/** Starts the program and waits until its page is shown; answers { program, started }. */
export async function startShown(stage, env = {}) {
  const from = readReports(stage).length;
  const program = startProgram(stage, { env });
  try {
    const started = await waitForEvent(stage, from, 'started', { program });
    await waitForEvent(stage, from, 'loaded', { program });
    await waitForWindowOf(program.pid, { timeoutMs: 30_000 });
    return { program, started };
  } catch (error) {
    program.kill('SIGKILL');
    throw error;
  }
}

/** Closes the window as a user and checks the exit code 0 and that nothing is left. */
export async function closeAndCheck(stage, program) {
  const pids = stageProcesses(stage).map((p) => p.pid);
  await closeAsUser(program.pid);
  const result = await program.waitForExit(30_000);
  check(result.code === 0 && result.signal === null, () => `exit ${result.code} ${result.signal}; ${result.stderr}`);
  await waitUntilGone(stage, pids);
  return result;
}

/** Mounts a tmpfs of `size` on `dir`; false when mounting is not permitted here. */
export function mountTmpfs(dir, size) {
  const done = spawnSync('mount', ['-t', 'tmpfs', '-o', `size=${size},mode=0755`, 'tmpfs', dir], { encoding: 'utf8' });
  return done.status === 0 ? true : done.stderr.trim() || `mount exited with ${done.status}`;
}

export function unmount(dir) {
  spawnSync('umount', ['-l', dir]);
}

/**
 * The log of a disk that filled up: after the header, whole records of the two fill streams,
 * each stream in order; a write that ran out of space leaves at most the start of its record
 * (one per stream), and nothing after that fits.
 */
function checkFillLog(bytes, size) {
  const lines = logLines(bytes);
  check(lines.length > 1 && lines[0].length === 0 && LOG_HEADER.test(lines[1].toString()), 'the log starts with the header');
  const last = { 1: -1, 2: -1 };
  let whole = 0;
  let damaged = 0;
  const complete = bytes.at(-1) === 0x0a ? lines.length : lines.length - 1;
  for (let i = 2; i < complete; i += 1) {
    const match = /^\[server(!?)\] fill([12])#(\d+):/.exec(lines[i].subarray(0, 40).toString('latin1'));
    const stream = match ? Number(match[2]) : 0;
    const index = match ? Number(match[3]) : -1;
    const tag = stream === 2 ? 'server!' : 'server';
    const wanted = match && match[1] === (stream === 2 ? '!' : '')
      ? Buffer.concat([Buffer.from(`[${tag}] `), lineBytes(`fill${stream}`, index, size)]) : null;
    if (wanted && lines[i].equals(wanted)) {
      check(index > last[stream], () => `fill${stream} record ${index} after ${last[stream]}`);
      last[stream] = index;
      whole += 1;
    } else {
      damaged += 1;
    }
  }
  check(damaged <= 2, () => `${damaged} damaged records`);
  return { whole, damaged };
}

/**
 * The log folder on a tmpfs of 1 MiB that a ballast file and then the back end's output fill:
 * the back end's writes all complete (the pumps drain on), the program runs on, and once space
 * is freed the next lines land again. `dir` must be mounted already (stage.stateHome).
 */
export async function tinyDisk(stage, { lines = 400, size = 8000 } = {}) {
  const ballast = path.join(stage.stateHome, 'ballast');
  fs.writeFileSync(ballast, Buffer.alloc(256 * 1024));
  const { program, started } = await startShown(stage);
  try {
    const header = readLog(stage).toString('latin1');
    check(/^\n===== \d+ =====\n/.test(header), () => `no header on the fresh tmpfs: ${JSON.stringify(header.slice(0, 80))}`);
    const writes = await Promise.all([1, 2].map((fd) =>
      backendGet(started.port, `/write?stream=${fd}&name=fill${fd}&count=${lines}&size=${size}`)));
    const full = fs.statfsSync(stage.stateHome);
    check(full.bfree * full.bsize < size, () => `the tmpfs did not fill: ${full.bfree * full.bsize} bytes free`);
    const logBytesFull = readLog(stage).length;
    const { whole, damaged } = checkFillLog(readLog(stage), size);
    check(whole > 0, 'no whole record before the disk filled');

    fs.rmSync(ballast);
    await backendGet(started.port, '/mark?stream=1&text=after-space-freed-out');
    await backendGet(started.port, '/mark?stream=2&text=after-space-freed-err');
    await waitFor(() => {
      const text = readLog(stage).toString('latin1');
      return text.includes('[server] after-space-freed-out\n') && text.includes('[server!] after-space-freed-err\n');
    }, { timeoutMs: 30_000, what: 'lines written after space was freed' });
    check(program.child.exitCode === null, 'the program ended');
    await closeAndCheck(stage, program);
    return { linesWritten: 2 * lines, bytesOffered: 2 * lines * (size + 10), logBytesWhenFull: logBytesFull,
      wholeRecordsWhenFull: whole, cutRecords: damaged,
      longestBlockMs: Math.max(...writes.map((w) => w.longestBlockMs)).toFixed(1) };
  } finally {
    program.kill('SIGKILL');
  }
}

/**
 * XDG_STATE_HOME under a regular file, so the log folder cannot be created: the start goes on
 * without any log, the back end's output is consumed all the same, and a failed start reports
 * an empty log tail.
 */
export async function uncreatableLogDir(stage, { lines = 200, size = 10_000 } = {}) {
  const blocker = path.join(stage.root, 'not-a-folder');
  fs.writeFileSync(blocker, 'a file where the state folder would be');
  const env = { XDG_STATE_HOME: path.join(blocker, 'state') };
  const { program, started } = await startShown(stage, env);
  try {
    const writes = await Promise.all([1, 2].map((fd) =>
      backendGet(started.port, `/write?stream=${fd}&count=${lines}&size=${size}`)));
    check(writes.every((w) => w.written === lines), 'the writes completed');
    await closeAndCheck(stage, program);
  } finally {
    program.kill('SIGKILL');
  }
  const logs = spawnSync('find', [stage.root, '-name', 'server.log'], { encoding: 'utf8' }).stdout.trim();
  check(logs === '', () => `a server.log appeared: ${logs}`);

  // A failed start without a log: the report's tail line is empty.
  const held = await takePorts(BACKEND_PORTS);
  try {
    const result = await startProgram(stage, { env }).waitForExit(60_000);
    check(result.code === 1, () => `all ports held: exit ${result.code}`);
    const report = failureReport(result.stderr);
    check(report?.message === '端口 3199–3208 全部被占用，无法启动本地服务。' && report.tail === '',
      () => `all ports held, no log: ${JSON.stringify(result.stderr)}`);
  } finally {
    await held.release();
  }
  return { linesConsumed: 2 * lines, bytesConsumed: 2 * lines * (size + 1) };
}

/** The numbers of the "<name>-<n>" records of one tag in a log text, in file order. */
function tickNumbers(text, tag, name) {
  const numbers = [];
  const prefix = `[${tag}] ${name}-`;
  for (const line of text.split('\n')) if (line.startsWith(prefix)) numbers.push(Number(line.slice(prefix.length)));
  return numbers;
}

/**
 * server.log deleted while the back end writes: the next line makes a new file that starts with
 * it (no header); no line is lost or doubled between the old file (read through a descriptor
 * kept open) and the new one. Then the whole log folder removed: lines are dropped while it is
 * gone, the pumps go on, and lines land again once the folder is back.
 */
export async function deletedLog(stage, { ticks = 3000 } = {}) {
  const { program, started } = await startShown(stage);
  try {
    const name = 'tick';
    const writing = backendGet(started.port, `/tick?stream=1&name=${name}&count=${ticks}`);
    await waitFor(() => tickNumbers(readLog(stage).toString(), 'server', name).length >= 50,
      { timeoutMs: 30_000, intervalMs: 5, what: 'the first lines' });
    const old = fs.openSync(stage.logPath, 'r');
    fs.unlinkSync(stage.logPath);
    await writing;
    await waitFor(() => tickNumbers(readLog(stage).toString(), 'server', name).at(-1) === ticks - 1,
      { timeoutMs: 30_000, what: 'the last line in the new file' });
    const oldText = fs.readFileSync(old).toString();
    fs.closeSync(old);
    const newText = readLog(stage).toString();
    check(newText.startsWith(`[server] ${name}-`), () => `the new file starts with ${JSON.stringify(newText.slice(0, 40))}`);
    const all = [...tickNumbers(oldText, 'server', name), ...tickNumbers(newText, 'server', name)];
    check(all.length === ticks && all.every((n, i) => n === i),
      () => `lines across the deletion: ${all.length} of ${ticks}, first out of order at ${all.findIndex((n, i) => n !== i)}`);
    const inOld = tickNumbers(oldText, 'server', name).length;

    // The log folder itself removed: its lines are dropped, the pump reads on.
    fs.rmSync(stage.logDir, { recursive: true });
    const dropped = await backendGet(started.port, `/write?stream=2&name=gone&count=500&size=2000`);
    check(dropped.written === 500, 'writes while the folder is gone');
    check(!fs.existsSync(stage.logDir), 'the program made the log folder again');
    fs.mkdirSync(stage.logDir);
    await backendGet(started.port, '/mark?stream=2&text=folder-back');
    await waitFor(() => readLog(stage).toString() === '[server!] folder-back\n',
      { timeoutMs: 30_000, what: 'the line after the folder came back' });
    await closeAndCheck(stage, program);
    return { ticks, inOldFile: inOld, inNewFile: ticks - inOld, droppedWhileFolderGone: 500 };
  } finally {
    program.kill('SIGKILL');
  }
}

/**
 * The failed-start report in a program's standard error: { message, tail }, or null. Lines that
 * GTK's libraries print before it (warnings about the session) are passed over.
 */
export function failureReport(stderr) {
  const prefix = STARTUP_FAILURE_PREFIX;
  const at = stderr.startsWith(prefix) ? 0 : stderr.indexOf(`\n${prefix}`) + 1;
  if (at === 0 && !stderr.startsWith(prefix)) return null;
  const end = stderr.indexOf('\n', at);
  const rest = stderr.slice(end + 1);
  return { message: stderr.slice(at + prefix.length, end), tail: rest.endsWith('\n') ? rest.slice(0, -1) : rest };
}

// ---------------------------------------------------------------------------------------------
// 5. Ports

/**
 * A connection that is never answered: what comes in is read and dropped, so the socket sees
 * its peer's close (a paused one would not, and the server's close would wait for it forever).
 */
function swallow(socket) {
  socket.on('error', () => {});
  socket.resume();
}

/** Listens on 127.0.0.1:port; answers the server, or null when the port is taken already. */
function listenOn(port) {
  const server = net.createServer(swallow);
  return new Promise((resolve, reject) => {
    server.once('error', (error) => (error.code === 'EADDRINUSE' ? resolve(null) : reject(error)));
    server.listen({ port, host: '127.0.0.1', exclusive: true }, () => resolve(server));
  });
}

/**
 * Takes the ports; one that something else holds already (another test run on this machine)
 * counts as taken all the same. Answers { release() }.
 */
export async function takePorts(ports) {
  const servers = (await Promise.all(ports.map(listenOn))).filter(Boolean);
  return { release: () => Promise.all(servers.map((server) => new Promise((resolve) => server.close(resolve)))) };
}

/** The first of the ports where nothing listens now (bound as the program's port test binds). */
async function firstFree(ports) {
  for (const port of ports) {
    const server = await listenOn(port);
    if (server) {
      await new Promise((resolve) => server.close(resolve));
      return port;
    }
  }
  return null;
}

/** All ten ports held: no free port, exit 1, no back end started, nothing left. */
export async function allPortsHeld(stage) {
  const held = await takePorts(BACKEND_PORTS);
  try {
    const from = readReports(stage).length;
    const program = startProgram(stage);
    const result = await program.waitForExit(60_000);
    check(result.code === 1, () => `exit ${result.code}`);
    const report = failureReport(result.stderr);
    check(report?.message === '端口 3199–3208 全部被占用，无法启动本地服务。', () => `stderr: ${result.stderr}`);
    check(LOG_HEADER.test(report.tail.split('\n').at(-1)), () => `the tail should end with this run's header: ${result.stderr}`);
    check(reportsSince(stage, from).length === 0, 'a back end was started');
    await waitUntilGone(stage, [program.pid]);
  } finally {
    await held.release();
  }
}

/** The first `k` ports held: the back end gets port 3199 + k and the page shows. */
export async function firstPortsHeld(stage, k) {
  const held = await takePorts(BACKEND_PORTS.slice(0, k));
  try {
    // BACKEND_PORTS[k] unless another run on this machine holds it.
    const expected = await firstFree(BACKEND_PORTS.slice(k));
    const { program, started } = await startShown(stage);
    try {
      check(started.port === expected, `${k} held: the back end got ${started.port}, not ${expected}`);
      await closeAndCheck(stage, program);
    } finally {
      program.kill('SIGKILL');
    }
  } finally {
    await held.release();
  }
}

/**
 * A squatter takes the chosen port after the program tested it and before the back end listens.
 * mode 'exit': the back end's listen error ends it (exited early); mode 'linger': the back end
 * stays without listening and the squatter never answers (no answer after 30 s). Exit 1 either way,
 * with no back end left.
 */
export async function squatter(stage, mode) {
  const gate = path.join(stage.root, `gate-${Date.now()}`);
  const from = readReports(stage).length;
  const t0 = Date.now();
  const program = startProgram(stage, { env: { TW_TEST_LISTEN_GATE: gate, TW_TEST_ON_LISTEN_ERROR: mode } });
  const squat = net.createServer(swallow);
  try {
    const chosen = await waitForEvent(stage, from, 'port', { program });
    await new Promise((resolve, reject) => {
      squat.once('error', reject);
      squat.listen({ port: chosen.port, host: '127.0.0.1', exclusive: true }, resolve);
    });
    fs.writeFileSync(gate, '');
    const result = await program.waitForExit(90_000);
    check(result.code === 1, () => `exit ${result.code}; ${result.stderr}`);
    const message = mode === 'linger' ? '后端服务 30 秒内没有起来。' : '后端进程已退出（exit code: 1）。';
    const report = failureReport(result.stderr);
    check(report?.message === message, () => `stderr: ${result.stderr}`);
    if (mode === 'exit') check(report.tail.includes('EADDRINUSE'), 'the tail holds the back end\'s error');
    const goneMs = await waitUntilGone(stage, [chosen.pid]);
    return { port: chosen.port, exitAfterMs: Date.now() - t0, backEndGoneMs: goneMs };
  } finally {
    program.kill('SIGKILL');
    await new Promise((resolve) => squat.close(resolve));
  }
}

// ---------------------------------------------------------------------------------------------
// 6. Concurrent starts

/**
 * `count` starts at once: one runs (one back end, one window, one header), every other exits
 * with code 0; answers how long the later starts took to end.
 */
export async function concurrentStarts(stage, count) {
  const headersBefore = headerCount(stage);
  const from = readReports(stage).length;
  const t0 = Date.now();
  const programs = Array.from({ length: count }, () => startProgram(stage));
  try {
    const ended = [];
    let survivor = null;
    await waitFor(() => {
      for (const p of programs) {
        if (p.child.exitCode !== null && !ended.includes(p)) {
          ended.push(p);
          p.endedAfterMs = Date.now() - t0;
        }
      }
      return ended.length >= count - 1;
    }, { timeoutMs: 120_000, intervalMs: 10, what: `${count - 1} later starts to end` });
    survivor = programs.find((p) => !ended.includes(p));
    check(survivor !== undefined, 'no start is left running');
    for (const p of ended) {
      check(p.child.exitCode === 0, () => `a later start exited with ${p.child.exitCode} (${p.child.signalCode}); ${p.stderr()}`);
    }
    await waitForWindowOf(survivor.pid, { timeoutMs: 60_000 });
    await waitForEvent(stage, from, 'loaded');
    const started = reportsSince(stage, from).filter((r) => r.event === 'started');
    check(started.length === 1, `${started.length} back ends started`);
    const backEnds = stageProcesses(stage).filter((p) => p.cmdline.includes(stage.entryPath));
    check(backEnds.length === 1, `${backEnds.length} back-end processes run`);
    const windows = tarnwickWindows();
    check(windows.length === 1 && visibleWindowsOf(survivor.pid).includes(windows[0]), `${windows.length} windows`);
    check(headerCount(stage) - headersBefore === 1, `${headerCount(stage) - headersBefore} headers`);
    await closeAndCheck(stage, survivor);
    return { starts: count, laterStartsEndedMs: stats(ended.map((p) => p.endedAfterMs)) };
  } finally {
    for (const p of programs) p.kill('SIGKILL');
  }
}
