// Start-up, memory, idle-cost and engine-settings benchmarks of the program against a bare
// GTK 3 + WebKitGTK window (bench_reference_window), WebKitGTK's MiniBrowser and Chromium's
// app mode, all on the same page (bench/backend). Runs inside a desktop session (DISPLAY set).
//
//   node startup.mjs --build DIR --phases start,memory,engine,breakdown
//                    [--rounds N] [--mem-rounds N] [--engine-rounds N] [--trace-rounds N]
//
// Times come from the page itself (performance.timeOrigin + performance.now() of its first
// script, reported to its back end) and from an event-driven watcher of window maps, both as
// wall-clock times, against the wall-clock time just before the candidate was executed; so
// the driver's own latency never enters a figure.
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { printTable, verdict, median, loadText, fixed } from './lib/stats.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const options = {
  build: path.join(here, '..', 'build', 'bench'),
  phases: 'start,memory,engine,breakdown',
  rounds: 10,
  'mem-rounds': 5,
  'engine-rounds': 3,
  'trace-rounds': 3,
};
for (let i = 2; i < process.argv.length; i += 2) options[process.argv[i].replace(/^--/, '')] = process.argv[i + 1];
const phases = new Set(options.phases.split(','));
const build = path.resolve(options.build);

const MINIBROWSER = '/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser';
const SHARED_PORT = 3290; // outside the program's 3199-3208, so it never takes the program's port
const SETTLE_MS = 3000;
const IDLE_MS = 10000;
const TICK_MS = 1000 / 100; // USER_HZ

const now = () => performance.timeOrigin + performance.now();
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Work folder: the staged program with the benchmark back end beside it, the report file.
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'tarnwick-bench-'));
const stage = path.join(work, 'stage');
fs.mkdirSync(path.join(stage, 'app', 'src'), { recursive: true });
fs.copyFileSync(path.join(build, 'bin', 'tarnwick'), path.join(stage, 'tarnwick'));
fs.chmodSync(path.join(stage, 'tarnwick'), 0o755);
fs.copyFileSync(path.join(here, 'backend', 'src', 'server.mjs'), path.join(stage, 'app', 'src', 'server.mjs'));
const reportFile = path.join(work, 'reports.jsonl');
fs.writeFileSync(reportFile, '');

// ---- reports from the back ends and window maps, both awaited by predicate -----------------

