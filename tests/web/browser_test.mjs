// The browser build in Debian's chromium, as a player on a phone would use it, served as a static host
// serves it (scripts/web-serve: compressed files, cache headers). It checks:
// - the loading screen on a throttled link (6.4 Mbit/s, 150 ms) and the time and bytes until the menu;
//   a download that fails says so and retries;
// - a run by touch: a tap on Play, a swipe (the lane read before the finger goes down), the Left key,
//   the crash, the score and best score through the page's test hook; the Exit button is not there;
//   the screen is kept on during the run; the browser is asked to keep the storage after the first best;
// - the saves after a reload, a hidden tab, a second tab that waits;
// - frame pacing at 390 x 844 x 3 in the menu and in a run (the canvas's backing store capped), at 4x
//   CPU throttling too, and the menu's draw calls a frame;
// - the installable, offline app: manifest, icons, favicon, installability, the offline reload, a new
//   build's "update ready" notice;
// - saves without IndexedDB (in memory, said once on the menu) and a failed write (tried again, reported);
// - Lighthouse's four scores (mobile, default throttling);
// - the menu against the reference picture, and the page's autopilot lines against the desktop binary's.
// Every figure goes to FIGURES_FILE (JSON).
//   node browser_test.mjs SITE_DIR NATIVE_BINARY [FIGURES_FILE] [--update-reference] [--shots DIR] [--only PART,...]
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { execFileSync, spawn } from 'node:child_process';
import puppeteer from 'puppeteer-core';
import lighthouse from 'lighthouse';

const argv = process.argv.slice(2);
const flag = name => { const i = argv.indexOf(name); if (i < 0) return null; const v = argv[i + 1]; argv.splice(i, 2); return v; };
const shots = flag('--shots');
const only = flag('--only'); // a comma-separated list of parts: site, slow, retry, play, storage, frames, lighthouse, autopilot
const want = part => !only || only.split(',').includes(part);
const update = argv.includes('--update-reference');
const plain = argv.filter(a => !a.startsWith('--'));
const siteSrc = path.resolve(plain[0] || 'build-web/site');
const nativeBin = plain[1] ? path.resolve(plain[1]) : null;
const figuresFile = path.resolve(plain[2] || 'web-figures.json');
const here = path.dirname(new URL(import.meta.url).pathname);
const root = path.resolve(here, '..', '..');
const reference = path.join(here, 'reference', 'menu.png');
let failures = 0, passes = 0;
const figures = { when: new Date().toISOString() };
const check = (ok, what) => { console.log(`${ok ? 'ok  ' : 'FAIL'} ${what}`); ok ? passes++ : failures++; };
// The frame-time and Lighthouse performance targets depend on the machine as much as on the page (a
// shared machine's load, software WebGL): a miss is printed and listed in the figures, and fails the run
// only with SWERVE_WEB_STRICT=1.
const strict = process.env.SWERVE_WEB_STRICT === '1';
figures.missed = [];
const target = (ok, what) => {
  if (ok || strict) { check(ok, what); return; }
  console.log(`MISS ${what}`);
  figures.missed.push(what);
};
const sleep = ms => new Promise(r => setTimeout(r, ms));
const shot = async (page, name) => { if (shots) { fs.mkdirSync(shots, { recursive: true }); await page.screenshot({ path: path.join(shots, name + '.png') }); } };

// The site is served from a copy, so that the test can deploy a "new build" into it.
const site = fs.mkdtempSync(path.join(os.tmpdir(), 'swerve-site-'));
fs.cpSync(siteSrc, site, { recursive: true });
const server = spawn('/usr/bin/python3', [path.join(root, 'scripts', 'web-serve'), site, '0'], { stdio: ['ignore', 'pipe', 'inherit'] });
const base = await new Promise((ok, no) => {
  server.stdout.on('data', d => { const m = /http:\/\/\S+\//.exec(String(d)); if (m) ok(m[0]); });
  server.on('exit', c => no(new Error('web-serve ended: ' + c)));
});
const build = JSON.parse(fs.readFileSync(path.join(site, 'build.json'), 'utf8'));
figures.build = build.build;

const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'swerve-chromium-'));
const args = ['--disable-gpu', '--disable-background-networking', '--disable-component-update', '--disable-sync',
              '--no-first-run', '--no-default-browser-check', '--mute-audio', `--user-data-dir=${profile}`,
              '--autoplay-policy=user-gesture-required', '--disable-domain-reliability', '--disable-client-side-phishing-detection',
              '--metrics-recording-only', '--disable-default-apps'];
