// Sample back end: a small page with its own title bar (the window has no system frame), a
// drop zone and a link to an outside address, on
// 127.0.0.1:$TW_PORT. "/__diag" answers the program's readiness probe. The process ends
// when the program that started it (TW_PARENT_PID) is gone.
import http from 'node:http';

const port = Number(process.env.TW_PORT ?? 3199);
const parentPid = Number(process.env.TW_PARENT_PID ?? 0);

const page = `<!doctype html>
<html lang="zh-CN">
<head>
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
  .dropzone {
    margin: 24px 0 12px; padding: 24px; border: 2px dashed #b8c0cc; border-radius: 8px;
    color: #4a5263; text-align: center;
  }
  .dropzone.filled { border-color: #2f7de1; }
  .dropzone ul { margin: 12px 0 0; padding: 0; list-style: none; text-align: left; font-size: 13px; }
  .error { color: #c4314b; min-height: 1.2em; font-size: 13px; }
</style>
</head>
<body>
<header class="titlebar" data-drag-region>
  <span class="title">Tarnwick</span>
  <button class="minimize" title="最小化" data-action="minimize">&#x2013;</button>
  <button class="maximize" title="最大化" data-action="toggle-max">&#x25A1;</button>
  <button class="close" title="关闭" data-action="close">&#x2715;</button>
</header>
<main>
  <h1>本地服务已启动</h1>
  <p>示例后端运行在 <code>127.0.0.1:${port}</code>。</p>
  <p>Node.js ${process.version}</p>
  <section class="dropzone" id="dropzone">
    <div>把文件或文件夹拖到窗口上</div>
    <ul id="dropped"></ul>
  </section>
  <p><a href="https://example.com/" id="outside">在浏览器中打开 example.com</a></p>
  <p class="error" id="error"></p>
</main>
<script>
  // The window has no frame: the title bar drives it through the program's page commands.
  const api = window.tarnwick;
  const showError = (error) => { document.getElementById('error').textContent = String(error); };
  const windowAction = (action, value) => api.invoke('tw_window', { action, value }).catch(showError);
  document.querySelectorAll('.titlebar button').forEach((button) => {
    button.addEventListener('click', () => windowAction(button.dataset.action));
  });
  const titlebar = document.querySelector('.titlebar');
  titlebar.addEventListener('mousedown', (e) => {
    if (e.button === 0 && e.detail === 1 && !e.target.closest('button')) windowAction('start-drag');
  });
  titlebar.addEventListener('dblclick', (e) => {
    if (!e.target.closest('button')) windowAction('toggle-max');
  });
  // Dropped entries are announced; the list is taken from the program once.
  api.event.listen('tw:native-drop', async () => {
    try {
      const entries = await api.invoke('tw_take_drop_paths');
      const list = document.getElementById('dropped');
      list.replaceChildren(...entries.map((entry) => {
        const item = document.createElement('li');
        item.textContent = (entry.dir ? '📁 ' : '📄 ') + entry.path;
        return item;
      }));
      document.getElementById('dropzone').classList.toggle('filled', entries.length > 0);
    } catch (error) {
      showError(error);
    }
  });
  api.event.listen('tw:blocked-navigation', (e) => {
    showError('已在浏览器中打开：' + e.payload);
  });
</script>
</body>
</html>
`;

const server = http.createServer((req, res) => {
  if (req.url === '/__diag') {
    res.writeHead(200, { 'content-type': 'text/plain; charset=utf-8' });
    res.end('ok');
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
  console.log(`sample back end listening on http://127.0.0.1:${port}/`);
});

// The program kills us without notice when it closes; this covers the program itself
// ending without that (killed, or a fatal error).
// A killed program may linger as a zombie until it is reaped, so the test is whether it is
// still our parent, not whether its process id still exists.
if (parentPid > 0) {
  setInterval(() => {
    if (process.ppid !== parentPid) process.exit(0);
  }, 500);
}