class Feed {
  constructor() {
    this.items = [];
    this.waiters = [];
  }
  push(item) {
    this.items.push(item);
    this.waiters = this.waiters.filter((w) => !this.#offer(w));
  }
  #offer(waiter) {
    for (let i = waiter.from; i < this.items.length; i++)
      if (waiter.match(this.items[i])) {
        clearTimeout(waiter.timer);
        waiter.resolve(this.items[i]);
        return true;
      }
    return false;
  }
  // The first item from index `from` on that matches; null after the time-out.
  wait(match, from, timeoutMs) {
    return new Promise((resolve) => {
      const waiter = { match, from, resolve };
      if (this.#offer(waiter)) return;
      waiter.timer = setTimeout(() => {
        this.waiters = this.waiters.filter((w) => w !== waiter);
        resolve(null);
      }, timeoutMs);
      this.waiters.push(waiter);
    });
  }
}

const reports = new Feed();
let reportOffset = 0;
function readReports() {
  const text = fs.readFileSync(reportFile, 'utf8');
  const fresh = text.slice(reportOffset);
  const end = fresh.lastIndexOf('\n');
  if (end < 0) return;
  reportOffset += end + 1;
  for (const line of fresh.slice(0, end).split('\n')) if (line) reports.push(JSON.parse(line));
}
const reportWatch = fs.watch(reportFile, readReports);
const reportPoll = setInterval(readReports, 100);

const maps = new Feed();
const mapWatch = spawn(path.join(build, 'bench', 'bench_map_watch'), [], { stdio: ['ignore', 'pipe', 'inherit'] });
let mapBuffer = '';
const mapReady = new Promise((resolve) => {
  mapWatch.stdout.on('data', (chunk) => {
    mapBuffer += chunk;
    let end;
    while ((end = mapBuffer.indexOf('\n')) >= 0) {
      const line = mapBuffer.slice(0, end);
      mapBuffer = mapBuffer.slice(end + 1);
      if (line === 'ready') resolve();
      const m = /^map (\S+) (\S+)/.exec(line);
      if (m) maps.push({ t: Number(m[1]), window: m[2] });
    }
  });
});

// ---- processes -----------------------------------------------------------------------------

function readOr(file, fallback = '') {
  try {
    return fs.readFileSync(file, 'utf8');
  } catch {
    return fallback;
  }
}

function childrenOf(pid) {
  const result = [];
  let tasks = [];
  try {
    tasks = fs.readdirSync(`/proc/${pid}/task`);
  } catch {}
  for (const task of tasks)
    for (const child of readOr(`/proc/${pid}/task/${task}/children`).split(' ').filter(Boolean)) result.push(Number(child));
  return result;
}

function treeOf(pid) {
  const all = [];
  const queue = [pid];
  while (queue.length) {
    const p = queue.shift();
    if (!fs.existsSync(`/proc/${p}`)) continue;
    all.push(p);
    queue.push(...childrenOf(p));
  }
  return all;
}

const commOf = (pid) => readOr(`/proc/${pid}/comm`).trim();
const isNode = (pid) => commOf(pid) === 'node' || commOf(pid) === 'MainThread';

// PSS shares each page among the processes that map it, so it falls when other programs on
// the machine map the same libraries (other WebKit programs, on a shared machine); USS, the
// pages of the process alone, does not depend on them.
function memoryKiB(pid) {
  const rollup = readOr(`/proc/${pid}/smaps_rollup`);
  const field = (name) => Number(new RegExp(`^${name}:\\s+(\\d+)`, 'm').exec(rollup)?.[1] ?? 0);
  return { pss: field('Pss'), uss: field('Private_Clean') + field('Private_Dirty') };
}

function cpuMs(pid) {
  const stat = readOr(`/proc/${pid}/stat`);
  const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
  return (Number(fields[11] ?? 0) + Number(fields[12] ?? 0)) * TICK_MS;
}

// Context switches of every thread of the processes, by thread id: threads come and go.
function switchesByThread(pids) {
  const counts = new Map();
  for (const pid of pids) {
    let tasks = [];
    try {
      tasks = fs.readdirSync(`/proc/${pid}/task`);
    } catch {}
    for (const task of tasks) {
      let total = 0;
      for (const m of readOr(`/proc/${pid}/task/${task}/status`).matchAll(/^(?:non)?voluntary_ctxt_switches:\s+(\d+)/gm))
        total += Number(m[1]);
      counts.set(task, total);
    }
  }
  return counts;
}

// Switches between two readings: a thread seen only in the second counts whole.
function switchesBetween(before, after) {
  let total = 0;
  for (const [task, count] of after) total += count - (before.get(task) ?? 0);
  return total;
}

function killTree(pid) {
  for (const p of treeOf(pid).reverse()) {
    try {
      process.kill(p, 'SIGKILL');
    } catch {}
  }
}

function freshFolders() {
  const dir = fs.mkdtempSync(path.join(work, 'run-'));
  // Mesa's shader cache is kept across runs, as on a user's machine; everything else is new.
  const env = { MESA_SHADER_CACHE_DIR: path.join(work, 'mesa-shader-cache') };
  for (const [name, sub] of [['XDG_DATA_HOME', 'data'], ['XDG_STATE_HOME', 'state'], ['XDG_CACHE_HOME', 'cache'],
                             ['XDG_CONFIG_HOME', 'config'], ['XDG_RUNTIME_DIR', 'runtime']]) {
    fs.mkdirSync(path.join(dir, sub), { mode: 0o700 });
    env[name] = path.join(dir, sub);
  }
  return { dir, env };
}

// ---- candidates ----------------------------------------------------------------------------

const sharedUrl = `http://127.0.0.1:${SHARED_PORT}/`;
const reference = path.join(build, 'bench', 'bench_reference_window');
const candidates = {
  tarnwick: { label: 'tarnwick', program: path.join(stage, 'tarnwick'), args: () => [], ownBackend: true },
  reference: { label: 'reference window', program: reference, args: (url) => [url] },
  minibrowser: { label: 'MiniBrowser', program: MINIBROWSER, args: (url) => [url] },
  chromium: {
    label: 'Chromium --app',
    program: 'chromium',
    args: (url, dir) => ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
                         '--disable-component-update', '--disable-sync', `--user-data-dir=${dir}/chromium`,
                         '--window-size=1440,900', `--app=${url}`],
  },
};
const available = (c) => c.program.includes('/') ? fs.existsSync(c.program) : spawnSync('which', [c.program]).status === 0;

