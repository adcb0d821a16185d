// Loads the programs' pages in headless Chromium from a server of its own and records what
// a person would see: tools/web/test.sh judges the pictures against the native builds'.
//
//   node browser-test.mjs SITE OUT
//
// SITE holds dots_fixed.html and dots_float.html with their .js, .wasm and .data, and
// nosheet/ the same pages built without the sheet. For each program it loads the page,
// lets it run for a few seconds, then saves two screenshots of the canvas a second apart as
// OUT/<program>-1.png and -2.png, presses Escape and saves -3.png and -4.png a second apart;
// the same for dots_float turning (?spin=2, as
// dots_float-spin-1.png and -2.png); it loads a page with a refused option and the pages
// without the sheet and reads their error panels. Then the page as a user meets it: its
// layout 1024 and 390 wide, ?help and ?version, the loading line on a slow link, and the
// pages of SITE's missing-data/, missing-wasm/, missing-js/ and broken-wasm/ folders (each
// a page with that file missing or not WebAssembly). SERVED, when given, is the address of
// another server (tools/web/serve over the unpacked zip): its pages are checked for
// isolation, compression and types, and each program's canvas saved as
// OUT/<program>-served.png. It prints one "PASS" or "FAIL" line per check of the page itself (title, canvas,
// console, the error text) and ends with status 1 when any failed. The server answers only
// on 127.0.0.1, on a free port, with the files of SITE; the browser is Debian's chromium
// (CHROMIUM overrides), driven over the DevTools protocol on a pipe, in a fresh profile.
// Everything it starts, it ends by its id.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';

const [siteArg, outArg, servedArg] = process.argv.slice(2);
if (!siteArg || !outArg || process.argv.length < 4 || process.argv.length > 5) {
  console.error('usage: node browser-test.mjs SITE OUT [SERVED]');
  process.exit(2);
}
const site = fs.realpathSync(siteArg);
const out = path.resolve(outArg);
fs.mkdirSync(out, { recursive: true });
const chromium = process.env.CHROMIUM || '/usr/bin/chromium';
const RUN_MS = 4000;  // frames before the first screenshot
const t0 = Date.now();
const elapsed = () => `${((Date.now() - t0) / 1000).toFixed(1)} s`;

// --- the server: files under SITE only, nothing else ---------------------------------
const types = { '.html': 'text/html; charset=utf-8', '.js': 'text/javascript', '.wasm': 'application/wasm',
                '.data': 'application/octet-stream' };
const server = http.createServer((req, res) => {
  let file = null;
  try {
    const name = decodeURIComponent(new URL(req.url, 'http://127.0.0.1').pathname);
    const resolved = path.resolve(site, '.' + path.posix.normalize('/' + name));
    if (resolved.startsWith(site + path.sep) && fs.statSync(resolved).isFile()) {
      file = fs.realpathSync(resolved);  // a link out of SITE is refused as well
      if (!file.startsWith(site + path.sep)) file = null;
    }
  } catch {
    file = null;
  }
  if (req.method !== 'GET' || file === null) {
    res.writeHead(404).end();
    return;
  }
  // Cross-origin isolated, the page gets the browser's finest clock (5 µs, not 100 µs).
  res.writeHead(200, { 'Content-Type': types[path.extname(file)] || 'application/octet-stream',
                       'Cache-Control': 'no-store', 'Cross-Origin-Opener-Policy': 'same-origin',
                       'Cross-Origin-Embedder-Policy': 'require-corp' });
  fs.createReadStream(file).pipe(res);
});
await new Promise((resolve, reject) => {
  server.once('error', reject);
  server.listen(0, '127.0.0.1', resolve);
});
const origin = `http://127.0.0.1:${server.address().port}`;

// --- the browser ---------------------------------------------------------------------
const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'dots-chromium-'));
const flags = [
  '--headless', '--disable-gpu', '--disable-quic', '--no-first-run', '--no-default-browser-check',
  '--disable-background-networking', '--disable-component-update', '--disable-sync',
  '--disable-background-timer-throttling', '--disable-renderer-backgrounding',
  '--force-color-profile=srgb', '--force-device-scale-factor=1', '--window-size=1400,900',
  // No GPU here: WebGL runs on SwiftShader, asked for by name (its silent fallback is gone).
  '--enable-unsafe-swiftshader',
  `--user-data-dir=${profile}`, '--remote-debugging-pipe',
];
if (process.getuid && process.getuid() === 0) flags.push('--no-sandbox');  // root has no sandbox
// Its own process group, so that its helpers end with it, by its id.
const browser = spawn(chromium, [...flags, 'about:blank'],
                      { stdio: ['ignore', 'ignore', 'pipe', 'pipe', 'pipe'], detached: true });
