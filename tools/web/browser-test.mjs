// Loads the programs' pages in headless Chromium from a server of its own and records what
// a person would see: tools/web/test.sh judges the pictures against the native builds'.
//
//   DOTS_IMAGE_CHECK=.../image_check node browser-test.mjs SITE OUT [SERVED]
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
// OUT/<program>-served.png. Last the controls under the canvas, each used through the
// browser's input and its effect judged in the page, on the console and in the picture (by
// the image_check tool that DOTS_IMAGE_CHECK names), their pictures and downloads kept in
// OUT/controls/. It prints one "PASS" or "FAIL" line per check of the page itself (title, canvas,
// console, the error text) and ends with status 1 when any failed. The server answers only
// on 127.0.0.1, on a free port, with the files of SITE; the browser is Debian's chromium
// (CHROMIUM overrides), driven over the DevTools protocol on a pipe, in a fresh profile.
// Everything it starts, it ends by its id.
import { spawn, spawnSync } from 'node:child_process';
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
        ? text.startsWith(`usage: ${program}.html`) && text.includes('?spin[=RATE]') && text.includes('?paths=NAME') &&
          !/window|working directory/.test(text) && /F12 +download/.test(text)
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
                                    ' { hidden: s.hidden, text: s.textContent, lit: typeof Module === "object" && Module.calledRun === true }; })()');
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

// --- the controls on the page -----------------------------------------------------------