let sharedPid = 0;
function startSharedBackend() {
  const backend = spawn('node', [path.join(here, 'backend', 'src', 'server.mjs')], {
    env: { ...process.env, TW_PORT: String(SHARED_PORT), BENCH_REPORT: reportFile },
    stdio: 'ignore',
  });
  sharedPid = backend.pid;
  return reports.wait((r) => r.event === 'listen' && r.pid === sharedPid, 0, 10000).then((r) => {
    if (!r) throw new Error('the shared back end did not listen');
    return backend;
  });
}

// One start of one candidate: exec → first script, window mapped, load; with `hold`, also the
// memory 3 s after the load and the CPU time of the next 10 s.
async function runOnce(candidate, { hold = false, url = sharedUrl, extraEnv = {}, extraArgs = [], wrap = null, until = null } = {}) {
  const fromReport = reports.items.length;
  const fromMap = maps.items.length;
  const { dir, env } = freshFolders();
  const mine = candidate.ownBackend ? (r) => r.pid !== sharedPid : (r) => r.pid === sharedPid;
  const stderr = fs.openSync(path.join(dir, 'stderr.log'), 'w');
  let program = candidate.program;
  let args = [...extraArgs, ...candidate.args(url, dir)];
  if (wrap) [program, args] = wrap(program, args, dir);
  const t0 = now();
  const child = spawn(program, args, {
    env: { ...process.env, ...env, BENCH_REPORT: reportFile, ...extraEnv },
    stdio: ['ignore', 'ignore', stderr],
  });
  const exited = new Promise((resolve) => child.on('exit', resolve));
  const result = { t0, dir };
  if (until) {
    result.report = await reports.wait((r) => r.event === until && mine(r), fromReport, 30000);
    killTree(child.pid);
    await Promise.race([exited, sleep(5000)]);
    fs.closeSync(stderr);
    await sleep(300);
    fs.rmSync(dir, { recursive: true, force: true });
    return result;
  }
  // A candidate that ends before its page reported (no free port, say) is not waited for.
  let ended = false;
  exited.then(() => { ended = true; });
  const script = await Promise.race([reports.wait((r) => r.event === 'script' && mine(r), fromReport, 30000),
                                     exited.then(() => null)]);
  const load = script && await reports.wait((r) => r.event === 'load' && mine(r), fromReport, 30000);
  const map = await maps.wait((m) => m.t >= t0, fromMap, 5000);
  if (!script || !load) {
    result.failed = (ended ? 'ended before its page ran: ' : 'no page report within 30 s: ') +
      (readOr(path.join(dir, 'stderr.log')).trim().split('\n')[0] || 'no message');
    console.error(`  ${candidate.label}: ${result.failed}`);
  } else {
    result.script = script.t - t0;
    result.load = load.t - t0;
  }
  result.map = map ? map.t - t0 : NaN;
  if (candidate.ownBackend) {
    const listen = reports.items.slice(fromReport).find((r) => r.event === 'listen' && mine(r));
    if (listen) {
      result.backendOwn = listen.t - listen.started;
      result.backendExec = listen.started - t0;
      result.listen = listen.t - t0;
    }
  }
  if (hold && load) {
    await sleep(Math.max(0, load.t + SETTLE_MS - now()));
    const tree = treeOf(child.pid);
    const ours = tree.filter((p) => !isNode(p));
    const memory = ours.map(memoryKiB);
    result.pssTree = memory.reduce((sum, m) => sum + m.pss, 0) / 1024;
    result.ussTree = memory.reduce((sum, m) => sum + m.uss, 0) / 1024;
    result.pssSelf = memory[0].pss / 1024;
    result.ussSelf = memory[0].uss / 1024;
    result.ussByProcess = {};
    ours.forEach((p, i) => {
      const name = i === 0 ? 'main process' : commOf(p);
      result.ussByProcess[name] = (result.ussByProcess[name] ?? 0) + memory[i].uss / 1024;
    });
    result.processes = ours.map(commOf).join(',');
    const cpu0 = ours.map(cpuMs);
    const node0 = tree.filter(isNode).map(cpuMs);
    const switches0 = switchesByThread(ours);
    await sleep(IDLE_MS);
    result.idleCpu = ours.reduce((sum, p, i) => sum + cpuMs(p) - cpu0[i], 0);
    result.idleCpuSelf = cpuMs(child.pid) - cpu0[0];
    result.idleWakeups = switchesBetween(switches0, switchesByThread(ours));
    result.idleNodeCpu = tree.filter(isNode).reduce((sum, p, i) => sum + cpuMs(p) - (node0[i] ?? 0), 0);
  }
  killTree(child.pid);
  await Promise.race([exited, sleep(5000)]);
  fs.closeSync(stderr);
  result.stderr = readOr(path.join(dir, 'stderr.log'));
  await sleep(300);
  fs.rmSync(dir, { recursive: true, force: true });
  return result;
}

