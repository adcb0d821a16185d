// Loads the window smoke page from a server of its own on 127.0.0.1 in headless
// Chromium, driven over the DevTools protocol on a pipe (no WebSocket client, no
// browser download), and checks what the page drew and printed.
//
//   node browser-check.mjs DIR EXPECTED-SUM [RENDER-DRIVER]
//
// DIR holds index.html, window.js/.wasm/.data; EXPECTED-SUM is the sprite sheet's
// "WxH fnv1a=..." from a native decode. Prints one line per check and exits non-zero
// when any fails. Everything it starts, it ends by its id.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';

const [dir, expectedSum, driver = ''] = process.argv.slice(2);
if (!dir || !expectedSum) {
  console.error('usage: node browser-check.mjs DIR EXPECTED-SUM [RENDER-DRIVER]');
  process.exit(2);
}
const chromium = process.env.CHROMIUM || '/usr/bin/chromium';
const t0 = Date.now();
const elapsed = () => `${((Date.now() - t0) / 1000).toFixed(2)} s`;

// --- a static server for DIR, on loopback only -------------------------------
const types = { '.html': 'text/html', '.js': 'text/javascript', '.wasm': 'application/wasm',
                '.data': 'application/octet-stream' };
const root = path.resolve(dir);
const server = http.createServer((req, res) => {
  const name = path.normalize(decodeURIComponent(new URL(req.url, 'http://x').pathname)).replace(/^\/+/, '');
  const file = path.join(root, name || 'index.html');
  if (!file.startsWith(root + path.sep) || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
    res.writeHead(404).end();
    return;
  }
  res.writeHead(200, { 'Content-Type': types[path.extname(file)] || 'application/octet-stream' });
  fs.createReadStream(file).pipe(res);
});
await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
const port = server.address().port;

// --- the browser ---------------------------------------------------------------
const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'dots-chromium-'));
const flags = [
  '--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync',
  '--force-color-profile=srgb', '--window-size=640,360',
  // No GPU here: WebGL runs on SwiftShader, whose silent fallback Chromium has
  // deprecated (it logs so); ask for it by name so SDL's GL renderer keeps working.
  '--enable-unsafe-swiftshader',
  `--user-data-dir=${profile}`, '--remote-debugging-pipe',
];
if (process.getuid && process.getuid() === 0) flags.push('--no-sandbox');
// Its own process group, so its helper processes can be ended with it by its id.
const browser = spawn(chromium, [...flags, 'about:blank'],
                      { stdio: ['ignore', 'ignore', 'pipe', 'pipe', 'pipe'], detached: true });
let browserLog = '';
browser.stdio[3].on('error', () => {});  // the pipe closes as the browser exits
browser.stderr.on('data', (d) => { browserLog += d; });
const browserExited = new Promise((resolve) => browser.on('exit', resolve));

// DevTools protocol over the pipe: JSON messages, each ended by a NUL.
let nextId = 1;
const pending = new Map();
const listeners = [];
let inbox = '';
browser.stdio[4].on('data', (chunk) => {
  inbox += chunk.toString('utf8');
  let end;
  while ((end = inbox.indexOf('\0')) >= 0) {
    const msg = JSON.parse(inbox.slice(0, end));
    inbox = inbox.slice(end + 1);
    if (msg.id && pending.has(msg.id)) {
      const { resolve, reject } = pending.get(msg.id);
      pending.delete(msg.id);
      msg.error ? reject(new Error(`${msg.error.message} (${msg.error.code})`)) : resolve(msg.result);
    } else if (msg.method) {
      for (const l of listeners) l(msg);
    }
  }
});
function send(method, params = {}, sessionId) {
  const id = nextId++;
  browser.stdio[3].write(JSON.stringify({ id, method, params, ...(sessionId && { sessionId }) }) + '\0');
  return new Promise((resolve, reject) => pending.set(id, { resolve, reject }));
}
const withTimeout = (promise, ms, what) => Promise.race([
  promise, new Promise((_, reject) => setTimeout(() => reject(new Error(`timed out: ${what}`)), ms))]);

const results = [];
const check = (name, ok, detail) => {
  results.push(ok);
  console.log(`${ok ? 'PASS' : 'FAIL'} ${name}${detail ? `: ${detail}` : ''}`);
};

