// Loads a page of the web build in headless Chromium and keeps what it shows, for
// tools/web/page-speed.sh:
//
//   node page-stats.mjs URL OUT WARMUP_S SAMPLES
//   node page-stats.mjs --text URL
//
// The first form loads a program's page and, after its first frame and WARMUP_S seconds
// more, saves SAMPLES pictures of the canvas's top 40 rows (its statistics, which
// page-speed.sh reads back with the built-in font), 150 ms apart, as OUT/000.png,
// OUT/001.png, ..., and prints the median time of the frame loop's passes in that while (a
// pass: the copy to the texture, the present, the tick and the events). The second form
// loads dots_bench's page, waits for the run to end and prints what it wrote; the status
// is the run's.
// The browser is Debian's chromium (CHROMIUM overrides), driven over the DevTools protocol
// on a pipe in a fresh profile, with DOTS_CHROMIUM_FLAGS added to its flags; it is ended by
// its id. Pin it with taskset: its processes inherit the affinity.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

const textMode = process.argv[2] === '--text';
const [url, outArg, warmupArg, samplesArg] = process.argv.slice(textMode ? 3 : 2);
if (textMode ? process.argv.length !== 4
             : !url || !outArg || !(Number(warmupArg) >= 0) || !(Number(samplesArg) > 0) || process.argv.length > 6) {
  console.error('usage: node page-stats.mjs URL OUT WARMUP_S SAMPLES\n       node page-stats.mjs --text URL');
  process.exit(2);
}
const out = textMode ? null : path.resolve(outArg);
if (out) fs.mkdirSync(out, { recursive: true });
const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'dots-chromium-'));
const flags = ['--headless', '--disable-gpu', '--no-first-run', '--no-default-browser-check',
               '--disable-background-networking', '--disable-component-update', '--disable-sync',
               '--disable-background-timer-throttling', '--disable-renderer-backgrounding',
               '--force-device-scale-factor=1', '--window-size=1400,900', '--enable-unsafe-swiftshader',
               `--user-data-dir=${profile}`, '--remote-debugging-pipe'];
if (process.getuid && process.getuid() === 0) flags.push('--no-sandbox');
// More flags for an experiment, e.g. DOTS_CHROMIUM_FLAGS='--js-flags=--no-wasm-dynamic-tiering'.
flags.push(...(process.env.DOTS_CHROMIUM_FLAGS || '').split(' ').filter((f) => f !== ''));
const browser = spawn(process.env.CHROMIUM || '/usr/bin/chromium', [...flags, 'about:blank'],
                      { stdio: ['ignore', 'ignore', 'ignore', 'pipe', 'pipe'], detached: true });
const exited = new Promise((resolve) => browser.on('exit', resolve));
browser.stdio[3].on('error', () => {});

let nextId = 1;
let inbox = '';
const pending = new Map();
browser.stdio[4].on('data', (chunk) => {
  inbox += chunk.toString('utf8');
  let end;
  while ((end = inbox.indexOf('\0')) >= 0) {
    const msg = JSON.parse(inbox.slice(0, end));
    inbox = inbox.slice(end + 1);
    if (msg.id && pending.has(msg.id)) {
      const { resolve, reject } = pending.get(msg.id);
      pending.delete(msg.id);
      msg.error ? reject(new Error(msg.error.message)) : resolve(msg.result);
    }
  }
});
const send = (method, params = {}, sessionId) => {
  const id = nextId++;
  browser.stdio[3].write(JSON.stringify({ id, method, params, ...(sessionId && { sessionId }) }) + '\0');
  return new Promise((resolve, reject) => pending.set(id, { resolve, reject }));
};
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// dots_bench's page: what it wrote once its run ended, and the run's status.
async function benchText(evaluate) {
  const until = Date.now() + 600000;
  let ended;
  while ((ended = await evaluate('document.body ? document.body.dataset.status : undefined')) === undefined) {
    if (Date.now() > until) throw new Error(`${url}: not ended within 600 s`);
    await sleep(200);
  }
  process.stdout.write(await evaluate('document.getElementById("out").textContent'));
  return Number(ended);
}

// A program's page: its statistics rows, and how long its passes take.
async function statistics(evaluate, sessionId) {
  const deadline = Date.now() + 60000;
  while (!(await evaluate('typeof Module === "object" && Module.calledRun === true &&' +
                          ' document.getElementById("status").hidden'))) {
    if (Date.now() > deadline) throw new Error(`${url}: no first frame within 60 s`);
    await sleep(100);
  }
  console.log(`${url}: isolated ${await evaluate('crossOriginIsolated')}`);
  await sleep(Number(warmupArg) * 1000);
  // The whole of each frame-loop pass (copy to the texture, present, tick, events), timed
  // around the loop's own hooks while the samples are taken.
  await evaluate(`(() => {
    const after = Module.postMainLoop;
    window.passMs = [];
    Module.preMainLoop = () => { window.passStart = performance.now(); };
    Module.postMainLoop = () => { window.passMs.push(performance.now() - window.passStart); if (after) after(); };
  })()`);
  const r = await evaluate('(() => { const r = Module.canvas.getBoundingClientRect(); return [r.x, r.y]; })()');
  for (let i = 0; i < Number(samplesArg); ++i) {
    const shot = await send('Page.captureScreenshot',
                            { format: 'png', clip: { x: r[0], y: r[1], width: 1280, height: 40, scale: 1 } }, sessionId);
    fs.writeFileSync(path.join(out, `${String(i).padStart(3, '0')}.png`), Buffer.from(shot.data, 'base64'));
    await sleep(150);
  }
  const passes = await evaluate('window.passMs.slice().sort((a, b) => a - b)');
  console.log(`passes: ${passes.length}, median ${passes[passes.length >> 1].toFixed(3)} ms` +
              ` (${passes[0].toFixed(3)} to ${passes[passes.length - 1].toFixed(3)})`);
  return 0;
}

let status = 1;
try {
  const { targetId } = await send('Target.createTarget', { url: 'about:blank' });
  const { sessionId } = await send('Target.attachToTarget', { targetId, flatten: true });
  const evaluate = async (expression) =>
    (await send('Runtime.evaluate', { expression, returnByValue: true }, sessionId)).result.value;
  await send('Page.enable', {}, sessionId);
  await send('Page.navigate', { url }, sessionId);
  status = textMode ? await benchText(evaluate) : await statistics(evaluate, sessionId);
} catch (e) {
  console.error(`page-stats: ${e.message}`);
} finally {
  try { await Promise.race([send('Browser.close'), sleep(5000)]); } catch { /* ended below */ }
  if (await Promise.race([exited.then(() => false), sleep(5000).then(() => true)])) {
    try { process.kill(-browser.pid, 'SIGKILL'); } catch { /* already gone */ }
  }
  fs.rmSync(profile, { recursive: true, force: true });
}
process.exit(status);