const collect = (runs, key) => runs.map((r) => r[key]);

// A measured start: a start that failed (for instance every port of the program taken by
// other programs on a shared machine) is noted and tried again, up to three times.
const failures = [];
async function runMeasured(candidate, settings = {}) {
  let result;
  for (let attempt = 0; attempt < 3; attempt++) {
    result = await runOnce(candidate, settings);
    if (!result.failed) return result;
    failures.push(`${candidate.label}: ${result.failed}`);
    await sleep(1000);
  }
  return result;
}

function reportFailures() {
  if (failures.length === 0) return;
  console.log(`failed starts, tried again (not in the figures): ${failures.length}`);
  for (const failure of new Set(failures)) console.log(`  ${failure} (${failures.filter((f) => f === failure).length}×)`);
  failures.length = 0;
}

// ---- phases ----------------------------------------------------------------------------------

async function startPhase() {
  const names = Object.keys(candidates).filter((n) => available(candidates[n]));
  const missing = Object.keys(candidates).filter((n) => !names.includes(n));
  if (missing.length) console.log(`(not available, skipped: ${missing.join(', ')})`);
  const runs = Object.fromEntries(names.map((n) => [n, []]));
  const rounds = Number(options.rounds);
  for (let round = 0; round < rounds; round++) {
    // Interleaved, and the order turned every round so no candidate always goes first.
    const order = names.map((_, i) => names[(i + round) % names.length]);
    for (const name of order) runs[name].push(await runMeasured(candidates[name]));
    process.stderr.write(`  start-up round ${round + 1}/${rounds} done (load ${loadText()})\n`);
  }
  const t = runs.tarnwick;
  const lessBackend = t.map((r) => r.script - r.backendOwn);
  const rows = (key) => [
    { name: 'tarnwick (back end included)', values: collect(t, key) },
    ...(key === 'script' ? [{ name: 'tarnwick less back end start', values: lessBackend }] : []),
    { name: 'reference window', values: collect(runs.reference, key), reference: true },
    ...(runs.minibrowser ? [{ name: 'MiniBrowser', values: collect(runs.minibrowser, key) }] : []),
    ...(runs.chromium ? [{ name: 'Chromium --app', values: collect(runs.chromium, key) }] : []),
  ];
  console.log(`\n== 1. Start-up (${rounds} interleaved rounds; load now ${loadText()}) ==`);
  const script = printTable('exec → first page script', rows('script'));
  printTable('exec → window mapped', rows('map'));
  printTable('exec → page load event', rows('load'));
  printTable('tarnwick\'s back end', [
    { name: 'node exec, after tarnwick exec', values: collect(t, 'backendExec') },
    { name: 'back end own start (exec → listen)', values: collect(t, 'backendOwn') },
    { name: 'listening, after tarnwick exec', values: collect(t, 'listen') },
  ]);
  reportFailures();
  const ratio = script.medians['tarnwick (back end included)'] / script.refMedian;
  verdict('tarnwick exec→script ≤ 1.3 × reference (ratio of medians)', ratio, 1.3);
}

