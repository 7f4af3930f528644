// Benchmark back end: the sample back end's page with one script first in its head that
// reports the wall-clock time at which the page's first script ran. Every candidate (the
// program, the bare reference window, MiniBrowser, Chromium) loads this same page, so the
// figures compare the same thing. Reports go as JSON lines to the file in BENCH_REPORT:
// "listen" when the server listens (with the process's own start time), "script" and "load"
// from the page.
import fs from 'node:fs';
import http from 'node:http';

const reportPath = process.env.BENCH_REPORT ?? '';
function report(record) {
  if (reportPath)
    fs.appendFileSync(reportPath, JSON.stringify({ pid: process.pid, ...record }) + '\n');
}

const port = Number(process.env.TW_PORT ?? 3199);
const parentPid = Number(process.env.TW_PARENT_PID ?? 0);

const page = `<!doctype html>
<html lang="zh-CN">
<head>
<script>
(function () {
  var t = performance.timeOrigin + performance.now();
  fetch('/__bench/script', { method: 'POST', body: String(t) });
  addEventListener('load', function () {
    fetch('/__bench/load', { method: 'POST', body: String(performance.timeOrigin + performance.now()) });
  });
})();
</script>
<meta charset="utf-8">
<title>Tarnwick</title>
<style>
  :root { color-scheme: light; font-family: system-ui, "Noto Sans CJK SC", sans-serif; }
  html, body { margin: 0; height: 100%; }
  body { display: flex; flex-direction: column; background: #f6f7f9; color: #1d2330; }
  .titlebar {
    display: flex; align-items: center; height: 36px; padding: 0 8px 0 14px;
    background: #1d2330; color: #fff; user-select: none; -webkit-user-select: none;
  }
  .titlebar .title { flex: 1; font-size: 13px; letter-spacing: 0.02em; }
  .titlebar button {
    width: 40px; height: 28px; border: 0; border-radius: 4px; background: transparent;
    color: inherit; font-size: 14px; cursor: pointer;
  }
  .titlebar button:hover { background: rgba(255, 255, 255, 0.12); }
  .titlebar button.close:hover { background: #c4314b; }
  main { flex: 1; padding: 32px 40px; overflow: auto; }
  h1 { margin: 0 0 8px; font-size: 22px; font-weight: 600; }
  p { margin: 0 0 8px; color: #4a5263; }
  code { background: #e8ebf0; padding: 1px 5px; border-radius: 3px; }
</style>
</head>
<body>
<header class="titlebar" data-drag-region>
  <span class="title">Tarnwick</span>
  <button class="minimize" title="最小化" data-action="minimize">&#x2013;</button>
  <button class="maximize" title="最大化" data-action="toggle-maximize">&#x25A1;</button>
  <button class="close" title="关闭" data-action="close">&#x2715;</button>
</header>
<main>
  <h1>本地服务已启动</h1>
  <p>示例后端运行在 <code>127.0.0.1:${port}</code>。</p>
  <p>Node.js ${process.version}</p>
</main>
</body>
</html>
`;

// Which rendering features an engine setting leaves to pages (not part of the measured page).
const featuresPage = `<!doctype html>
<script>
var css3d = document.createElement('div');
css3d.style.transform = 'translateZ(10px) rotateY(30deg)';
var features = {
  webgl: !!document.createElement('canvas').getContext('webgl'),
  webgl2: !!document.createElement('canvas').getContext('webgl2'),
  transform3dQuery: matchMedia('(-webkit-transform-3d)').matches,
  transform3dStyle: css3d.style.transform !== '',
  backdropFilter: CSS.supports('backdrop-filter', 'blur(2px)') || CSS.supports('-webkit-backdrop-filter', 'blur(2px)'),
  offscreenCanvas: typeof OffscreenCanvas === 'function',
};
fetch('/__bench/features', { method: 'POST', body: JSON.stringify(features) });
</script>
`;

const server = http.createServer((req, res) => {
  if (req.method === 'POST' && req.url.startsWith('/__bench/')) {
    let text = '';
    req.setEncoding('utf8');
    req.on('data', (chunk) => { text += chunk; });
    req.on('end', () => {
      report({ event: req.url.slice('/__bench/'.length), t: Number(text), detail: text,
               arrived: performance.timeOrigin + performance.now(), agent: req.headers['user-agent'] ?? '' });
      res.writeHead(204);
      res.end();
    });
    return;
  }
  if (req.url === '/__diag') {
    res.writeHead(200, { 'content-type': 'text/plain; charset=utf-8' });
    res.end('ok');
    return;
  }
  if (req.url === '/features') {
    res.writeHead(200, { 'content-type': 'text/html; charset=utf-8', 'cache-control': 'no-store' });
    res.end(featuresPage);
    return;
  }
  if (req.method !== 'GET' && req.method !== 'HEAD') {
    res.writeHead(405, { allow: 'GET, HEAD' });
    res.end();
    return;
  }
  res.writeHead(200, { 'content-type': 'text/html; charset=utf-8', 'cache-control': 'no-store' });
  res.end(req.method === 'HEAD' ? undefined : page);
});

server.listen(port, '127.0.0.1', () => {
  report({ event: 'listen', t: performance.timeOrigin + performance.now(), started: performance.timeOrigin });
  console.log(`bench back end listening on http://127.0.0.1:${port}/`);
});

// The program kills us without notice when it closes; this covers the program itself
// ending without that (killed, or a fatal error).
if (parentPid > 0) {
  setInterval(() => {
    try {
      process.kill(parentPid, 0);
    } catch {
      process.exit(0);
    }
  }, 500);
}
