// Floods both output streams at once from two worker threads, from its very start (before it
// listens, so the flood runs through the program's wait for it and on after the window opens):
// the lines of reliability-lines.mjs with the sizes floodSizes(TW_TEST_FLOOD_COUNT, seed) gives,
// then on each stream a last line without a line feed, then it closes both streams. It reports
// 'flood-done' with the longest time one write was blocked on a full pipe.
import fs from 'node:fs';
import { Worker, isMainThread, parentPort, workerData } from 'node:worker_threads';

import { report, serve, watchParent, writeAll } from './lib/fixture.mjs';
import { floodSizes, lineAt } from './reliability-lines.mjs';

if (isMainThread) {
  const count = Number(process.env.TW_TEST_FLOOD_COUNT ?? 200);
  const streams = [
    { fd: 1, name: 'out', seed: 1 },
    { fd: 2, name: 'err', seed: 2 },
  ];
  const started = performance.now();
  const done = streams.map((stream) => new Promise((resolve, reject) => {
    const worker = new Worker(new URL(import.meta.url), { workerData: { ...stream, count } });
    worker.once('message', resolve);
    worker.once('error', reject);
  }));
  Promise.all(done).then((results) => {
    for (const { fd, name } of streams) writeAll(fd, Buffer.from(`${name} last line without a line feed`));
    fs.closeSync(1);
    fs.closeSync(2);
    report({ event: 'flood-done', ms: performance.now() - started, results });
  });
  watchParent();
  serve();
} else {
  const { fd, name, seed, count } = workerData;
  let longest = 0;
  let bytes = 0;
  const sizes = floodSizes(count, seed);
  for (let i = 0; i < sizes.length; i += 1) {
    const line = Buffer.concat([lineAt(name, i, sizes[i]), Buffer.from('\n')]);
    bytes += line.length;
    longest = Math.max(longest, writeAll(fd, line));
  }
  parentPort.postMessage({ name, lines: sizes.length, bytes, longestBlockMs: longest });
}