let browserLog = '';
browser.stdio[3].on('error', () => {});
browser.stderr.on('data', (d) => { browserLog += d; });
const browserExited = new Promise((resolve) => browser.on('exit', resolve));
browser.on('error', (e) => { browserLog += `cannot start ${chromium}: ${e.message}\n`; });

// DevTools messages over the pipe: JSON, each ended by a NUL.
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
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

let failures = 0;
const check = (name, ok, detail) => {
  if (!ok) ++failures;
  console.log(`${ok ? 'PASS' : 'FAIL'} ${name}${detail ? `: ${detail}` : ''}`);
};

// One page in a tab of its own: what its console said, and a way to ask it things.
// `before` runs on the tab before it loads the page (to set its screen or network).
async function openPage(url, before) {
  const { targetId } = await send('Target.createTarget', { url: 'about:blank' });
  const { sessionId } = await send('Target.attachToTarget', { targetId, flatten: true });
  const page = { targetId, sessionId, logs: [], errors: [] };
  listeners.push((msg) => {
    if (msg.sessionId !== sessionId) return;
    if (msg.method === 'Runtime.consoleAPICalled') {
      const text = msg.params.args.map((a) => a.value ?? a.description).join(' ');
      page.logs.push(`${msg.params.type}: ${text}`);
      if (msg.params.type === 'error' || msg.params.type === 'assert') page.errors.push(text);
    } else if (msg.method === 'Runtime.exceptionThrown') {
      const d = msg.params.exceptionDetails;
      page.errors.push(`exception: ${d.exception?.description ?? d.text}`);
    } else if (msg.method === 'Log.entryAdded' && msg.params.entry.level === 'error') {
      page.errors.push(`${msg.params.entry.source}: ${msg.params.entry.text} ${msg.params.entry.url ?? ''}`);
    }
  });
  await send('Runtime.enable', {}, sessionId);
  await send('Log.enable', {}, sessionId);
  await send('Page.enable', {}, sessionId);
  page.evaluate = async (expression) => {
    const r = await send('Runtime.evaluate', { expression, awaitPromise: true, returnByValue: true }, sessionId);
    if (r.exceptionDetails) throw new Error(`page: ${r.exceptionDetails.exception?.description ?? r.exceptionDetails.text}`);
    return r.result.value;
  };
  if (before) await before(sessionId);
  const nav = await send('Page.navigate', { url }, sessionId);
  if (nav.errorText) throw new Error(`loading ${url}: ${nav.errorText}`);
  return page;
}
const closePage = (page) => send('Target.closeTarget', { targetId: page.targetId });

// Until the page's own document is there, it has no error panel.
const ERROR_SHOWN = '(() => { const e = document.getElementById("error"); return e !== null && !e.hidden; })()';

async function waitFor(page, expression, ms, what) {
  const deadline = Date.now() + ms;
  while (!(await page.evaluate(expression))) {
    if (Date.now() > deadline) throw new Error(`${what} within ${ms / 1000} s`);
    await sleep(100);
  }
}

async function screenshot(page, file) {
  const rect = await page.evaluate('(() => { const r = Module.canvas.getBoundingClientRect();' +
                                   ' return { x: r.x, y: r.y, width: r.width, height: r.height }; })()');
  const shot = await send('Page.captureScreenshot', { format: 'png', clip: { ...rect, scale: 1 } }, page.sessionId);
  fs.writeFileSync(file, Buffer.from(shot.data, 'base64'));
  return rect;
}

// --- the page as a user meets it ------------------------------------------------------

// The page has drawn its first picture: the loading line is gone and frames run.
const FIRST_FRAME = '(() => { const s = document.getElementById("status");' +
                    ' return typeof Module === "object" && Module.calledRun === true && s.hidden; })()';
const TEXT_SHOWN = '(() => { const e = document.getElementById("text"); return e !== null && !e.hidden; })()';
const panels = `({ error: document.getElementById('error').hidden ? null : document.getElementById('error').textContent,
                   text: document.getElementById('text').hidden ? null : document.getElementById('text').textContent,
                   stage: !document.getElementById('stage').hidden })`;

