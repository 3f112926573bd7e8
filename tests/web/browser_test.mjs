// The browser build in Debian's chromium, as a player on a phone would use it: the page loads, a tap
// on Play starts a run, a swipe changes lanes, the run ends in a crash, the score and best score are
// read through the page's test hook; after a reload the best score and the coins are still there. A
// screenshot of the menu at phone size is compared with the reference, and a headless autopilot run in
// the page prints the same lines as the desktop binary. A second tab waits until the first one closes.
//   node browser_test.mjs SITE_DIR NATIVE_BINARY [--update-reference]
import http from 'node:http';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { execFileSync } from 'node:child_process';
import puppeteer from 'puppeteer-core';

const site = path.resolve(process.argv[2] || "build-web");
const nativeBin = process.argv[3] && !process.argv[3].startsWith("--") ? path.resolve(process.argv[3]) : null;
const update = process.argv.includes('--update-reference');
const here = path.dirname(new URL(import.meta.url).pathname);
const reference = path.join(here, 'reference', 'menu.png');
let failures = 0, passes = 0;
const check = (ok, what) => { console.log(`${ok ? 'ok  ' : 'FAIL'} ${what}`); ok ? passes++ : failures++; };

// A static server, as any host would be: no special headers (the build needs no threads).
const types = { '.html': 'text/html', '.js': 'text/javascript', '.wasm': 'application/wasm', '.data': 'application/octet-stream' };
const server = http.createServer((req, res) => {
  const url = new URL(req.url, 'http://x');
  const file = path.join(site, url.pathname === '/' ? 'index.html' : path.normalize(url.pathname));
  if (!file.startsWith(path.resolve(site)) || !fs.existsSync(file) || fs.statSync(file).isDirectory()) {
    res.writeHead(404); res.end(); return;
  }
  res.writeHead(200, { 'Content-Type': types[path.extname(file)] || 'application/octet-stream' });
  fs.createReadStream(file).pipe(res);
});
await new Promise(r => server.listen(0, '127.0.0.1', r));
const base = `http://127.0.0.1:${server.address().port}/`;

const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'swerve-chromium-'));
const args = ['--disable-gpu', '--disable-background-networking', '--disable-component-update', '--disable-sync',
              '--no-first-run', '--no-default-browser-check', '--mute-audio', `--user-data-dir=${profile}`,
              '--autoplay-policy=user-gesture-required'];
if (process.getuid && process.getuid() === 0) args.push('--no-sandbox'); // chromium refuses root otherwise
const browser = await puppeteer.launch({ executablePath: process.env.CHROMIUM || '/usr/bin/chromium', headless: true, args,
                                         protocolTimeout: 120000 });
const phone = { width: 390, height: 844, deviceScaleFactor: 1, isMobile: true, hasTouch: true };

async function open(url) {
  const page = await browser.newPage();
  await page.setViewport(phone);
  page.on('pageerror', e => console.log('page error: ' + e.message));
  const lines = [];
  page.on('console', m => lines.push(m.text()));
  await page.goto(url, { waitUntil: 'load' });
  return { page, lines };
}
const state = page => page.evaluate(() => window.swerveState && window.swerveState());
async function waitFor(page, what, test, seconds) {
  const until = Date.now() + seconds * 1000;
  for (;;) {
    const s = await state(page);
    if (s && test(s)) return s;
    if (Date.now() > until) throw new Error(`timed out waiting for ${what} (last state ${JSON.stringify(s)})`);
    await new Promise(r => setTimeout(r, 100));
  }
}
// A point on the canvas by its share of the width and height (0,0 top left).
async function at(page, fx, fy) {
  const r = await page.evaluate(() => { const b = document.getElementById('canvas').getBoundingClientRect(); return [b.left, b.top, b.width, b.height]; });
  return [r[0] + r[2] * fx, r[1] + r[3] * fy];
}