const consoleLines = [];
let exitCode = 1;
try {
  const { product } = await withTimeout(send('Browser.getVersion'), 30000, 'browser start');
  console.log(`browser: ${product} up after ${elapsed()}`);
  const { targetId } = await send('Target.createTarget', { url: 'about:blank' });
  const { sessionId } = await send('Target.attachToTarget', { targetId, flatten: true });
  listeners.push((msg) => {
    if (msg.sessionId !== sessionId) return;
    if (msg.method === 'Runtime.consoleAPICalled') {
      consoleLines.push(msg.params.args.map((a) => a.value ?? a.description).join(' '));
    } else if (msg.method === 'Runtime.exceptionThrown') {
      consoleLines.push(`exception: ${msg.params.exceptionDetails.exception?.description ?? msg.params.exceptionDetails.text}`);
    }
  });
  await send('Runtime.enable', {}, sessionId);
  await send('Page.enable', {}, sessionId);
  const evaluate = async (expression) => {
    const r = await send('Runtime.evaluate', { expression, awaitPromise: true, returnByValue: true }, sessionId);
    if (r.exceptionDetails) throw new Error(`page: ${r.exceptionDetails.exception?.description ?? r.exceptionDetails.text}`);
    return r.result.value;
  };

  const url = `http://127.0.0.1:${port}/index.html${driver ? `?${driver}` : ''}`;
  const nav = await send('Page.navigate', { url }, sessionId);
  if (nav.errorText) throw new Error(`loading ${url}: ${nav.errorText}`);
  const deadline = Date.now() + 30000;
  while (!(await evaluate('typeof Module === "object" && Module.smokeFramesDone === true'))) {
    if (Date.now() > deadline) {
      const state = await evaluate('`${location.href} ${document.readyState} Module: ${typeof Module}`');
      throw new Error(`the page presented no 3 frames within 30 s (${state})`);
    }
    await new Promise((r) => setTimeout(r, 50));
  }
  console.log(`page: ${url} presented 3 frames after ${elapsed()}`);

  const rendererLine = consoleLines.find((l) => l.startsWith('window: renderer ')) ?? '(none)';
  console.log(rendererLine);
  const sumLine = consoleLines.find((l) => l.startsWith('/assets/dot.png '));
  check('sprite sheet decoded in the page', sumLine === `/assets/dot.png ${expectedSum}`,
        `${sumLine ?? 'no line'} (native: ${expectedSum})`);

  // What a person sees: a screenshot of the canvas, decoded by the page itself, every
  // pixel compared with the band the program drew there. Works for 2D and WebGL canvases.
  const rect = await evaluate('(() => { const r = Module.canvas.getBoundingClientRect();' +
                              ' return { x: r.x, y: r.y, width: r.width, height: r.height }; })()');
  const shot = await send('Page.captureScreenshot', { format: 'png', clip: { ...rect, scale: 1 } }, sessionId);
  const bandCheck = `(async (src, w, h) => {
      const img = new Image(); img.src = src; await img.decode();
      const c = document.createElement('canvas'); c.width = w; c.height = h;
      const g = c.getContext('2d'); g.drawImage(img, 0, 0);
      const d = g.getImageData(0, 0, w, h).data;
      const bands = [[255, 0, 0], [0, 255, 0], [0, 0, 255], [0x12, 0x34, 0x56]];
      let bad = 0, first = null;
      for (let y = 0; y < h; ++y) for (let x = 0; x < w; ++x) {
        const b = bands[Math.floor(x * 4 / w)], i = (y * w + x) * 4;
        if (d[i] !== b[0] || d[i + 1] !== b[1] || d[i + 2] !== b[2]) {
          if (!first) first = [x, y, d[i], d[i + 1], d[i + 2]];
          ++bad;
        }
      }
      return { w: img.width, h: img.height, bad, first };
    })`;
  const seen = await evaluate(`${bandCheck}('data:image/png;base64,${shot.data}', ${rect.width}, ${rect.height})`);
  check('screenshot of the canvas shows the four bands', seen.w === 320 && seen.h === 180 && seen.bad === 0,
        `${seen.w}x${seen.h}, ${seen.bad} pixels off${seen.first ? `, first at ${seen.first}` : ''}`);

  // Straight from the canvas: possible only when SDL drew it with a 2D context.
  const direct = await evaluate(`(() => {
      const g = Module.canvas.getContext('2d');
      if (!g) return null;
      const d = g.getImageData(0, 0, Module.canvas.width, Module.canvas.height).data;
      return [0, 1, 2, 3].map((b) => { const x = Math.floor((b + 0.5) * Module.canvas.width / 4);
        const i = (Math.floor(Module.canvas.height / 2) * Module.canvas.width + x) * 4;
        return [d[i], d[i + 1], d[i + 2]].join(','); }).join(' ');
    })()`);
  if (direct === null) {
    console.log('direct read: the canvas has a WebGL context, not 2D; only the screenshot reads it');
  } else {
    check('getImageData of the canvas', direct === '255,0,0 0,255,0 0,0,255 18,52,86', direct);
  }
  exitCode = results.every(Boolean) ? 0 : 1;
} catch (e) {
  console.log(`FAIL ${e.message}`);
  results.push(false);
} finally {
  if (exitCode !== 0) {
    console.log('page console:\n  ' + consoleLines.join('\n  '));
    console.log('browser stderr (tail):\n' + browserLog.split('\n').slice(-15).join('\n'));
  }
  try { await withTimeout(send('Browser.close'), 5000, 'Browser.close'); } catch { /* ended below */ }
  if (await withTimeout(browserExited, 5000, 'browser exit').then(() => false, () => true)) {
    process.kill(-browser.pid, 'SIGKILL');
  }
  server.close();
  fs.rmSync(profile, { recursive: true, force: true });
}
const passed = results.filter(Boolean).length;
console.log(`browser check done after ${elapsed()}`);
console.log(`browser: ${passed} passed, ${results.length - passed} failed`);
process.exit(exitCode);