async function memoryPhase() {
  const rounds = Number(options['mem-rounds']);
  const runs = { tarnwick: [], reference: [] };
  for (let round = 0; round < rounds; round++) {
    const order = round % 2 ? ['reference', 'tarnwick'] : ['tarnwick', 'reference'];
    for (const name of order) runs[name].push(await runMeasured(candidates[name], { hold: true }));
    process.stderr.write(`  memory round ${round + 1}/${rounds} done (load ${loadText()})\n`);
  }
  console.log(`\n== 2. Memory: PSS ${SETTLE_MS / 1000} s after load, 1440 × 900 (${rounds} rounds; load now ${loadText()}) ==`);
  console.log(`tarnwick tree: ${runs.tarnwick[0]?.processes}; reference tree: ${runs.reference[0]?.processes}`);
  reportFailures();
  const pss = printTable('PSS', [
    { name: 'tarnwick tree (back end excluded)', values: collect(runs.tarnwick, 'pssTree') },
    { name: 'reference tree (web processes in)', values: collect(runs.reference, 'pssTree'), reference: true },
    { name: 'tarnwick process alone', values: collect(runs.tarnwick, 'pssSelf') },
    { name: 'reference process alone', values: collect(runs.reference, 'pssSelf') },
  ], { unit: 'MiB', digits: 1 });
  verdict('tarnwick tree PSS ≤ 1.05 × reference', pss.medians['tarnwick tree (back end excluded)'] / pss.refMedian, 1.05);
  printTable('USS (pages of the tree alone; steadier than PSS on a shared machine)', [
    { name: 'tarnwick tree (back end excluded)', values: collect(runs.tarnwick, 'ussTree') },
    { name: 'reference tree (web processes in)', values: collect(runs.reference, 'ussTree'), reference: true },
    { name: 'tarnwick process alone', values: collect(runs.tarnwick, 'ussSelf') },
    { name: 'reference process alone', values: collect(runs.reference, 'ussSelf') },
  ], { unit: 'MiB', digits: 1 });
  const processNames = [...new Set([...runs.tarnwick, ...runs.reference].flatMap((r) => Object.keys(r.ussByProcess ?? {})))];
  printTable('USS by process', processNames.flatMap((name) => [
    { name: `tarnwick: ${name}`, values: runs.tarnwick.map((r) => r.ussByProcess?.[name]) },
    { name: `reference: ${name}`, values: runs.reference.map((r) => r.ussByProcess?.[name]) },
  ]), { unit: 'MiB', digits: 1 });

  console.log(`\n== 3. Idle cost: CPU over ${IDLE_MS / 1000} s after the memory reading (${rounds} rounds; load now ${loadText()}) ==`);
  const cpu = printTable('CPU time (utime+stime, 10 ms ticks)', [
    { name: 'tarnwick tree (back end excluded)', values: collect(runs.tarnwick, 'idleCpu') },
    { name: 'reference tree', values: collect(runs.reference, 'idleCpu'), reference: true },
    { name: 'tarnwick process alone', values: collect(runs.tarnwick, 'idleCpuSelf') },
    { name: 'tarnwick\'s back end (node)', values: collect(runs.tarnwick, 'idleNodeCpu') },
  ]);
  printTable('context switches (all threads of the tree)', [
    { name: 'tarnwick tree (back end excluded)', values: collect(runs.tarnwick, 'idleWakeups') },
    { name: 'reference tree', values: collect(runs.reference, 'idleWakeups'), reference: true },
  ], { unit: '' });
  const tm = cpu.medians['tarnwick tree (back end excluded)'];
  console.log(`target tarnwick idle CPU ≤ reference: ${fixed(tm)} ms vs ${fixed(cpu.refMedian)} ms → ${tm <= cpu.refMedian ? 'MET' : 'NOT MET'}`);
}

