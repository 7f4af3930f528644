// Writes, the way a Node back end does (process.stdout.write / process.stderr.write), lines in
// other encodings between ordinary ones on both streams (lib/other-encodings.mjs). Each failed
// write is reported ('write-error'), and so is the end of the output ('output-done'); then it
// answers. Node reports a failed write a tick later as an 'error' event, which nothing handles
// here: like a real back end, this one dies of it.
import { report, serve, startInfo, watchParent } from './lib/fixture.mjs';
import { otherEncodingLines } from './lib/other-encodings.mjs';

report(startInfo());
for (const [name, stream] of [['out', process.stdout], ['err', process.stderr]]) {
  for (const line of otherEncodingLines(name)) {
    stream.write(Buffer.concat([line, Buffer.from('\n')]), (error) => {
      if (error) report({ event: 'write-error', stream: name, code: error.code ?? String(error) });
    });
  }
}
// After the write callbacks and the error events of this tick.
setTimeout(() => report({ event: 'output-done' }), 100);
watchParent();
serve();