// Each control of the bar under the canvas clicked (or tapped) as a person would, through the
// browser's input, and its effect seen: in the page's state, on the console, and in the
// picture, judged by image_check (DOTS_IMAGE_CHECK names it). The screenshots and downloads
// stay in OUT/controls/.
async function controlsOnThePage() {
  const imageCheck = process.env.DOTS_IMAGE_CHECK;
  if (!imageCheck || !fs.existsSync(imageCheck)) {
    check('the controls: DOTS_IMAGE_CHECK names the image_check tool', false, `"${imageCheck ?? ''}"`);
    return;
  }
  // image_check MODE A B ROW: status 0 when it holds.
  const holds = (...args) => spawnSync(imageCheck, args, { encoding: 'utf8' }).status === 0;
  const hudLine = (file) => spawnSync(imageCheck, ['line', file, '42'], { encoding: 'utf8' }).stdout.trim();
  const dir = path.join(out, 'controls');
  fs.mkdirSync(dir, { recursive: true });
  const file = (name) => path.join(dir, `${name}.png`);

  // Downloads land in OUT/controls/downloads, each reported once complete.
  const downloads = path.join(dir, 'downloads');
  fs.mkdirSync(downloads, { recursive: true });
  await send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads, eventsEnabled: true });
  const completed = [];
  listeners.push((msg) => {
    if (msg.method === 'Browser.downloadProgress' && msg.params.state === 'completed') completed.push(msg.params.filePath);
  });
  async function download(action, what) {
    const before = completed.length;
    await action();
    const deadline = Date.now() + 15000;
    while (completed.length === before) {
      if (Date.now() > deadline) throw new Error(`${what}: no download within 15 s`);
      await sleep(100);
    }
    return completed[before];
  }

  const centreOf = (page, id, fx = 0.5) => page.evaluate(`(() => {
    const r = document.getElementById('${id}').getBoundingClientRect();
    return { x: r.x + r.width * ${fx}, y: r.y + r.height / 2 }; })()`);
  async function click(page, id, fx) {
    const { x, y } = await centreOf(page, id, fx);
    for (const type of ['mousePressed', 'mouseReleased']) {
      await send('Input.dispatchMouseEvent', { type, x, y, button: 'left', buttons: type === 'mousePressed' ? 1 : 0,
                                               clickCount: 1 }, page.sessionId);
    }
  }
  async function key(page, k, extra = {}) {
    for (const type of ['rawKeyDown', 'keyUp']) {
      await send('Input.dispatchKeyEvent', { type, key: k.key, code: k.code, windowsVirtualKeyCode: k.vk, ...extra },
                 page.sessionId);
    }
  }
  const KEYS = {
    space: { key: ' ', code: 'Space', vk: 32 }, tab: { key: 'Tab', code: 'Tab', vk: 9 },
    p: { key: 'p', code: 'KeyP', vk: 80 }, r: { key: 'r', code: 'KeyR', vk: 82 },
    minus: { key: '-', code: 'Minus', vk: 189 }, f11: { key: 'F11', code: 'F11', vk: 122 },
    f12: { key: 'F12', code: 'F12', vk: 123 }, escape: { key: 'Escape', code: 'Escape', vk: 27 },
    shift: { key: 'Shift', code: 'ShiftLeft', vk: 16 },
  };
  // The console's lines from `from` on, once one matches (or after `ms`, when none does).
  async function said(page, from, pattern, ms = 5000) {
    const deadline = Date.now() + ms;
    for (;;) {
      const lines = page.logs.slice(from).map((l) => l.replace(/^log: /, ''));
      if (lines.some((l) => pattern.test(l)) || Date.now() > deadline) return lines;
      await sleep(50);
    }
  }
  const ui = `(() => { const g = (id) => document.getElementById(id);
    return { spin: g('spin').checked, rate: +g('rate').value, rateText: g('rate-text').textContent,
             pause: g('pause').getAttribute('aria-pressed'), step: !g('step').disabled, set: g('set').selectedOptions[0]?.text,
             sets: [...g('set').options].map((o) => o.text).join(' '), ended: !g('ended').hidden,
             restart: !g('restart').disabled, spinEnabled: !g('spin').disabled,
             fullscreen: document.fullscreenElement?.id ?? null, full: g('full').textContent }; })()`;
  const state = (page) => page.evaluate(ui);
  async function act(page, name, pattern, action) {  // does it; what the console said after
    const from = page.logs.length;
    await action();
    const lines = await said(page, from, pattern);
    await sleep(150);  // the pass after: the controls show it
    return lines;
  }
  const shows = (lines, pattern) => lines.some((l) => pattern.test(l));

  for (const program of ['dots_fixed', 'dots_float']) {
    const page = await openPage(`${origin}/${program}.html`);
    await waitFor(page, FIRST_FRAME, 30000, `${program} controls: no first frame`);
    await sleep(1500);
    await screenshot(page, file(`${program}-still`));
    let seen = await state(page);
    check(`${program} controls: the bar shows the program's state (still, 0.25 rad/s, the sets this build runs, sse41 in use)`,
          !seen.spin && seen.rateText === '0.25 rad/s' && seen.sets === 'reference sse2 ssse3 sse41' &&
          seen.set === 'sse41' && seen.pause === 'false' && !seen.step && !seen.restart, JSON.stringify(seen));

    // Spin: the checkbox starts the turn.
    let lines = await act(page, 'spin', /^turning at/, () => click(page, 'spin'));
    seen = await state(page);
    await sleep(500);
    await screenshot(page, file(`${program}-spin-1`));
    await sleep(1000);
    await screenshot(page, file(`${program}-spin-2`));
    check(`${program} controls: Spin turns the cloud (two screenshots a second apart differ below row 40)`,
          seen.spin && shows(lines, /^turning at 0\.25 rad\/s$/) &&
          holds('differs', file(`${program}-spin-1`), file(`${program}-spin-2`), '40'), lines.join(' | '));

    if (program === 'dots_fixed') {
      // The rate slider, logarithmic from 0 to 100: its left end, its right end, its middle.
      lines = await act(page, 'rate 0', /^spin rate 0 rad\/s$/, () => click(page, 'rate', 0.005));
      seen = await state(page);
      await sleep(300);
      await screenshot(page, file('rate0-1'));
      await sleep(1000);
      await screenshot(page, file('rate0-2'));
      check('dots_fixed controls: the rate slider reaches 0 rad/s at its left end, and the turning cloud holds',
            shows(lines, /^spin rate 0 rad\/s$/) && seen.rateText === '0 rad/s' && seen.rate === 0 && seen.spin &&
            holds('same', file('rate0-1'), file('rate0-2'), '40'), `${lines.join(' | ')}; ${seen.rateText}`);
      lines = await act(page, 'rate 100', /^spin rate 100 rad\/s$/, () => click(page, 'rate', 0.995));
      seen = await state(page);
      check('dots_fixed controls: the rate slider reaches 100 rad/s at its right end',
            shows(lines, /^spin rate 100 rad\/s$/) && seen.rateText === '100 rad/s', `${lines.join(' | ')}; ${seen.rateText}`);
      lines = await act(page, 'rate middle', /^spin rate /, () => click(page, 'rate', 0.5));
      seen = await state(page);
      const middle = parseFloat(seen.rateText);
      check('dots_fixed controls: the slider is logarithmic (its middle turns at 0.1 to 1 rad/s, not 50)',
            middle >= 0.1 && middle <= 1 && shows(lines, new RegExp(`^spin rate ${seen.rateText}$`)),
            `${lines.join(' | ')}; ${seen.rateText}`);
    }

    // Pause holds the picture, statistics and all; Step draws one tick, once.
    lines = await act(page, 'pause', /^paused/, () => click(page, 'pause'));
    seen = await state(page);
    await sleep(300);
    await screenshot(page, file(`${program}-paused-1`));
    await sleep(1000);
    await screenshot(page, file(`${program}-paused-2`));
    check(`${program} controls: Pause holds the picture (two screenshots a second apart equal, statistics too)`,
          seen.pause === 'true' && seen.step && shows(lines, /^paused \(/) &&
          holds('same', file(`${program}-paused-1`), file(`${program}-paused-2`), '0'), lines.join(' | '));
    lines = await act(page, 'step', /^one tick/, () => click(page, 'step'));
    await sleep(300);
    await screenshot(page, file(`${program}-step-1`));
    await sleep(1000);
    await screenshot(page, file(`${program}-step-2`));
    check(`${program} controls: Step draws one tick (the turned picture, then nothing more)`,
          shows(lines, /^one tick, turning [0-9.e-]+ rad$/) &&
          holds('differs', file(`${program}-paused-2`), file(`${program}-step-1`), '40') &&
          holds('same', file(`${program}-step-1`), file(`${program}-step-2`), '0'), lines.join(' | '));

    // Screenshot (and F12) download the PNG of the frame shown: the canvas, byte for byte.
    for (const [how, action] of [['the Screenshot button', () => click(page, 'shot')], ['F12', () => key(page, KEYS.f12)]]) {
      const got = await download(action, `${program} ${how}`);
      check(`${program} controls: ${how} downloads ${program}-DATE-TIME.png, the canvas as shown`,
            new RegExp(`^${program}-\\d{8}-\\d{6}\\.png$`).test(path.basename(got)) &&
            holds('same', got, file(`${program}-step-2`), '0') && holds('opaque', got), got);
    }
    lines = await act(page, 'go on', /^running$/, () => click(page, 'pause'));
    check(`${program} controls: Pause again goes on`, shows(lines, /^running$/) && (await state(page)).pause === 'false',
          lines.join(' | '));
    lines = await act(page, 'spin off', /^still/, () => click(page, 'spin'));
    lines = lines.concat(await act(page, 'angle 0', /^angle 0 rad$/, () => click(page, 'reset')));
    await sleep(300);
    await screenshot(page, file(`${program}-reset`));
    check(`${program} controls: Spin again stops, Angle 0 brings back the still picture (below row 40)`,
          !(await state(page)).spin && shows(lines, /^still/) && shows(lines, /^angle 0 rad$/) &&
          holds('same', file(`${program}-still`), file(`${program}-reset`), '40'), lines.join(' | '));
    await closePage(page);
  }

  // dots_fixed alone for the rest: the drag, the keys, fullscreen, the end and a run again.
  const page = await openPage(`${origin}/dots_fixed.html`);
  await waitFor(page, FIRST_FRAME, 30000, 'dots_fixed controls: no first frame');
  await sleep(1000);
  await screenshot(page, file('still'));

  // A drag with the mouse, then with a finger: a quarter and an eighth of the shown width, a
  // quarter and an eighth of a turn; R brings the still picture back.
  const canvasBox = await page.evaluate('(() => { const r = Module.canvas.getBoundingClientRect(); return { x: r.x, y: r.y, width: r.width, height: r.height }; })()');
  const y = canvasBox.y + canvasBox.height / 2;
  const x0 = canvasBox.x + canvasBox.width * 0.3;
  for (const [how, share, turn] of [['the mouse', 0.25, Math.PI / 2], ['a finger', 0.125, Math.PI / 4]]) {
    const dx = canvasBox.width * share;
    let lines = await act(page, how, /\(dragged\)$/, async () => {
      if (how === 'the mouse') {
        await send('Input.dispatchMouseEvent', { type: 'mousePressed', x: x0, y, button: 'left', buttons: 1, clickCount: 1 }, page.sessionId);
        for (let i = 1; i <= 8; ++i) {
          await send('Input.dispatchMouseEvent', { type: 'mouseMoved', x: x0 + dx * i / 8, y, button: 'left', buttons: 1 }, page.sessionId);
          await sleep(20);
        }
        await send('Input.dispatchMouseEvent', { type: 'mouseReleased', x: x0 + dx, y, button: 'left', buttons: 0, clickCount: 1 }, page.sessionId);
      } else {
        const touch = (type, x) => withTimeout(send('Input.dispatchTouchEvent',
          { type, touchPoints: type === 'touchEnd' ? [] : [{ x, y, id: 1 }] }, page.sessionId), 5000, type);
        await touch('touchStart', x0);
        for (let i = 1; i <= 8; ++i) {
          await touch('touchMove', x0 + dx * i / 8);
          await sleep(20);
        }
        await touch('touchEnd');
      }
    });
    await sleep(300);
    await screenshot(page, file(`drag-${share}`));
    const angle = parseFloat((lines.find((l) => /\(dragged\)$/.test(l)) ?? '').replace(/^angle /, ''));
    check(`dots_fixed controls: a drag with ${how} across ${share} of the picture turns the cloud ${share} of a turn`,
          Math.abs(angle - turn) < 1e-3 && holds('differs', file('still'), file(`drag-${share}`), '40'),
          `${lines.join(' | ')}; ${dx.toFixed(1)} px of ${canvasBox.width} shown`);
    lines = await act(page, 'R', /^angle 0 rad$/, () => key(page, KEYS.r));
    await sleep(300);
    await screenshot(page, file(`drag-${share}-r`));
    check(`dots_fixed controls: after the drag with ${how}, R brings back the still picture (below row 40)`,
          shows(lines, /^angle 0 rad$/) && holds('same', file('still'), file(`drag-${share}-r`), '40'), lines.join(' | '));
  }

  // The keys change what the controls show: Space the checkbox, Tab the chooser, P the pause
  // button, + and - the slider. + comes shifted (Shift held, as a person types it) and, on a
  // layout that has it unshifted, as the browser gives it there.
  {
    const before = await state(page);
    const seenAfter = async (what, pattern, action) => {
      const lines = await act(page, what, pattern, action);
      return { lines, seen: await state(page) };
    };
    let r = await seenAfter('space', /^turning/, () => key(page, KEYS.space, { text: ' ' }));
    check('dots_fixed controls: Space checks Spin', r.seen.spin && shows(r.lines, /^turning/), r.lines.join(' | '));
    r = await seenAfter('space', /^still/, () => key(page, KEYS.space, { text: ' ' }));
    check('dots_fixed controls: Space again unchecks it', !r.seen.spin && shows(r.lines, /^still/), r.lines.join(' | '));
    r = await seenAfter('tab', /^form set: reference \(1 of 4\)$/, () => key(page, KEYS.tab));
    check('dots_fixed controls: Tab moves the chooser to the next set (sse41 to reference)',
          r.seen.set === 'reference' && shows(r.lines, /^form set: reference \(1 of 4\)$/), `${r.lines.join(' | ')}; ${r.seen.set}`);
    r = await seenAfter('shift tab', /^form set: sse41 \(4 of 4\)$/, async () => {
      await send('Input.dispatchKeyEvent', { type: 'rawKeyDown', key: 'Shift', code: 'ShiftLeft', windowsVirtualKeyCode: 16,
                                             modifiers: 8 }, page.sessionId);
      await key(page, KEYS.tab, { modifiers: 8 });
      await send('Input.dispatchKeyEvent', { type: 'keyUp', key: 'Shift', code: 'ShiftLeft', windowsVirtualKeyCode: 16 },
                 page.sessionId);
    });
    check('dots_fixed controls: Shift+Tab moves it back', r.seen.set === 'sse41', `${r.lines.join(' | ')}; ${r.seen.set}`);
    r = await seenAfter('p', /^paused/, () => key(page, KEYS.p, { text: 'p' }));
    const paused = r.seen.pause === 'true' && r.seen.step;
    r = await seenAfter('p', /^running$/, () => key(page, KEYS.p, { text: 'p' }));
    check('dots_fixed controls: P presses Pause (and Step may be used), P again releases it',
          paused && r.seen.pause === 'false' && !r.seen.step, r.lines.join(' | '));
    r = await seenAfter('+ shifted', /^spin rate/, async () => {
      await send('Input.dispatchKeyEvent', { type: 'rawKeyDown', key: 'Shift', code: 'ShiftLeft', windowsVirtualKeyCode: 16,
                                             modifiers: 8 }, page.sessionId);
      await key(page, { key: '+', code: 'Equal', vk: 187 }, { modifiers: 8, text: '+' });
      await send('Input.dispatchKeyEvent', { type: 'keyUp', key: 'Shift', code: 'ShiftLeft', windowsVirtualKeyCode: 16 },
                 page.sessionId);
    });
    const shifted = r.seen;
    const unshifted = await seenAfter('+ unshifted', /^spin rate/, () =>
      key(page, { key: '+', code: 'BracketRight', vk: 187 }, { text: '+' }));
    const minus = await seenAfter('-', /^spin rate/, () => key(page, KEYS.minus, { text: '-' }));
    const rate = (s) => parseFloat(s.rateText);
    check('dots_fixed controls: + (shifted, and unshifted on a layout that has it so) and - move the rate and its slider a notch',
          Math.abs(rate(shifted) - rate(before) * 1.25) < 1e-4 && shifted.rate === before.rate + 1 &&
          Math.abs(rate(unshifted.seen) - rate(before) * 1.5625) < 1e-4 && unshifted.seen.rate === before.rate + 2 &&
          Math.abs(rate(minus.seen) - rate(shifted)) < 1e-4 && minus.seen.rate === before.rate + 1,
          [before, shifted, unshifted.seen, minus.seen].map((s) => `${s.rateText} at ${s.rate}`).join(', '));
  }

  // Fullscreen: the picture and its controls fill the screen, the picture's pixels kept;
  // the button and F11 both enter and leave.
  for (const [how, action] of [['the Fullscreen button', () => click(page, 'full')], ['F11', () => key(page, KEYS.f11)]]) {
    await action();
    await sleep(800);
    const inside = await page.evaluate(`(() => { const r = Module.canvas.getBoundingClientRect();
      return { element: document.fullscreenElement?.id ?? null, pixels: Module.canvas.width + ' x ' + Module.canvas.height,
               shown: [r.x, r.y, r.width, r.height], screen: [innerWidth, innerHeight],
               label: document.getElementById('full').textContent }; })()`);
    await action();
    await sleep(800);
    const after = await state(page);
    const [x, y, w, h] = inside.shown;
    check(`dots_fixed controls: ${how} enters fullscreen (the picture and its controls, 1280 x 720 pixels shown whole at 16:9) and leaves it`,
          inside.element === 'player' && inside.pixels === '1280 x 720' && inside.label === 'Leave fullscreen' &&
          x >= 0 && y >= 0 && x + w <= inside.screen[0] && y + h <= inside.screen[1] && Math.abs(w * 9 / 16 - h) <= 1 &&
          after.fullscreen === null && after.full === 'Fullscreen', `${JSON.stringify(inside)}; after: ${after.fullscreen}`);
  }

  // Escape ends the program: the controls say so, the keys are the page's again, a screenshot
  // still takes the frame kept; Run again starts a fresh run, and the old one's memory goes.
  await key(page, KEYS.escape);
  await sleep(500);
  let seen = await state(page);
  await screenshot(page, file('ended'));
  const from = page.logs.length;
  await key(page, KEYS.tab);
  await sleep(300);
  check('dots_fixed controls: after Escape the bar says the program ended, offers Run again, and the keys are no longer its',
        seen.ended && seen.restart && !seen.spinEnabled && !page.logs.slice(from).some((l) => /form set/.test(l)),
        `${JSON.stringify(seen)}; ${page.logs.slice(from).join(' | ')}`);
  const kept = await download(() => click(page, 'shot'), 'the Screenshot button after Escape');
  check('dots_fixed controls: after Escape, Screenshot downloads the frame kept', holds('same', kept, file('ended'), '0'), kept);
  await page.evaluate(`(() => { window.gone = []; window.watch = new FinalizationRegistry((what) => gone.push(what));
                                watch.register(Module, 'the run'); watch.register(Module.HEAPU8.buffer, 'its memory'); })()`);
  let lines = await act(page, 'run again', /^form set: /, () => click(page, 'restart'));
  await waitFor(page, FIRST_FRAME, 30000, 'dots_fixed after Run again: no first frame');
  await sleep(1000);
  await screenshot(page, file('again-1'));
  await sleep(1000);
  await screenshot(page, file('again-2'));
  seen = await state(page);
  check('dots_fixed controls: Run again starts the program anew (frames change, the still picture, the controls live)',
        shows(lines, /^application started\.$/) && !seen.ended && !seen.restart && seen.spinEnabled && !seen.spin &&
        holds('differs', '--colour', file('again-1'), file('again-2'), '0', '40') &&
        holds('same', file('still'), file('again-2'), '40'),
        `${lines.join(' | ')}; ${JSON.stringify(seen)}`);
  lines = await act(page, 'space after run again', /^turning/, () => key(page, KEYS.space, { text: ' ' }));
  check('dots_fixed controls: after Run again the keys reach the new run', shows(lines, /^turning/) && (await state(page)).spin,
        lines.join(' | '));
  await send('HeapProfiler.enable', {}, page.sessionId);
  let gone = [];
  for (let i = 0; i < 10 && gone.length < 2; ++i) {
    await send('HeapProfiler.collectGarbage', {}, page.sessionId);
    await sleep(300);
    gone = await page.evaluate('window.gone');
  }
  check('dots_fixed controls: the run before Run again is freed, its memory too', gone.length === 2, JSON.stringify(gone));
  check('dots_fixed controls: no error in the console', page.errors.length === 0, page.errors.join(' | '));
  await closePage(page);

  // ?paths=NAME starts with that set; the chooser changes it and the picture's --hud line
  // says which set draws; a name this build lacks is refused in the page.
  {
    const page = await openPage(`${origin}/dots_fixed.html?paths=sse2&hud`);
    await waitFor(page, FIRST_FRAME, 30000, 'dots_fixed?paths=sse2: no first frame');
    await sleep(1000);
    await screenshot(page, file('paths-sse2'));
    let seen = await state(page);
    check('dots_fixed?paths=sse2: starts with sse2 (the console, the chooser, the picture\'s line)',
          page.logs.some((l) => l === 'log: form set: sse2 (2 of 4); H lists the keys') && seen.set === 'sse2' &&
          /form set sse2\b/.test(hudLine(file('paths-sse2'))), `${seen.set}; "${hudLine(file('paths-sse2'))}"`);
    // A native chooser's list cannot be clicked over the protocol: its choice is made in the page.
    const lines = await act(page, 'choose reference', /^form set: reference/, () => page.evaluate(
      `(() => { const s = document.getElementById('set'); s.value = [...s.options].find((o) => o.text === 'reference').value;
                s.dispatchEvent(new Event('change')); })()`));
    await sleep(500);
    await screenshot(page, file('paths-chosen'));
    seen = await state(page);
    check('dots_fixed?paths=sse2: choosing the reference in the chooser changes the set the page reports',
          shows(lines, /^form set: reference \(1 of 4\)$/) && seen.set === 'reference' &&
          /form set reference\b/.test(hudLine(file('paths-chosen'))), `${lines.join(' | ')}; "${hudLine(file('paths-chosen'))}"`);
    check('dots_fixed?paths=sse2: no error', page.errors.length === 0, page.errors.join(' | '));
    await closePage(page);
  }
  {
    const page = await openPage(`${origin}/dots_fixed.html?paths=avx2`);
    await waitFor(page, ERROR_SHOWN, 30000, 'dots_fixed?paths=avx2: no error shown');
    const seen = await page.evaluate(`({ text: document.getElementById('error').textContent, bar: !document.getElementById('bar').hidden })`);
    check('dots_fixed?paths=avx2: the page refuses a set this build lacks, naming those it runs',
          seen.text.startsWith('ERROR (status 2)\n') &&
          seen.text.includes("--paths wants a form set this browser runs (reference, sse2, ssse3, sse41), not 'avx2'") && !seen.bar,
          JSON.stringify(seen.text.split('\n').slice(0, 2)));
    await closePage(page);
  }

  // The bar in the layouts the page is checked at: whole, in view, under the canvas.
  for (const [width, height, scale, mobile] of [[1024, 768, 1, false], [390, 844, 3, true]]) {
    const page = await openPage(`${origin}/dots_fixed.html`, (id) =>
      send('Emulation.setDeviceMetricsOverride', { width, height, deviceScaleFactor: scale, mobile }, id));
    await waitFor(page, FIRST_FRAME, 30000, `dots_fixed ${width} wide: no first frame`);
    const seen = await page.evaluate(`(() => {
      const box = (e) => { const r = e.getBoundingClientRect(); return [r.left, r.top, r.right, r.bottom]; };
      const controls = [...document.querySelectorAll('#bar button:not([hidden]), #bar input, #bar select')].map(box);
      return { bar: box(document.getElementById('bar')), canvas: box(Module.canvas), controls,
               view: [document.documentElement.clientWidth, innerHeight], scroll: document.documentElement.scrollWidth }; })()`);
    const inView = (b) => b[0] >= 0 && b[1] >= 0 && b[2] <= seen.view[0] && b[3] <= seen.view[1];
    check(`dots_fixed ${width} wide: the controls whole and in view under the canvas, no horizontal scroll`,
          inView(seen.bar) && seen.controls.every(inView) && seen.bar[1] >= seen.canvas[3] && seen.scroll <= seen.view[0],
          JSON.stringify(seen));
    const shot = await send('Page.captureScreenshot', { format: 'png' }, page.sessionId);
    fs.writeFileSync(file(`layout-${width}`), Buffer.from(shot.data, 'base64'));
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
  await controlsOnThePage();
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
