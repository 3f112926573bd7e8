// What the look scripts share: the site served on a free port, a headless chromium, and a page opened
// as a phone shows it (390 x 844, touch), waited on until the menu is up.
import puppeteer from 'puppeteer-core';
import fs from 'node:fs'; import os from 'node:os'; import path from 'node:path'; import { spawn } from 'node:child_process';

export const sleep = ms => new Promise(r => setTimeout(r, ms));
const root = path.resolve(path.dirname(new URL(import.meta.url).pathname), '..', '..', '..');

// Serves `site` and starts the browser. openPage(shiftDays, settleMs) gives a page whose clock runs
// shiftDays ahead (0: the real one), once its menu has shown for settleMs; close() ends both.
export async function start(site) {
  const server = spawn('/usr/bin/python3', [path.join(root, 'scripts', 'web-serve'), site, '0'], { stdio: ['ignore', 'pipe', 'inherit'] });
  const base = await new Promise(ok => server.stdout.on('data', d => { const m = /http:\/\/\S+\//.exec(String(d)); if (m) ok(m[0]); }));
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'look-'));
  const browser = await puppeteer.launch({ executablePath: '/usr/bin/chromium', headless: true,
    args: ['--disable-gpu', '--mute-audio', `--user-data-dir=${profile}`, '--no-sandbox'] });
  async function openPage(shiftDays = 0, settleMs = 3500) {
    const page = await browser.newPage();
    await page.setViewport({ width: 390, height: 844, deviceScaleFactor: 1, isMobile: true, hasTouch: true });
    if (shiftDays) await page.evaluateOnNewDocument(d => { const off = d * 86400000; const RD = Date; const now = RD.now.bind(RD);
      class FD extends RD { constructor(...a) { if (a.length) super(...a); else super(now() + off); } static now() { return now() + off; } }
      window.Date = FD; }, shiftDays);
    await page.goto(base, { waitUntil: 'load' });
    for (let i = 0; i < 600; ++i) { const s = await page.evaluate(() => window.swerveState && window.swerveState()).catch(() => null); if (s && s.state === 'MM') break; await sleep(100); }
    await sleep(settleMs);
    return page;
  }
  const close = async () => { await browser.close(); server.kill(); };
  return { browser, openPage, close };
}
