// The long reliability runs: one scenario (or all) against the real program, with figures.
//   node tests/soak/scenarios.mjs <cycles|kill|flood|disks|ports|concurrent|all> [--full]
// Needs TARNWICK_BIN and an X display with a window manager (tests/soak/run.sh provides both).
// The short form runs a handful of rounds; --full runs the counts the figures are quoted for.
import { readReports } from '../e2e/lib/harness.mjs';
import {
  allPortsHeld,
  concurrentStarts,
  deletedLog,
  firstPortsHeld,
  killRounds,
  logFlood,
  mountTmpfs,
  squatter,
  stageReliability,
  startStopCycles,
  tinyDisk,
  uncreatableLogDir,
  unmount,
} from '../e2e/lib/reliability.mjs';
import { stageProgram } from '../e2e/lib/harness.mjs';

const [scenario = 'all', ...flags] = process.argv.slice(2);
const full = flags.includes('--full');

function print(name, figures) {
  console.log(`${name}: ${JSON.stringify(figures, null, 1).replace(/\n\s*/g, ' ')}`);
}

async function timed(name, body) {
  const t0 = Date.now();
  const figures = await body();
  print(name, { ...figures, totalS: ((Date.now() - t0) / 1000).toFixed(1) });
}

async function withStage(stageOf, body) {
  const stage = stageOf();
  try {
    return await body(stage);
  } finally {
    stage.cleanup();
  }
}

const scenarios = {
  async cycles() {
    const count = full ? 200 : 10;
    await timed(`start/stop cycles (${count})`, () => withStage(() => stageReliability(), (stage) =>
      startStopCycles(stage, count, {
        onCycle: (cycle) => {
          if ((cycle + 1) % 25 === 0) console.log(`  ${cycle + 1} cycles, ${readReports(stage).length} reports`);
        },
      })));
  },

  async kill() {
    const rounds = full ? 30 : 3;
    await timed(`kill -9 while shown (${rounds})`, () => withStage(() => stageProgram({ backend: 'sample-app' }), async (stage) => {
      const figures = await killRounds(stage, rounds);
      if (figures.backEndEndedMs.max > 2000) {
        print('  figures', figures);
        throw new Error(`the sample back end took ${figures.backEndEndedMs.max} ms to end (more than 2 s)`);
      }
      return figures;
    }));
  },

  async flood() {
    const count = full ? 3000 : 300;
    await timed(`log flood (${count} lines per stream)`, () => withStage(() => stageReliability('reliability-flood'), (stage) =>
      logFlood(stage, count)));
  },

  async disks() {
    await timed('log folder on a 1 MiB tmpfs that fills', () => withStage(() => stageReliability(), async (stage) => {
      const mounted = mountTmpfs(stage.stateHome, '1m');
      if (mounted !== true) return { skipped: `cannot mount a tmpfs here: ${mounted}` };
      try {
        return await tinyDisk(stage, { lines: full ? 2000 : 400 });
      } finally {
        unmount(stage.stateHome);
      }
    }));
    await timed('log folder that cannot be created', () => withStage(() => stageReliability(), (stage) =>
      uncreatableLogDir(stage, { lines: full ? 2000 : 200 })));
    await timed('server.log deleted while the back end writes', () => withStage(() => stageReliability(), (stage) =>
      deletedLog(stage, { ticks: full ? 50_000 : 3000 })));
  },

  async ports() {
    const rounds = full ? 10 : 2;
    await timed(`all ten ports held (${rounds})`, () => withStage(() => stageReliability(), async (stage) => {
      for (let i = 0; i < rounds; i += 1) await allPortsHeld(stage);
      return { rounds };
    }));
    const held = full ? [0, 1, 2, 3, 4, 5, 6, 7, 8, 9] : [3];
    await timed(`the first k ports held (k = ${held.join(', ')})`, () => withStage(() => stageReliability(), async (stage) => {
      for (const k of held) await firstPortsHeld(stage, k);
      return { rounds: held.length };
    }));
    await timed('a squatter on the chosen port, the back end exits', () => withStage(() => stageReliability(), (stage) =>
      squatter(stage, 'exit')));
    await timed('a squatter on the chosen port, the back end lingers', () => withStage(() => stageReliability(), (stage) =>
      squatter(stage, 'linger')));
  },

  async concurrent() {
    const count = full ? 50 : 10;
    const rounds = full ? 5 : 1;
    await timed(`${count} concurrent starts (${rounds} rounds)`, () => withStage(() => stageReliability(), async (stage) => {
      const laterMax = [];
      for (let i = 0; i < rounds; i += 1) laterMax.push((await concurrentStarts(stage, count)).laterStartsEndedMs.max);
      return { rounds, starts: count, laterStartsEndedMaxMs: laterMax };
    }));
  },
};

const chosen = scenario === 'all' ? Object.keys(scenarios) : [scenario];
let failed = false;
for (const name of chosen) {
  if (!scenarios[name]) {
    console.error(`unknown scenario ${name}; one of: ${Object.keys(scenarios).join(', ')}, all`);
    process.exit(2);
  }
  try {
    await scenarios[name]();
  } catch (error) {
    failed = true;
    console.error(`${name}: FAILED: ${error.stack ?? error}`);
  }
}
process.exit(failed ? 1 : 0);