try {
  // ---- a run by touch
  const { page } = await open(base);
  let s = await waitFor(page, 'the menu', s => s.state === 'MM', 120);
  const coins0 = s.coins;
  check(s.best === 0 && s.score === 0, `a fresh browser starts with no best score (${JSON.stringify(s)})`);
  const box = await page.evaluate(() => { const b = document.getElementById('canvas').getBoundingClientRect(); return [b.width, b.height]; });
  check(Math.abs(box[0] / box[1] - 9 / 16) < 0.01 && box[0] <= phone.width && box[1] <= phone.height,
        `the canvas is a portrait 9:16 box inside the phone's screen (${box.map(Math.round).join(' x ')})`);

  // The menu as the player first sees it, at phone size.
  await new Promise(r => setTimeout(r, 1500));
  const shot = await page.screenshot({ type: 'png' });
  if (update || !fs.existsSync(reference)) {
    fs.mkdirSync(path.dirname(reference), { recursive: true });
    fs.writeFileSync(reference, shot);
    console.log(`wrote the reference ${reference}`);
  } else {
    // Compared in the page itself: mean difference per channel and the share of pixels far off. The road
    // behind the menu scrolls, so two loads differ a little (a mean of about 4, 3 % of the pixels far off);
    // a page that draws nothing, or draws the art wrong, is far beyond the bounds.
    const diff = await page.evaluate(async (a, b) => {
      const load = async b64 => { const img = new Image(); img.src = 'data:image/png;base64,' + b64; await img.decode(); return img; };
      const [ia, ib] = [await load(a), await load(b)];
      if (ia.width !== ib.width || ia.height !== ib.height) return { size: [ia.width, ia.height, ib.width, ib.height] };
      const px = img => { const c = new OffscreenCanvas(img.width, img.height); const g = c.getContext('2d'); g.drawImage(img, 0, 0); return g.getImageData(0, 0, img.width, img.height).data; };
      const [pa, pb] = [px(ia), px(ib)];
      let sum = 0, far = 0;
      for (let i = 0; i < pa.length; i += 4) {
        let d = 0;
        for (let c = 0; c < 3; ++c) d = Math.max(d, Math.abs(pa[i + c] - pb[i + c]));
        sum += d; if (d > 64) far++;
      }
      return { mean: sum / (pa.length / 4), far: far / (pa.length / 4) };
    }, shot.toString('base64'), fs.readFileSync(reference).toString('base64'));
    check(!diff.size && diff.mean < 12 && diff.far < 0.1, `the menu looks like the reference (${JSON.stringify(diff)})`);
  }

  const [px, py] = await at(page, 0.5, 0.82); // Play
  await page.touchscreen.tap(px, py);
  s = await waitFor(page, 'the run', s => s.state === 'IG', 20);
  check(true, 'a tap on Play starts a run');
  const audio = await page.evaluate(() => { const a = window.Module && Module.SDL2 && Module.SDL2.audioContext; return a ? a.state : 'none'; });
  check(audio === 'running', `the sound plays after the first touch (audio context: ${audio})`);

  // A swipe to the right: the finger goes down, slides a quarter of the width, lifts; at a person's pace,
  // so that a slow machine's frames see the finger between the moves.
  const [sx, sy] = await at(page, 0.35, 0.6);
  const [ex] = await at(page, 0.6, 0.6);
  const frame = () => page.evaluate(() => new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r))));
  await page.touchscreen.touchStart(sx, sy);
  await frame();
  for (let i = 1; i <= 6; ++i) { await page.touchscreen.touchMove(sx + (ex - sx) * i / 6, sy); await frame(); }
  await page.touchscreen.touchEnd();
  const lane = await page.evaluate(() => window.swerveState().lane);
  await new Promise(r => setTimeout(r, 800));
  const lane2 = await page.evaluate(() => window.swerveState().lane);
  check(lane2 > lane + 0.5, `the swipe moves the car a lane to the right (x ${lane} -> ${lane2})`);
  // The keys work as on the desktop: Left takes it back a lane.
  await page.keyboard.down('ArrowLeft');
  await frame();
  await page.keyboard.up('ArrowLeft');
  await new Promise(r => setTimeout(r, 800));
  const lane3 = await page.evaluate(() => window.swerveState().lane);
  check(lane3 < lane2 - 0.5, `the Left key moves it back a lane (x ${lane2} -> ${lane3})`);

  // Nobody steers from here: the traffic ends the run.
  s = await waitFor(page, 'the crash', s => s.state === 'GG', 240);
  check(s.score > 0 && s.best >= s.score, `the run ends in a crash with a score (${s.score}) and the best score (${s.best})`);
  const synced = await page.evaluate(() => window.swerveSynced);
  await page.waitForFunction(n => window.swerveSynced > n, { timeout: 20000 }, 0).catch(() => {});
  const best = s.best, coins = s.coins;
  check(synced >= 0 && coins >= coins0, `coins after the run: ${coins} (had ${coins0})`);
  await page.close();

  // ---- the saves after a reload
  const again = await open(base);
  s = await waitFor(again.page, 'the menu after a reload', s => s.state === 'MM', 120);
  check(s.best === best && s.coins === coins, `a reload keeps the best score and the coins (${s.best}/${best}, ${s.coins}/${coins})`);
  // Hiding the tab commits and pauses; showing it again goes on.
  await again.page.evaluate(() => { Object.defineProperty(document, 'hidden', { value: true, configurable: true }); document.dispatchEvent(new Event('visibilitychange')); });
  await new Promise(r => setTimeout(r, 300));
  await again.page.evaluate(() => { Object.defineProperty(document, 'hidden', { value: false, configurable: true }); document.dispatchEvent(new Event('visibilitychange')); });
  s = await waitFor(again.page, 'the menu after the tab came back', s => s.state === 'MM', 10);
  check(true, 'the page survives being hidden and shown');
  // A second tab waits for the first: two copies of the saves would overwrite each other's progress.
  const second = await open(base);
  await new Promise(r => setTimeout(r, 3000));
  const waiting = await second.page.evaluate(() => ({ started: !!(window.Module && Module.calledRun),
    note: (document.getElementById('another-tab') || {}).textContent || '' }));
  check(!waiting.started && /open in another tab/.test(waiting.note), `a second tab waits and says why (${JSON.stringify(waiting)})`);
  await again.page.close();
  s = await waitFor(second.page, 'the second tab once the first one closed', s => s.state === 'MM', 120);
  check(s.best === best && s.coins === coins, `it starts when the first one closes, with the same saves (${s.best}/${best}, ${s.coins}/${coins})`);
  await second.page.close();

  // ---- the same seed, the same autopilot lines as the desktop
  if (nativeBin) {
    const flags = ['--headless', '--autopilot', '--runs', '3', '--seed', '7'];
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'swerve-native-'));
    const native = execFileSync(nativeBin, [...flags, '--quiet', '--data-dir', dir]).toString().trim().split('\n');
    const run = await open(base + '?' + [...flags, '--quiet'].map(a => 'arg=' + encodeURIComponent(a)).join('&'));
    await run.page.waitForFunction(() => window.Module && Module.calledRun, { timeout: 60000 });
    await run.page.waitForFunction(n => true, {}, 0);
    const until = Date.now() + 60000;
    while (!run.lines.some(l => /^3 runs:/.test(l)) && Date.now() < until) await new Promise(r => setTimeout(r, 100));
    const mine = run.lines.filter(l => /^(run \d+:|lane changes|\d+ runs:)/.test(l));
    check(JSON.stringify(mine) === JSON.stringify(native), `the browser's autopilot lines are the desktop's for seed 7 (${mine.length} lines)`);
    if (JSON.stringify(mine) !== JSON.stringify(native)) console.log('browser:\n' + mine.join('\n') + '\nnative:\n' + native.join('\n'));
    await run.page.close();
  }
} catch (e) {
  check(false, e.message);
} finally {
  await browser.close();
  server.close();
  fs.rmSync(profile, { recursive: true, force: true });
}
console.log(`${passes} passed, ${failures} failed`);
process.exit(failures ? 1 : 0);