// WebKit settings and switches tried on the bare window. With WebKitGTK 2.50 the policy
// "on-demand" is not taken (the getter still answers "always"), and WEBKIT_DISABLE_COMPOSITING_MODE=1
// and WEBKIT_DISABLE_DMABUF_RENDERER=1 both turn the policy to "never": the table's "policy"
// column shows what WebKit took, so the same few choices are measured once each.
const variants = [
  { name: 'default', args: [], env: {} },
  { name: 'policy never', args: ['--hw=never'], env: {} },
  { name: 'WEBKIT_DISABLE_COMPOSITING_MODE=1', args: [], env: { WEBKIT_DISABLE_COMPOSITING_MODE: '1' } },
  { name: 'WEBKIT_SKIA_ENABLE_CPU_RENDERING=1', args: [], env: { WEBKIT_SKIA_ENABLE_CPU_RENDERING: '1' } },
  { name: 'cache model document viewer', args: ['--cache=viewer'], env: {} },
  { name: 'CPU rendering + viewer cache', args: ['--cache=viewer'], env: { WEBKIT_SKIA_ENABLE_CPU_RENDERING: '1' } },
  { name: 'policy never + viewer cache', args: ['--hw=never', '--cache=viewer'], env: {} },
];
const policyChecks = [
  { name: 'policy always', args: ['--hw=always'], env: {} },
  { name: 'policy on-demand', args: ['--hw=on-demand'], env: {} },
  { name: 'WEBKIT_DISABLE_DMABUF_RENDERER=1', args: [], env: { WEBKIT_DISABLE_DMABUF_RENDERER: '1' } },
];

function effectivePolicy(variant) {
  const result = spawnSync(reference, [...variant.args, '--print-policy'], {
    env: { ...process.env, ...variant.env }, encoding: 'utf8' });
  return result.stdout.trim() || `? (${result.stderr.trim().split('\n')[0]})`;
}

async function enginePhase() {
  const rounds = Number(options['engine-rounds']);
  const runs = variants.map(() => []);
  const features = variants.map(() => null);
  for (let round = 0; round < rounds; round++) {
    for (let k = 0; k < variants.length; k++) {
      const i = (k + round) % variants.length;
      runs[i].push(await runMeasured(candidates.reference, { hold: true, extraArgs: variants[i].args, extraEnv: variants[i].env }));
    }
    process.stderr.write(`  engine round ${round + 1}/${rounds} done (load ${loadText()})\n`);
  }
  for (let i = 0; i < variants.length; i++) {
    const probe = await runOnce(candidates.reference, {
      url: `${sharedUrl}features`, extraArgs: variants[i].args, extraEnv: variants[i].env, until: 'features' });
    features[i] = probe.report ? JSON.parse(probe.report.detail) : null;
  }
  console.log(`\n== Engine settings on the reference window (${rounds} rounds; load now ${loadText()}) ==`);
  reportFailures();
  const rows = (key) => variants.map((v, i) => ({ name: v.name, values: collect(runs[i], key), reference: i === 0 }));
  printTable('exec → first page script', rows('script'));
  printTable('exec → window mapped', rows('map'));
  printTable('PSS of the tree 3 s after load', rows('pssTree'), { unit: 'MiB', digits: 1 });
  printTable('USS of the tree 3 s after load', rows('ussTree'), { unit: 'MiB', digits: 1 });
  printTable('idle CPU over 10 s', rows('idleCpu'));
  console.log('\npolicy WebKit took, and the rendering features a page sees:');
  for (let i = 0; i < variants.length; i++)
    console.log(`  ${variants[i].name.padEnd(36)} ${effectivePolicy(variants[i]).padEnd(7)} ${JSON.stringify(features[i])}`);
  for (const check of policyChecks) console.log(`  ${check.name.padEnd(36)} ${effectivePolicy(check)}`);

  // What starting the engine during the back end's start would save: the bare window waits as
  // long as the program's probes typically do, with and without a web view made at once.
  const WAIT_MS = 300;
  const early = { late: [], early: [] };
  for (let round = 0; round < 2 * rounds; round++) {
    const order = round % 2 ? ['early', 'late'] : ['late', 'early'];
    for (const kind of order) {
      const flag = kind === 'early' ? `--early-view=${WAIT_MS}` : `--delay=${WAIT_MS}`;
      early[kind].push(await runMeasured(candidates.reference, { extraArgs: [flag] }));
    }
  }
  const after = (runs, key) => runs.map((r) => r[key] - WAIT_MS);
  printTable(`after a ${WAIT_MS} ms wait: window built and page loaded (exec → first script, less the wait)`, [
    { name: 'everything after the wait', values: after(early.late, 'script'), reference: true },
    { name: 'web view made at once (about:blank)', values: after(early.early, 'script') },
  ]);
  printTable(`after a ${WAIT_MS} ms wait: exec → window mapped, less the wait`, [
    { name: 'everything after the wait', values: after(early.late, 'map'), reference: true },
    { name: 'web view made at once (about:blank)', values: after(early.early, 'map') },
  ]);
}