async function pageAsAUserMeetsIt() {
  // Fitted to the window: no horizontal scroll, the whole canvas in view with its aspect,
  // its pixels still 1280 x 720, the text at a readable size.
  for (const [width, height, scale, mobile] of [[1024, 768, 1, false], [390, 844, 3, true]]) {
    for (const program of ['dots_fixed', 'dots_float']) {
      const what = `${program} ${width} wide`;
      const page = await openPage(`${origin}/${program}.html`, (id) =>
        send('Emulation.setDeviceMetricsOverride', { width, height, deviceScaleFactor: scale, mobile }, id));
      await waitFor(page, FIRST_FRAME, 30000, `${what}: no first frame`);
      const seen = await page.evaluate(`(() => {
        const r = Module.canvas.getBoundingClientRect(), d = document.documentElement;
        return { x: r.x, y: r.y, width: r.width, height: r.height, viewWidth: innerWidth, viewHeight: innerHeight,
                 scrollWidth: d.scrollWidth, clientWidth: d.clientWidth, pixels: [Module.canvas.width, Module.canvas.height],
                 font: parseFloat(getComputedStyle(document.getElementById('about')).fontSize) }; })()`);
      check(`${what}: no horizontal scroll`, seen.scrollWidth <= seen.clientWidth,
            `the page is ${seen.scrollWidth} px wide in a view ${seen.clientWidth} px wide`);
      check(`${what}: the whole canvas in view, 16:9, its pixels 1280 x 720`,
            seen.x >= 0 && seen.y >= 0 && seen.x + seen.width <= seen.viewWidth &&
            seen.y + seen.height <= seen.viewHeight && Math.abs(seen.width * 9 / 16 - seen.height) <= 1 &&
            seen.width >= 0.9 * Math.min(seen.clientWidth, 1280) && seen.pixels.join(' x ') === '1280 x 720',
            `shown ${seen.width.toFixed(1)} x ${seen.height.toFixed(1)} at (${seen.x}, ${seen.y}) in ` +
            `${seen.viewWidth} x ${seen.viewHeight}; pixels ${seen.pixels.join(' x ')}`);
      check(`${what}: the text is 14 px or larger`, seen.font >= 14, `${seen.font} px`);
      check(`${what}: no error`, page.errors.length === 0, page.errors.join(' | '));
      await closePage(page);
    }
  }

  // ?help and ?version: the text in the page, in place of the canvas; the usage is the page's.
  for (const program of ['dots_fixed', 'dots_float']) {
    for (const option of ['help', 'version']) {
      const page = await openPage(`${origin}/${program}.html?${option}`);
      await waitFor(page, TEXT_SHOWN, 30000, `${program}?${option}: no text shown`);
      const seen = await page.evaluate(panels);
      const text = seen.text ?? '';
      const right = option === 'help'
        ? text.startsWith(`usage: ${program}.html`) && text.includes('?spin[=RATE]') &&
          !/window|working directory|F11|F12/.test(text)
        : text.startsWith(`${program} `) && /form sets run here: reference sse2 ssse3 sse41; in use: \w+/.test(text);
      check(`${program}?${option}: the ${option === 'help' ? "page's usage" : 'version'} shown in the page`,
            right, JSON.stringify(text.split('\n').slice(0, 2)));
      check(`${program}?${option}: in place of the canvas, no error`, !seen.stage && seen.error === null &&
            page.errors.length === 0, `canvas ${seen.stage ? 'shown' : 'hidden'}; ${seen.error ?? ''} ${page.errors.join(' | ')}`);
      await closePage(page);
    }
  }

  // The loading line on a slow link (10 Mbit/s, 50 ms), until the first frame.
  {
    const page = await openPage(`${origin}/dots_float.html`, async (id) => {
      await send('Network.enable', {}, id);
      await send('Network.emulateNetworkConditions', { offline: false, latency: 50, downloadThroughput: 1.25e6,
                                                        uploadThroughput: 1.25e6 }, id);
    });
    const lines = new Set();
    const deadline = Date.now() + 60000;
    let drawn = false;
    while (!drawn && Date.now() < deadline) {
      const s = await page.evaluate('(() => { const s = document.getElementById("status"); return s === null ? null :' +
                                    ' { hidden: s.hidden, text: s.textContent,' +
                                    ' lit: typeof Module === "object" && Module.calledRun === true }; })()');
      if (s && !s.hidden) lines.add(s.text);
      drawn = s !== null && s.hidden && s.lit;
      await sleep(20);
    }
    const seen = [...lines];
    check('dots_float on a slow link: a loading line naming the files still awaited, then the first frame',
          drawn && seen.some((l) => /^Loading dots_float: .*dots_float\.wasm/.test(l)),
          `${drawn ? 'drawn' : 'no first frame'}; lines seen: ${JSON.stringify(seen)}`);
    await closePage(page);
  }

  // A file that cannot be fetched or started: the page says which and why.
  for (const [folder, file, why] of [['missing-data', 'dots_fixed.data', /could not be fetched \(the server answered 404/],
                                     ['missing-wasm', 'dots_fixed.wasm', /could not be fetched \(the server answered 404/],
                                     ['missing-js', 'dots_fixed.js', /could not be fetched \(the server answered 404/],
                                     ['broken-wasm', 'dots_fixed.wasm', /is no WebAssembly \(/]]) {
    const page = await openPage(`${origin}/${folder}/dots_fixed.html`);
    await waitFor(page, ERROR_SHOWN, 30000, `${folder}: no error shown`);
    const seen = await page.evaluate(panels);
    const lines = seen.error.split('\n');
    check(`${folder}: the page names ${file} and why it cannot start`,
          lines[0] === 'ERROR' && lines[1].startsWith(`dots_fixed cannot start: ${file} `) && why.test(lines[1]),
          JSON.stringify(lines.slice(0, 2)));
    check(`${folder}: the loading line is gone`, await page.evaluate('document.getElementById("status").hidden'));
    await closePage(page);
  }

  if (!servedArg) return;
  // The unpacked zip, served by tools/web/serve: isolated, compressed, the right types.
  for (const program of ['dots_fixed', 'dots_float']) {
    const page = await openPage(`${servedArg}/${program}.html`);
    await waitFor(page, FIRST_FRAME, 30000, `served ${program}: no first frame`);
    await sleep(RUN_MS);
    const rect = await screenshot(page, path.join(out, `${program}-served.png`));
    const seen = await page.evaluate(`(async () => {
      const wasm = performance.getEntriesByType('resource').find((e) => e.name.endsWith('${program}.wasm'));
      const head = await fetch('${program}.wasm', { method: 'HEAD' });
      return { isolated: crossOriginIsolated, encoded: wasm?.encodedBodySize, decoded: wasm?.decodedBodySize,
               type: head.headers.get('Content-Type'), clockNote: !document.getElementById('clock').hidden }; })()`);
    check(`served ${program}: cross-origin isolated (the fine clock)`, seen.isolated && !seen.clockNote);
    check(`served ${program}: the .wasm arrived compressed, as application/wasm`,
          seen.encoded > 0 && seen.encoded < seen.decoded / 2 && seen.type === 'application/wasm',
          `${seen.encoded} bytes for ${seen.decoded}, ${seen.type}`);
    check(`served ${program}: the canvas shown at 1280 x 720, no error`,
          rect.width === 1280 && rect.height === 720 && page.errors.length === 0,
          `${rect.width} x ${rect.height}; ${page.errors.join(' | ')}`);
    await closePage(page);
  }
}

let status = 1;
try {
  const { product } = await withTimeout(send('Browser.getVersion'), 30000, 'the browser to start');
  console.log(`browser: ${product}, up after ${elapsed()}; pages from ${origin}`);
  for (const program of ['dots_fixed', 'dots_float']) {
    const page = await openPage(`${origin}/${program}.html`);
    // The first present comes before the first tick: wait for a frame with text on it.
    await waitFor(page, 'typeof Module === "object" && Module.calledRun === true', 30000,
                  `${program}: the program did not start`);
    const started = Date.now();
    await sleep(RUN_MS);
    const rect = await screenshot(page, path.join(out, `${program}-1.png`));
    await sleep(1000);
    await screenshot(page, path.join(out, `${program}-2.png`));
    const seconds = ((Date.now() - started) / 1000).toFixed(1);
    // Escape ends the program: from then on no frame changes the canvas.
    for (const type of ['keyDown', 'keyUp']) {
      await send('Input.dispatchKeyEvent', { type, key: 'Escape', code: 'Escape', windowsVirtualKeyCode: 27 },
                 page.sessionId);
    }
    await sleep(500);
    await screenshot(page, path.join(out, `${program}-3.png`));
    await sleep(1000);
    await screenshot(page, path.join(out, `${program}-4.png`));
    const seen = await page.evaluate(`({ title: document.title, width: Module.canvas.width,
        height: Module.canvas.height, error: !document.getElementById('error').hidden })`);
    check(`${program}: the page's title is the window's`, seen.title === 'Quenlow_v2019.01', `"${seen.title}"`);
    check(`${program}: the canvas is 1280 x 720, shown at that size`,
          seen.width === 1280 && seen.height === 720 && rect.width === 1280 && rect.height === 720,
          `${seen.width} x ${seen.height}, shown ${rect.width} x ${rect.height}`);
    check(`${program}: no error shown in the page`, !seen.error);
    check(`${program}: no error in the console after ${seconds} s of frames`, page.errors.length === 0,
          page.errors.join(' | '));
    console.log(`${program}: console: ${page.logs.join(' | ')}`);
    await closePage(page);
  }

  // The page option of --spin: two screenshots a second apart, which test.sh compares.
  {
    const page = await openPage(`${origin}/dots_float.html?spin=2`);
    await waitFor(page, 'typeof Module === "object" && Module.calledRun === true', 30000,
                  'dots_float?spin=2: the program did not start');
    await sleep(2000);
    await screenshot(page, path.join(out, 'dots_float-spin-1.png'));
    await sleep(1000);
    await screenshot(page, path.join(out, 'dots_float-spin-2.png'));
    check('dots_float?spin=2: no error in the console', page.errors.length === 0, page.errors.join(' | '));
    await closePage(page);
  }
  // A value the program refuses: its own message, in the page.
  {
    const page = await openPage(`${origin}/dots_fixed.html?spin=fast`);
    await waitFor(page, ERROR_SHOWN, 30000, 'dots_fixed?spin=fast: no error shown');
    const text = await page.evaluate('document.getElementById("error").textContent');
    check('dots_fixed?spin=fast: the page shows the refusal and the status',
          text.startsWith('ERROR (status 2)\n') && text.includes("--spin wants radians per second") &&
          text.includes("'fast'"), JSON.stringify(text.split('\n').slice(0, 3)));
    await closePage(page);
  }

  for (const program of ['dots_fixed', 'dots_float']) {
    const page = await openPage(`${origin}/nosheet/${program}.html`);
    await waitFor(page, ERROR_SHOWN, 30000,
                  `${program} without the sheet: no error shown`);
    await sleep(500);  // a frame loop that went on would print the error again
    const text = await page.evaluate('document.getElementById("error").textContent');
    const lines = text.split('\n');
    check(`${program} without the sheet: the page shows "ERROR" and "File not found: assets/dot.png"`,
          lines[0] === 'ERROR' && lines[1] === 'File not found: assets/dot.png', JSON.stringify(lines.slice(0, 2)));
    check(`${program} without the sheet: the page lists the places looked at`,
          lines[2] === 'Looked for it at:' && lines.slice(3).some((l) => l.trim() === 'assets/dot.png'),
          JSON.stringify(lines.slice(2)));
    const said = page.errors.filter((e) => e.startsWith('File not found: assets/dot.png'));
    check(`${program} without the sheet: the console has the text once`, said.length === 1,
          `${said.length} times; console errors: ${page.errors.join(' | ')}`);
    await closePage(page);
  }
  await pageAsAUserMeetsIt();
  status = failures === 0 ? 0 : 1;
} catch (e) {
  console.log(`FAIL ${e.message}`);
  console.log('browser stderr (last lines):\n' + browserLog.split('\n').slice(-15).join('\n'));
} finally {
  try { await withTimeout(send('Browser.close'), 5000, 'Browser.close'); } catch { /* ended below */ }
  if (await withTimeout(browserExited, 5000, 'browser exit').then(() => false, () => true)) {
    try { process.kill(-browser.pid, 'SIGKILL'); } catch { /* already gone */ }
  }
  server.close();
  fs.rmSync(profile, { recursive: true, force: true });
}
console.log(`browser test done after ${elapsed()}`);
process.exit(status);
