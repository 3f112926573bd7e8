// Looks at the daily road in the page: two attempts (the tally, the ghost car) and the next day's
// reward card, the page's clock moved a day on. Usage: node tests/web/look/daily.mjs build-web/site OUT_DIR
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
async function openPage(shiftDays) {
  const page = await browser.newPage();
  await page.setViewport({ width: 390, height: 844, deviceScaleFactor: 1, isMobile: true, hasTouch: true });
  if (shiftDays) await page.evaluateOnNewDocument(d => { const off = d * 86400000; const RD = Date; const now = RD.now.bind(RD);
    class FD extends RD { constructor(...a) { if (a.length) super(...a); else super(now() + off); } static now() { return now() + off; } }
    window.Date = FD; }, shiftDays);
  await page.goto(base, { waitUntil: 'load' });
  for (let i = 0; i < 600; ++i) { const s = await page.evaluate(() => window.swerveState && window.swerveState()).catch(() => null); if (s && s.state === 'MM') break; await sleep(100); }
  await sleep(3500);
  return page;
}
let page = await openPage(0);
const st = () => page.evaluate(() => window.swerveState && window.swerveState());
const shot = async n => { await page.screenshot({ path: path.join(out, n + '.png') }); console.log('shot', n, JSON.stringify(await st())); };
const tap = async (x, y) => { await page.touchscreen.tap(x, y); await sleep(700); };
async function driveDaily(tag, swipe) {
  await tap(347, 718); await sleep(800);
  await tap(195, 585); await sleep(3000);
  if (swipe) { await page.touchscreen.touchStart(150, 600); for (let k = 1; k <= 6; ++k) { await page.touchscreen.touchMove(150 + k * 25, 600); await sleep(16); } await page.touchscreen.touchEnd(); }
  await sleep(1500); await shot(tag + '_run');
  let last = -1, still = 0;
  for (let i = 0; i < 240; ++i) { const s = await st(); if (s.state !== 'IG') break; if (s.score === last) { if (++still >= 3) break; } else { still = 0; last = s.score; } await sleep(250); }
  await sleep(1200); await shot(tag + '_tally');
  await sleep(4000); await shot(tag + '_over');
}
await driveDaily('daily1', true);
await page.keyboard.press('Escape'); await sleep(1000); await shot('after_daily1');
await driveDaily('daily2', false);
await page.close();
page = await openPage(1); // the next day
await shot('day2_menu');
await browser.close(); server.kill();
