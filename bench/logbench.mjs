// Log-pump and log-tail benchmarks.
//
//   node logbench.mjs --build DIR --phases pump,tail [--lines N] [--pump-rounds N]
//                     [--tail-bytes N] [--tail-rounds N]
//
// pump: the program's pumps (bench_log_pump) and the C reference (bench_log_append_ref), each
//   copying the same flooding back end (N lines per stream) into a fresh server.log, in
//   alternating order; every log is checked by log_check.mjs.
// tail: read_log_tail (bench_log_tail) against `wc -l` on the same generated server.log,
//   alternating, after one unmeasured read of each so both find the file in the page cache.
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { printTable, verdict, loadText, median } from './lib/stats.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const options = {
  build: path.join(here, '..', 'build', 'bench'),
  phases: 'pump,tail',
  lines: 1000000,
  'pump-rounds': 3,
  'tail-bytes': 1024 ** 3,
  'tail-rounds': 5,
};
for (let i = 2; i < process.argv.length; i += 2) options[process.argv[i].replace(/^--/, '')] = process.argv[i + 1];
const phases = new Set(options.phases.split(','));
const bin = (name) => path.join(path.resolve(options.build), 'bench', name);
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'tarnwick-logbench-'));

function run(program, args) {
  const started = performance.now();
  const result = spawnSync(program, args, { encoding: 'utf8', maxBuffer: 1 << 20 });
  const wall = (performance.now() - started) / 1000;
  if (result.status !== 0) throw new Error(`${program} ${args.join(' ')} failed:\n${result.stdout}${result.stderr}`);
  const figures = Object.fromEntries([...result.stdout.matchAll(/^(\w+) (\S+)$/gm)].map((m) => [m[1], Number(m[2])]));
  return { wall, figures, stdout: result.stdout };
}

function pumpPhase() {
  const lines = Number(options.lines);
  const rounds = Number(options['pump-rounds']);
  const flood = [process.execPath, path.join(here, 'backends', 'log-flood.mjs'), String(lines)];
  const candidates = [
    { name: 'tarnwick pumps', program: bin('bench_log_pump'), rates: [] },
    { name: 'C open–append–close', program: bin('bench_log_append_ref'), rates: [], reference: true },
  ];
  const checks = [];
  for (let round = 0; round < rounds; round++) {
    const order = round % 2 ? [...candidates].reverse() : candidates;
    for (const candidate of order) {
      const log = path.join(work, 'server.log');
      fs.rmSync(log, { force: true });
      const { figures } = run(candidate.program, [log, ...flood]);
      candidate.rates.push((2 * lines) / figures.seconds / 1000);
      const check = spawnSync(process.execPath, [path.join(here, 'log_check.mjs'), log, String(lines)], { encoding: 'utf8' });
      checks.push(`${candidate.name}: ${check.stdout.trim()}`);
      if (check.status !== 0) console.log(`CHECK FAILED — ${candidate.name}: ${check.stdout.trim()}`);
      fs.rmSync(log, { force: true });
    }
    process.stderr.write(`  log-pump round ${round + 1}/${rounds} done (load ${loadText()})\n`);
  }
  const failed = checks.filter((c) => !/: ok \d+$/.test(c));
  console.log(`\n== 4. Log pump: 2 × ${lines} lines of 0 B–64 KiB into server.log (${rounds} rounds; load now ${loadText()}) ==`);
  const table = printTable('thousand lines per second landed', candidates.map((c) => ({ name: c.name, values: c.rates, reference: c.reference })),
    { unit: 'k/s', digits: 1 });
  console.log(`checker (every line once, in order per stream, never mixed): ${failed.length === 0 ? `all ${checks.length} logs ok` : `${failed.length} FAILED`}`);
  verdict('tarnwick pumps ≥ 0.8 × reference', table.medians['tarnwick pumps'] / table.refMedian, 0.8, { atMost: false });
}

function tailPhase() {
  const bytes = Number(options['tail-bytes']);
  const rounds = Number(options['tail-rounds']);
  const log = path.join(work, 'server.log');
  process.stderr.write(`  writing a ${(bytes / 1024 ** 2).toFixed(0)} MiB server.log\n`);
  run(process.execPath, [path.join(here, 'make_server_log.mjs'), log, String(bytes)]);
  const wc = () => run('wc', ['-l', log]).wall;
  const tail = () => run(bin('bench_log_tail'), [log]);
  wc();
  tail();
  const times = { wc: [], tail: [] };
  const peaks = [];
  for (let round = 0; round < rounds; round++) {
    const steps = round % 2 ? ['tail', 'wc'] : ['wc', 'tail'];
    for (const step of steps) {
      if (step === 'wc') times.wc.push(wc() * 1000);
      else {
        const result = tail();
        times.tail.push(result.wall * 1000);
        peaks.push(result.figures.peak_rss_kib / 1024);
      }
    }
  }
  const lines = Number(spawnSync('wc', ['-l', log], { encoding: 'utf8' }).stdout.split(' ')[0]);
  fs.rmSync(log, { force: true });
  console.log(`\n== 5. Log tail over a ${(bytes / 1024 ** 2).toFixed(0)} MiB server.log of ${lines} lines, file in the page cache (${rounds} rounds; load now ${loadText()}) ==`);
  const table = printTable('wall time (process start to end)', [
    { name: 'read_log_tail', values: times.tail },
    { name: 'wc -l', values: times.wc, reference: true },
  ]);
  printTable('peak memory of the read_log_tail process (getrusage maxrss)', [{ name: 'read_log_tail', values: peaks }], { unit: 'MiB', digits: 1 });
  verdict('read_log_tail wall ≤ 1.5 × wc -l', table.medians.read_log_tail / table.refMedian, 1.5);
  verdict('read_log_tail peak memory ≤ 16 MiB', median(peaks), 16);
}

try {
  if (phases.has('pump')) pumpPhase();
  if (phases.has('tail')) tailPhase();
} finally {
  fs.rmSync(work, { recursive: true, force: true });
}