if (process.getuid && process.getuid() === 0) args.push('--no-sandbox'); // chromium refuses root otherwise
const browser = await puppeteer.launch({ executablePath: process.env.CHROMIUM || '/usr/bin/chromium', headless: true, args,
                                         protocolTimeout: 180000 });
const phone = { width: 390, height: 844, deviceScaleFactor: 1, isMobile: true, hasTouch: true };
const phone3 = { ...phone, deviceScaleFactor: 3 };

// The page's WebGL calls, counted: draws and texture binds (what the menu's cost is made of).
const countGl = () => {
  window.__gl = { draws: 0, binds: 0 };
  const get = HTMLCanvasElement.prototype.getContext;
  HTMLCanvasElement.prototype.getContext = function (type, attrs) {
    const ctx = get.call(this, type, attrs);
    if (ctx && /webgl/.test(type) && !ctx.__counted) {
      ctx.__counted = true;
      for (const n of ['drawArrays', 'drawElements']) { const f = ctx[n].bind(ctx); ctx[n] = (...a) => { window.__gl.draws++; return f(...a); }; }
      const b = ctx.bindTexture.bind(ctx); ctx.bindTexture = (...a) => { window.__gl.binds++; return b(...a); };
    }
    return ctx;
  };
};

async function open(url, { viewport = phone, context = browser, before = null } = {}) {
  const page = await context.newPage();
  await page.setViewport(viewport);
  page.on('pageerror', e => console.log('page error: ' + e.message));
  const lines = [];
  page.on('console', m => lines.push(m.text()));
  await page.evaluateOnNewDocument(countGl);
  if (before) await page.evaluateOnNewDocument(before);
  await page.goto(url, { waitUntil: 'load' });
  return { page, lines };
}
const state = page => page.evaluate(() => window.swerveState && window.swerveState());
async function waitFor(page, what, test, seconds) {
  const until = Date.now() + seconds * 1000;
  for (;;) {
    const s = await state(page).catch(() => null);
    if (s && test(s)) return s;
    if (Date.now() > until) throw new Error(`timed out waiting for ${what} (last state ${JSON.stringify(s)})`);
    await sleep(100);
  }
}
// A point on the canvas by its share of the width and height (0,0 top left).
async function at(page, fx, fy) {
  const r = await page.evaluate(() => { const b = document.getElementById('canvas').getBoundingClientRect(); return [b.left, b.top, b.width, b.height]; });
  return [r[0] + r[2] * fx, r[1] + r[3] * fy];
}
// Frame intervals from the page's animation frames for `seconds`, and the share spent in `only`'s state.
async function pacing(page, seconds, only) {
  return page.evaluate((seconds, only) => new Promise(done => {
    const t = [], g0 = { ...window.__gl }; let last = 0, frames = 0, inState = 0;
    const end = performance.now() + seconds * 1000;
    function f(now) {
      const s = only ? window.swerveState() : null;
      if (!only || (s && s.state === only)) { if (last) { t.push(now - last); } last = now; inState++; } else last = 0;
      frames++;
      if (now < end) requestAnimationFrame(f);
      else {
        t.sort((a, b) => a - b);
        const q = p => t.length ? Math.round(t[Math.min(t.length - 1, Math.floor(t.length * p))] * 10) / 10 : null;
        done({ frames: t.length, median_ms: q(0.5), p95_ms: q(0.95), p99_ms: q(0.99), over_25ms: t.filter(x => x > 25).length, share_in_state: Math.round(inState / frames * 100) / 100,
               draws_per_frame: Math.round((window.__gl.draws - g0.draws) / frames), binds_per_frame: Math.round((window.__gl.binds - g0.binds) / frames),
               backing: Module.swerveBacking() });
      }
    }
    requestAnimationFrame(f);
  }), seconds, only);
}
const fetchHead = (url, headers = {}) => fetch(url, { headers });

