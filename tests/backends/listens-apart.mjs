// A back end whose listening socket is not simply its own on 127.0.0.1: with
// TW_TEST_LISTEN_IN=child a child process it starts serves the port (the back end itself only
// waits), and TW_TEST_LISTEN_HOST picks the address to listen on ('::' for the dual-stack
// wildcard, '0.0.0.0', …). Each process ends once its parent is gone.
import { spawn } from 'node:child_process';
import { fileURLToPath } from 'node:url';
import { report, serve, startInfo, watchParent } from './lib/fixture.mjs';

const host = process.env.TW_TEST_LISTEN_HOST ?? '127.0.0.1';
if (process.env.TW_TEST_ROLE === 'server-child') {
  report({ event: 'server-child' });
  watchParent();
  serve({ host });
} else {
  report(startInfo());
  watchParent();
  if (process.env.TW_TEST_LISTEN_IN === 'child') {
    // The child watches this back end rather than the program.
    spawn(process.execPath, [fileURLToPath(import.meta.url)], {
      env: { ...process.env, TW_TEST_ROLE: 'server-child', TW_PARENT_PID: String(process.pid) },
      stdio: 'inherit',
    });
  } else {
    serve({ host });
  }
}
