// Looks at the menu in the page as a phone shows it: the shop's question and shake, the looks, the awards,
// the daily screen and the first run's hints. Usage: node tests/web/look/menu.mjs build-web/site OUT_DIR
import puppeteer from 'puppeteer-core';
import fs from 'node:fs'; import os from 'node:os'; import path from 'node:path'; import { spawn } from 'node:child_process';
const sleep = ms => new Promise(r => setTimeout(r, ms));
const root = path.resolve(path.dirname(new URL(import.meta.url).pathname), '..', '..', '..');
const out = process.argv[3];
const server = spawn('/usr/bin/python3', [path.join(root, 'scripts', 'web-serve'), process.argv[2], '0'], { stdio: ['ignore', 'pipe', 'inherit'] });
const base = await new Promise(ok => server.stdout.on('data', d => { const m = /http:\/\/\S+\//.exec(String(d)); if (m) ok(m[0]); }));
const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'look-'));
const browser = await puppeteer.launch({ executablePath: '/usr/bin/chromium', headless: true,
  args: ['--disable-gpu', '--mute-audio', `--user-data-dir=${profile}`, '--no-sandbox'] });
const page = await browser.newPage();
await page.setViewport({ width: 390, height: 844, deviceScaleFactor: 1, isMobile: true, hasTouch: true });
await page.goto(base, { waitUntil: 'load' });
const st = () => page.evaluate(() => window.swerveState && window.swerveState());
for (let i = 0; i < 600; ++i) { const s = await st().catch(() => null); if (s && s.state === 'MM') break; await sleep(100); }
await sleep(3500);
const shot = async n => { await page.screenshot({ path: path.join(out, n + '.png') }); console.log('shot', n, JSON.stringify(await st())); };
const tap = async (x, y) => { await page.touchscreen.tap(x, y); await sleep(700); };
await shot('menu');
await tap(60, 245); await shot('confirm_hatchback');          // an affordable car asks first
await page.keyboard.press('Escape'); await sleep(500); await shot('after_escape');
await tap(330, 515); await sleep(200); await shot('short_supercar'); // 5,000: not enough coins
await sleep(2000);
await tap(43, 718); await shot('looks');
await page.keyboard.press('Escape'); await sleep(500);
await tap(195, 790); await sleep(800); await shot('awards');
await page.keyboard.press('Escape'); await sleep(800);
await tap(347, 718); await sleep(800); await shot('daily');
await page.keyboard.press('Escape'); await sleep(800);
await shot('menu_again');
await tap(195, 718); await sleep(5000); await shot('first_run_hint');
await page.touchscreen.touchStart(150, 600); for (let k = 1; k <= 6; ++k) { await page.touchscreen.touchMove(150 + k * 25, 600); await sleep(16); } await page.touchscreen.touchEnd();
await sleep(3000); await shot('first_run_after_swipe');
await sleep(6000); await shot('first_run_later');
await browser.close(); server.kill();