let s = null;
try {
  // ---- the site as a host serves it
  if (want('site')) {
    const idx = await fetchHead(base, { 'Accept-Encoding': 'br, gzip' });
    const wasm = await fetchHead(base + build.files['index.wasm'], { 'Accept-Encoding': 'br, gzip' });
    const wasmGz = await fetchHead(base + build.files['index.wasm'], { 'Accept-Encoding': 'gzip' });
    check(idx.headers.get('cache-control') === 'no-cache', `index.html is looked at on every visit (Cache-Control: ${idx.headers.get('cache-control')})`);
    check(/immutable/.test(wasm.headers.get('cache-control')) && /-?[0-9a-f]{12}\.wasm$/.test(build.files['index.wasm']),
          `the code's name carries its hash and is cached for ever (${build.files['index.wasm']}: ${wasm.headers.get('cache-control')})`);
    check(wasm.headers.get('content-encoding') === 'br' && wasmGz.headers.get('content-encoding') === 'gzip' &&
          wasm.headers.get('content-type') === 'application/wasm',
          `the code goes as brotli or gzip, as the browser takes it, typed application/wasm (${wasm.headers.get('content-encoding')}, ${wasmGz.headers.get('content-encoding')})`);
    for (const f of ['favicon.ico', 'icons/apple-touch-icon.png', 'manifest.webmanifest', 'robots.txt']) {
      const r = await fetchHead(base + f);
      check(r.status === 200, `${f} is there (${r.status})`);
    }
    const sizes = build.sizes;
    const firstLoad = ['index.html', build.files['index.js'], build.files['index.wasm'], build.files['index.data'], build.files['art1.data']]
      .reduce((n, f) => n + sizes[f].brotli, 0);
    figures.download = { before_menu_brotli_bytes: firstLoad, wasm_bytes: sizes[build.files['index.wasm']].bytes,
                         wasm_brotli: sizes[build.files['index.wasm']].brotli, core_data_brotli: sizes[build.files['index.data']].brotli,
                         art: Object.fromEntries(Object.keys(build.files).filter(k => /^art\d\.data$/.test(k)).map(k => [k, sizes[build.files[k]].brotli])) };
    check(firstLoad <= 4e6, `what the menu needs is at most 4 MB compressed (${(firstLoad / 1e6).toFixed(2)} MB)`);
  }

  // ---- loading on a slow link: the loading screen, the time until the menu
  if (want('slow')) {
    const context = await browser.createBrowserContext();
    const page = await context.newPage();
    await page.setViewport(phone3);
    const cdp = await page.createCDPSession();
    await cdp.send('Network.enable');
    await cdp.send('Network.emulateNetworkConditions', { offline: false, latency: 150, downloadThroughput: 6.4e6 / 8, uploadThroughput: 1.6e6 / 8 });
    let bytes = 0;
    cdp.on('Network.loadingFinished', e => { bytes += e.encodedDataLength; });
    const t0 = Date.now();
    await page.goto(base, { waitUntil: 'domcontentloaded' });
    await sleep(1500);
    const loading = await page.evaluate(() => ({ shown: !document.getElementById('loading').classList.contains('hidden'),
      bar: document.getElementById('bar').getAttribute('aria-valuenow'), text: document.getElementById('load-text').textContent }));
    await shot(page, 'loading');
    check(loading.shown && /Loading/.test(loading.text), `a loading screen with a progress bar while the game downloads (${JSON.stringify(loading)})`);
    await page.waitForFunction(() => window.Module && Module.swerveShownAt, { timeout: 60000, polling: 50 });
    const menuAt = (Date.now() - t0) / 1000;
    await waitFor(page, 'the menu on a slow link', s => s.state === 'MM', 30);
    const bar = await page.evaluate(() => document.getElementById('bar').getAttribute('aria-valuenow'));
    figures.slow_link = { link: '6.4 Mbit/s down, 150 ms', menu_after_s: Math.round(menuAt * 10) / 10, bytes_before_menu: bytes, bar_at_end: Number(bar) };
    target(menuAt <= 8, `the menu shows ${menuAt.toFixed(1)} s after the page was asked for on a 6.4 Mbit/s, 150 ms link (at most 8 s; ${(bytes / 1e6).toFixed(2)} MB)`);
    check(bytes <= 4e6, `at most 4 MB crossed the link before the menu (${(bytes / 1e6).toFixed(2)} MB)`);
    await context.close();
  }

  // ---- a download that fails: said, and retried
  if (want('retry')) {
    const context = await browser.createBrowserContext();
    const page = await context.newPage();
    await page.setViewport(phone);
    await page.setRequestInterception(true);
    let block = true;
    page.on('request', r => (block && /\.wasm$/.test(r.url()) ? r.abort('connectionfailed') : r.continue()));
    await page.goto(base, { waitUntil: 'load' });
    await page.waitForFunction(() => !document.getElementById('retry').classList.contains('hidden'), { timeout: 20000 });
    const said = await page.evaluate(() => document.getElementById('load-text').textContent);
    await shot(page, 'could-not-load');
    check(/Could not load — /.test(said) && /retry/.test(said), `a failed download says so and offers a retry ("${said}")`);
    block = false;
    await page.click('#retry');
    await waitFor(page, 'the menu after a retry', s => s.state === 'MM', 60);
    check(true, 'Retry loads the game once the link is back');
    await context.close();
  }

  // ---- a run by touch
  if (want('play')) {
  const { page } = await open(base, { before: () => {
    // What the page asks of the browser, as the test can see it.
    window.__asked = { persist: 0, wake: 0 };
    if (navigator.storage) { const p = navigator.storage.persist && navigator.storage.persist.bind(navigator.storage);
      navigator.storage.persist = () => { window.__asked.persist++; return p ? p() : Promise.resolve(false); }; }
    if (navigator.wakeLock) { const w = navigator.wakeLock.request.bind(navigator.wakeLock);
      navigator.wakeLock.request = t => { window.__asked.wake++; return w(t); }; }
  } });
  s = await waitFor(page, 'the menu', s => s.state === 'MM', 120);
  const coins0 = s.coins;
  check(s.best === 0 && s.score === 0, `a fresh browser starts with no best score (${JSON.stringify(s)})`);
  const box = await page.evaluate(() => { const b = document.getElementById('canvas').getBoundingClientRect(); return [b.width, b.height]; });
  // A 390 x 844 phone (9:19.5) is between 9:16 and 9:21: the game fills it, laid out 1080 x 2337.
  check(Math.abs(box[0] - phone.width) < 1 && Math.abs(box[1] - phone.height) < 1 && s.screen === Math.round(1080 * phone.height / phone.width),
        `the game fills the tall phone's screen, no bars (${box.map(Math.round).join(' x ')}, screen 1080 x ${s.screen})`);
  const css = await page.evaluate(() => { const h = getComputedStyle(document.documentElement), b = getComputedStyle(document.body);
    return { overscroll: h.overscrollBehaviorY + '/' + b.overscrollBehaviorY, touch: h.touchAction + '/' + b.touchAction }; });
  check(css.overscroll === 'none/none' && css.touch === 'none/none', `no pull to refresh, overscroll or zoom on the page (${JSON.stringify(css)})`);
  const chrome = await page.evaluate(() => ({ fullscreen: !document.getElementById('fullscreen').classList.contains('hidden') }));
  check(chrome.fullscreen, 'the menu has a full-screen button');

  // The menu as the player first sees it, at phone size, once the sign-in notice has gone (2.5 s).
  await sleep(4000);
  const menuShot = await page.screenshot({ type: 'png' });
  // The reference is kept at half size in 256 colours (as tests/pictures' are): the page halves the shot
  // (each 2 x 2 block averaged) and pngquant picks the colours, without dithering.
  const menuHalf = await page.evaluate(async b64 => {
    const img = new Image(); img.src = 'data:image/png;base64,' + b64; await img.decode();
    const c = new OffscreenCanvas(img.width, img.height); const g = c.getContext('2d'); g.drawImage(img, 0, 0);
    const src = g.getImageData(0, 0, img.width, img.height).data, w = img.width >> 1, h = img.height >> 1;
    const out = new ImageData(w, h);
    for (let y = 0; y < h; ++y) for (let x = 0; x < w; ++x) for (let k = 0; k < 4; ++k) {
      const i = ((2 * y) * img.width + 2 * x) * 4 + k, r = img.width * 4;
      out.data[(y * w + x) * 4 + k] = (src[i] + src[i + 4] + src[i + r] + src[i + r + 4] + 2) >> 2;
    }
    const o = new OffscreenCanvas(w, h); o.getContext('2d').putImageData(out, 0, 0);
    const bytes = new Uint8Array(await (await o.convertToBlob({ type: 'image/png' })).arrayBuffer());
    let bin = ''; for (const v of bytes) bin += String.fromCharCode(v);
    return btoa(bin);
  }, menuShot.toString('base64'));
  if (update || !fs.existsSync(reference)) {
    fs.mkdirSync(path.dirname(reference), { recursive: true });
    fs.writeFileSync(reference, execFileSync('pngquant', ['--nofs', '--speed', '1', '256', '-'], { input: Buffer.from(menuHalf, 'base64') }));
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
    }, menuHalf, fs.readFileSync(reference).toString('base64'));
    check(!diff.size && diff.mean < 12 && diff.far < 0.1, `the menu looks like the reference (${JSON.stringify(diff)})`);
  }

  // Exit is not on a web page's menu: a tap where it would be leaves the game running.
  {
    const [x, y] = await at(page, 0.889, 0.924);
    await page.touchscreen.tap(x, y);
    await sleep(800);
    const after = await page.evaluate(() => ({ state: window.swerveState().state, running: !!Module.swerveRunning }));
    check(after.state === 'MM' && after.running, `no Exit button on the page's menu: a tap where it was leaves the game running (${JSON.stringify(after)})`);
  }

  const [px, py] = await at(page, 0.5, 0.82); // Play
  await page.touchscreen.tap(px, py);
  s = await waitFor(page, 'the run', s => s.state === 'IG', 20);
  check(true, 'a tap on Play starts a run');
  const audio = await page.evaluate(() => { const a = window.Module && Module.SDL2 && Module.SDL2.audioContext; return a ? a.state : 'none'; });
  check(audio === 'running', `the sound plays after the first touch (audio context: ${audio})`);
  await sleep(600);
  const wake = await page.evaluate(() => ({ asked: window.__asked.wake, lock: Module.swerveWake }));
  check(wake.asked >= 1, `the screen is kept on during a run (wake lock asked ${wake.asked}x: ${wake.lock})`);

  // A swipe to the right: the lane is read before the finger goes down; the finger slides a quarter of
  // the width and lifts, at a person's pace, so that a slow machine's frames see the finger between the moves.
  const [sx, sy] = await at(page, 0.35, 0.6);
  const [ex] = await at(page, 0.6, 0.6);
  const frame = () => page.evaluate(() => new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r))));
  const lane = await page.evaluate(() => window.swerveState().lane);
  await page.touchscreen.touchStart(sx, sy);
  await frame();
  for (let i = 1; i <= 6; ++i) { await page.touchscreen.touchMove(sx + (ex - sx) * i / 6, sy); await frame(); }
  await page.touchscreen.touchEnd();
  await sleep(800);
  const lane2 = await page.evaluate(() => window.swerveState().lane);
  check(lane2 > lane + 0.5, `the swipe moves the car a lane to the right (x ${lane} -> ${lane2})`);
  // The keys work as on the desktop: Left takes it back a lane.
  await page.keyboard.down('ArrowLeft');
  await frame();
  await page.keyboard.up('ArrowLeft');
  await sleep(800);
  const lane3 = await page.evaluate(() => window.swerveState().lane);
  check(lane3 < lane2 - 0.5, `the Left key moves it back a lane (x ${lane2} -> ${lane3})`);

  // Nobody steers from here: the traffic ends the run.
  s = await waitFor(page, 'the crash', s => s.state === 'GG', 240);
  check(s.score > 0 && s.best >= s.score, `the run ends in a crash with a score (${s.score}) and the best score (${s.best})`);
  await page.waitForFunction(n => window.swerveSynced > n, { timeout: 20000 }, 0).catch(() => {});
  const best = s.best, coins = s.coins;
  check(coins >= coins0, `coins after the run: ${coins} (had ${coins0})`);
  await sleep(800);
  const asked = await page.evaluate(() => ({ persist: window.__asked.persist, wake: Module.swerveWake }));
  check(asked.persist === 1, `the first best score asks the browser to keep the storage, once (${asked.persist}x)`);
  check(asked.wake !== 'held', `the screen lock goes with the run (${asked.wake})`);
  await page.close();

  // ---- the saves after a reload
  const again = await open(base);
  s = await waitFor(again.page, 'the menu after a reload', s => s.state === 'MM', 120);
  check(s.best === best && s.coins === coins, `a reload keeps the best score and the coins (${s.best}/${best}, ${s.coins}/${coins})`);
  // Hiding the tab commits and pauses; showing it again goes on.
  await again.page.evaluate(() => { Object.defineProperty(document, 'hidden', { value: true, configurable: true }); document.dispatchEvent(new Event('visibilitychange')); });
  await sleep(300);
  await again.page.evaluate(() => { Object.defineProperty(document, 'hidden', { value: false, configurable: true }); document.dispatchEvent(new Event('visibilitychange')); });
  s = await waitFor(again.page, 'the menu after the tab came back', s => s.state === 'MM', 10);
  check(true, 'the page survives being hidden and shown');
  // A failed write to the storage is reported and tried again until it goes through.
  {
    const r = await again.page.evaluate(async () => {
      const put = IDBObjectStore.prototype.put;
      IDBObjectStore.prototype.put = function () { throw new DOMException('the test refuses writes', 'QuotaExceededError'); };
      const n0 = window.swerveSynced;
      FS.writeFile('/home/web_user/.local/share/swerve/test-write', 'x');
      Module.swerveSyncSaves();
      await new Promise(r => setTimeout(r, 600));
      const said = (Module.swerveNotices.save && !Module.swerveNotices.save.classList.contains('hidden')) ? Module.swerveNotices.save.textContent : '';
      IDBObjectStore.prototype.put = put;
      await new Promise(r => setTimeout(r, 2500)); // the first retry comes after a second
      return { said, synced: window.swerveSynced - n0, still: !Module.swerveNotices.save.classList.contains('hidden') };
    });
    check(r.said === 'Progress cannot be saved now' && r.synced >= 1 && !r.still,
          `a failed write is reported ("${r.said}") and tried again until it goes through (${r.synced} later write, notice gone: ${!r.still})`);
  }
  // A second tab waits for the first: two copies of the saves would overwrite each other's progress.
  const second = await open(base);
  await sleep(3000);
  const waiting = await second.page.evaluate(() => ({ started: !!(window.Module && Module.calledRun),
    note: (document.getElementById('another-tab') || {}).textContent || '' }));
  check(!waiting.started && /open in another tab/.test(waiting.note), `a second tab waits and says why (${JSON.stringify(waiting)})`);
  await again.page.close();
  s = await waitFor(second.page, 'the second tab once the first one closed', s => s.state === 'MM', 120);
  check(s.best === best && s.coins === coins, `it starts when the first one closes, with the same saves (${s.best}/${best}, ${s.coins}/${coins})`);

  // ---- installable and offline
  {
    const p = second.page;
    await p.waitForFunction(() => navigator.serviceWorker.controller, { timeout: 30000 });
    const cdp = await p.createCDPSession();
    const inst = await cdp.send('Page.getInstallabilityErrors');
    const manifest = await (await fetch(base + 'manifest.webmanifest')).json();
    check(inst.installabilityErrors.length === 0, `Chromium finds the page installable (${JSON.stringify(inst.installabilityErrors)})`);
    check(manifest.display === 'fullscreen' && manifest.orientation === 'portrait' && manifest.icons.some(i => i.sizes === '512x512') &&
          manifest.icons.some(i => i.purpose === 'maskable') && manifest.theme_color,
          `the manifest: ${manifest.display}, ${manifest.orientation}, ${manifest.icons.length} icons, theme ${manifest.theme_color}`);
    // Once the offline copy has everything: the network goes away and the page is loaded again.
    await p.evaluate(() => new Promise(r => setTimeout(r, 1500)));
    await p.setOfflineMode(true);
    await p.reload({ waitUntil: 'load' });
    s = await waitFor(p, 'the menu offline', s => s.state === 'MM', 60);
    await sleep(1200);
    await shot(p, 'offline-menu');
    check(s.best === best, `with the network off, a reload plays from the offline copy (best ${s.best})`);
    const [ox, oy] = await at(p, 0.5, 0.82);
    await p.touchscreen.tap(ox, oy);
    s = await waitFor(p, 'a run offline', s => s.state === 'IG', 20);
    check(true, 'a run starts offline');
    await p.setOfflineMode(false);

    // A new build is deployed: the offline worker's file changes; the page says an update is ready (not
    // during the run), and Restart takes it.
    const sw = path.join(site, 'sw.js');
    const newId = 'test' + Date.now().toString(16);
    fs.writeFileSync(sw, fs.readFileSync(sw, 'utf8').replace(/var BUILD = '[^']*'/, `var BUILD = '${newId}'`));
    for (const f of ['sw.js.gz', 'sw.js.br']) fs.rmSync(path.join(site, f), { force: true });
    await p.evaluate(() => navigator.serviceWorker.getRegistration().then(r => r.update()));
    await p.waitForFunction(() => navigator.serviceWorker.getRegistration().then(r => !!r.waiting), { timeout: 30000 });
    await sleep(600);
    const inRun = await p.evaluate(() => !!document.getElementById('notice-update') && !document.getElementById('notice-update').classList.contains('hidden'));
    await waitFor(p, 'the crash', s => s.state === 'GG', 240);
    await p.waitForFunction(() => { const n = document.getElementById('notice-update'); return n && !n.classList.contains('hidden'); }, { timeout: 5000 });
    await shot(p, 'update-ready');
    const noticeText = await p.evaluate(() => document.getElementById('notice-update').textContent);
    check(!inRun && /new version/.test(noticeText), `a new build: "${noticeText}" (hidden during the run: ${!inRun})`);
    await Promise.all([p.waitForNavigation({ timeout: 30000 }), p.click('#notice-update button')]);
    const swBuild = await p.evaluate(() => new Promise(r => { navigator.serviceWorker.addEventListener('message', e => r(e.data.build)); navigator.serviceWorker.controller.postMessage({ type: 'build' }); }));
    check(swBuild === newId, `Restart reloads the page under the new build's worker (${swBuild})`);
    await second.page.close();
  }
  }

  // ---- saves without IndexedDB: in memory, and the menu says so once
  if (want('storage')) for (const [what, before] of [
    ['no IndexedDB', () => { Object.defineProperty(window, 'indexedDB', { value: undefined, configurable: true }); }],
    ['IndexedDB that refuses to open', () => { IDBFactory.prototype.open = function () { throw new DOMException('refused', 'SecurityError'); }; }],
  ]) {
    const context = await browser.createBrowserContext();
    const { page: p } = await open(base, { context, before });
    s = await waitFor(p, `the menu with ${what}`, s => s.state === 'MM', 60);
    await sleep(500);
    const said = await p.evaluate(() => { const n = document.getElementById('notice-volatile'); return n && !n.classList.contains('hidden') ? n.textContent : ''; });
    if (what === 'no IndexedDB') await shot(p, 'no-indexeddb');
    // A run to its end: the notice is not said again.
    const [x, y] = await at(p, 0.5, 0.82);
    await p.touchscreen.tap(x, y);
    await waitFor(p, 'a run', s => s.state === 'IG', 20);
    await p.evaluate(() => { document.getElementById('notice-volatile').classList.add('hidden'); });
    s = await waitFor(p, 'the crash', s => s.state === 'GG', 240);
    const kept = s.best;
    await sleep(600);
    const again = await p.evaluate(() => !document.getElementById('notice-volatile').classList.contains('hidden'));
    check(/cannot keep saves/.test(said) && kept > 0 && !again,
          `with ${what} the game plays, keeps its best score in memory (${kept}) and says so once on the menu ("${said}"; again after the run: ${again})`);
    await context.close();
  }

  // ---- frame pacing at 390 x 844 x 3: the menu, a run (the autopilot drives), and at 4x CPU throttling
  if (want('frames')) {
    const context = await browser.createBrowserContext();
    const { page: p } = await open(base, { viewport: phone3, context });
    await waitFor(p, 'the menu at pixel ratio 3', s => s.state === 'MM', 60);
    await sleep(2000);
    const menu = await pacing(p, 20, 'MM');
    await shot(p, 'menu-phone3');
    const cap = menu.backing.width * menu.backing.height;
    check(cap <= 1.5e6 * 1.01 && menu.backing.ratio <= 2, `the canvas's backing store is capped: ${menu.backing.width} x ${menu.backing.height} (ratio ${menu.backing.ratio.toFixed(2)}, level ${menu.backing.level})`);
    target(menu.median_ms <= 17.5 && menu.p99_ms <= 25, `the menu at pixel ratio 3: median ${menu.median_ms} ms, p99 ${menu.p99_ms} ms a frame over 20 s (at most 17.5 and 25; ${menu.over_25ms} of ${menu.frames} over 25 ms; load ${os.loadavg()[0].toFixed(1)} on ${os.cpus().length} cores)`);
    check(menu.draws_per_frame <= 60, `the menu draws in at most 60 calls a frame (${menu.draws_per_frame} draws, ${menu.binds_per_frame} texture binds)`);
    await p.close();
    const { page: r } = await open(base + '?arg=--autopilot', { viewport: phone3, context });
    await waitFor(r, 'the autopilot\'s run', s => s.state === 'IG', 60);
    await sleep(1000);
    await shot(r, 'run-phone3');
    const run = await pacing(r, 20, 'IG');
    target(run.median_ms <= 17.5 && run.p99_ms <= 25, `a run at pixel ratio 3: median ${run.median_ms} ms, p99 ${run.p99_ms} ms a frame over 20 s (at most 17.5 and 25; ${run.draws_per_frame} draws a frame, ${run.backing.width} x ${run.backing.height})`);
    const cdp = await r.createCDPSession();
    await cdp.send('Emulation.setCPUThrottlingRate', { rate: 4 });
    const slow = await pacing(r, 10, 'IG');
    await cdp.send('Emulation.setCPUThrottlingRate', { rate: 1 });
    target(slow.median_ms <= 25, `a run at 4x CPU throttling: median ${slow.median_ms} ms a frame (at most 25)`);
    // The machine's load beside them: frames on a shared machine miss their refresh when its cores are busy.
    figures.frames = { menu_ratio3: menu, run_ratio3: run, run_ratio3_cpu4x: slow, load_average: os.loadavg().map(x => Math.round(x * 10) / 10), cores: os.cpus().length };
    await context.close();
  }

  // ---- Lighthouse: mobile form factor, its default (simulated) throttling, a fresh profile
  if (want('lighthouse')) {
    const port = Number(new URL(browser.wsEndpoint()).port);
    const result = await lighthouse(base, { port, output: 'json', logLevel: 'error', onlyCategories: ['performance', 'accessibility', 'best-practices', 'seo'] });
    const cat = result.lhr.categories;
    const score = k => Math.round((cat[k].score || 0) * 100) / 100;
    const audits = result.lhr.audits;
    const failed = Object.values(audits).filter(a => a.score !== null && a.score < 0.9 && a.scoreDisplayMode !== 'informative' && a.scoreDisplayMode !== 'manual')
      .map(a => `${a.id} ${a.displayValue || a.score}`);
    figures.lighthouse = { version: result.lhr.lighthouseVersion, performance: score('performance'), accessibility: score('accessibility'),
      best_practices: score('best-practices'), seo: score('seo'),
      metrics: Object.fromEntries(['first-contentful-paint', 'largest-contentful-paint', 'total-blocking-time', 'speed-index', 'cumulative-layout-shift', 'total-byte-weight']
        .map(k => [k, audits[k] && audits[k].displayValue])), below_0_9: failed };
    const lh = figures.lighthouse;
    target(lh.performance >= 0.85, `Lighthouse performance ${lh.performance} (at least 0.85; ${JSON.stringify(lh.metrics)})`);
    check(lh.accessibility >= 0.95 && lh.best_practices >= 0.95 && lh.seo >= 0.95,
          `Lighthouse accessibility ${lh.accessibility}, best practices ${lh.best_practices}, SEO ${lh.seo} (at least 0.95 each)`);
    if (failed.length) console.log('  audits below 0.9: ' + failed.join('; '));
  }

  // ---- the same seed, the same autopilot lines as the desktop
  if (nativeBin && want('autopilot')) {
    const flags = ['--headless', '--autopilot', '--runs', '3', '--seed', '7'];
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'swerve-native-'));
    const native = execFileSync(nativeBin, [...flags, '--quiet', '--data-dir', dir]).toString().trim().split('\n');
    fs.rmSync(dir, { recursive: true, force: true });
    const context = await browser.createBrowserContext();
    const run = await open(base + '?' + [...flags, '--quiet'].map(a => 'arg=' + encodeURIComponent(a)).join('&'), { context });
    await run.page.waitForFunction(() => window.Module && Module.calledRun, { timeout: 60000 });
    const until = Date.now() + 60000;
    while (!run.lines.some(l => /^3 runs:/.test(l)) && Date.now() < until) await sleep(100);
    const mine = run.lines.filter(l => /^(run \d+:|lane changes|\d+ runs:)/.test(l));
    check(JSON.stringify(mine) === JSON.stringify(native), `the browser's autopilot lines are the desktop's for seed 7 (${mine.length} lines)`);
    if (JSON.stringify(mine) !== JSON.stringify(native)) console.log('browser:\n' + mine.join('\n') + '\nnative:\n' + native.join('\n'));
    await context.close();
  }
} catch (e) {
  check(false, e.stack || e.message);
} finally {
  await browser.close().catch(() => {});
  server.kill();
  fs.rmSync(profile, { recursive: true, force: true });
  fs.rmSync(site, { recursive: true, force: true });
}
figures.result = { passed: passes, failed: failures };
fs.mkdirSync(path.dirname(figuresFile), { recursive: true });
fs.writeFileSync(figuresFile, JSON.stringify(figures, null, 1) + '\n');
console.log(`figures: ${figuresFile}`);
console.log(`${passes} passed, ${failures} failed`);
process.exit(failures ? 1 : 0);