// Our path, from outside: syscall timestamps (strace -f -ttt) of the program's process tree,
// the window-map watcher and the page's report. strace slows every traced call, so these
// runs only give the split, not the totals of phase 1.
async function breakdownPhase() {
  const rounds = Number(options['trace-rounds']);
  const steps = [];
  for (let round = 0; round < rounds; round++) {
    const traceFile = path.join(work, `trace-${round}.txt`);
    const run = await runMeasured(candidates.tarnwick, {
      // --seccomp-bpf: calls that are not traced do not stop the process at all.
      wrap: (program, args) => ['strace', ['-f', '--seccomp-bpf', '-q', '-ttt', '-e', 'signal=none', '-o', traceFile,
        '-e', 'trace=execve,clone,clone3,mkdir,bind,listen,connect,exit', program, ...args]],
    });
    if (!run.failed) steps.push(parseTrace(fs.readFileSync(traceFile, 'utf8'), run));
    process.stderr.write(`  breakdown round ${round + 1}/${rounds} done (load ${loadText()})\n`);
  }
  console.log(`\n== Breakdown of tarnwick's start under strace (${rounds} runs; load now ${loadText()}) ==`);
  reportFailures();
  const names = Object.keys(steps[0] ?? {});
  const widest = Math.max(...names.map((n) => n.length));
  console.log(`${''.padEnd(widest)}  median ms  min–max`);
  for (const name of names) {
    const values = steps.map((s) => s[name]);
    console.log(`${name.padEnd(widest)}  ${fixed(median(values), 1).padStart(9)}  ${fixed(Math.min(...values), 1)}–${fixed(Math.max(...values), 1)}`);
  }
}

function parseTrace(text, run) {
  const events = [];
  const pending = new Map();
  for (const line of text.split('\n')) {
    const m = /^(\d+)\s+(\d+\.\d+)\s+(.*)$/.exec(line);
    if (!m) continue;
    const [, pidText, tText, rest] = m;
    const pid = Number(pidText);
    const t = Number(tText) * 1000;
    if (rest.endsWith('<unfinished ...>')) {
      pending.set(pid, { t, call: rest.replace(' <unfinished ...>', '') });
      continue;
    }
    const resumed = /^<\.\.\. \w+ resumed>(.*)$/.exec(rest);
    if (resumed) {
      const start = pending.get(pid);
      pending.delete(pid);
      if (start) events.push({ pid, t: start.t, end: t, call: start.call + resumed[1] });
      continue;
    }
    events.push({ pid, t, end: t, call: rest });
  }
  const exec = events.find((e) => e.call.startsWith('execve(') && e.call.includes('tarnwick'));
  const main = exec.pid;
  const fromExec = (t) => (t === undefined ? NaN : t - exec.t);
  // The context thread is the thread of ours that ends before the window shell first talks
  // to the display (it is joined before the window shell is built).
  const display = events.find((e) => e.pid === main && e.call.startsWith('connect(') && e.call.includes('X11-unix'));
  const threads = new Map(events.filter((e) => e.pid === main && e.call.startsWith('clone3(') && e.call.includes('CLONE_THREAD'))
    .map((e) => [Number(/= (\d+)$/.exec(e.call)?.[1]), e]));
  const contextEnd = events.find((e) => threads.has(e.pid) && e.call.startsWith('+++ exited') && (!display || e.t < display.t));
  const contextClone = contextEnd && threads.get(contextEnd.pid);
  const firstThread = threads.values().next().value;
  const setupStart = events.find((e) => e.pid === main && e.call.startsWith('mkdir(') && /\/logs"/.test(e.call));
  const portTest = events.find((e) => e.pid === main && e.call.startsWith('bind(') && e.call.includes('AF_INET'));
  const nodeExec = events.find((e) => e.call.startsWith('execve(') && /node"/.test(e.call) && / = 0$/.test(e.call));
  const listen = nodeExec && events.find((e) => e.pid === nodeExec.pid && e.call.startsWith('listen('));
  const probes = events.filter((e) => e.pid === main && e.call.startsWith('connect(') && e.call.includes('AF_INET'));
  const answered = probes.find((e) => / = 0$/.test(e.call));
  const webProcess = events.find((e) => e.call.startsWith('execve(') && e.call.includes('WebKitWebProcess'));
  const networkProcess = events.find((e) => e.call.startsWith('execve(') && e.call.includes('WebKitNetworkProcess'));
  const t0 = run.t0;
  const at = {
    firstThread: fromExec(firstThread?.t),
    display: fromExec(display?.t),
    context: fromExec(contextClone?.t),
    contextEnd: fromExec(contextEnd?.t),
    setup: fromExec(setupStart?.t),
    port: fromExec(portTest?.t),
    node: fromExec(nodeExec?.t),
    listen: fromExec(listen?.t),
    answered: fromExec(answered?.end),
    // map and script are wall-clock times against the driver's exec time; strace starts
    // tarnwick a little after that, so they are moved onto the traced exec.
    map: run.map - (exec.t - t0),
    script: run.script - (exec.t - t0),
  };
  return {
    'exec → first thread (libraries loaded)': at.firstThread,
    'exec → context thread started': at.context,
    'context thread (start → end)': at.contextEnd - at.context,
    'window-shell build (→ set-up hook)': at.setup - at.contextEnd,
    '  of which → display connected': at.display - at.contextEnd,
    'set-up hook → node exec (spawn)': at.node - at.setup,
    '  of which port choice → node exec': at.node - at.port,
    'back end own start (exec → listen)': at.listen - at.node,
    'node exec → probe connected': at.answered - at.node,
    '  probes sent': probes.length,
    'probe connected → window mapped': at.map - at.answered,
    'window mapped → first page script': at.script - at.map,
    'exec → WebKitWebProcess exec': fromExec(webProcess?.t),
    'exec → WebKitNetworkProcess exec': fromExec(networkProcess?.t),
    'exec → first page script (traced)': at.script,
  };
}

// ---- main ----------------------------------------------------------------------------------

await mapReady;
const shared = await startSharedBackend();
// One unmeasured start of each, so the first measured one does not pay for a cold disk cache.
for (const name of Object.keys(candidates)) if (available(candidates[name])) await runOnce(candidates[name]);
try {
  if (phases.has('start')) await startPhase();
  if (phases.has('memory')) await memoryPhase();
  if (phases.has('engine')) await enginePhase();
  if (phases.has('breakdown')) await breakdownPhase();
} finally {
  shared.kill('SIGKILL');
  mapWatch.kill('SIGKILL');
  reportWatch.close();
  clearInterval(reportPoll);
  fs.rmSync(work, { recursive: true, force: true });
}
