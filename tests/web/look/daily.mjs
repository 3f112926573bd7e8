// Looks at the daily road in the page: two attempts (the tally, the ghost car) and the next day's
// reward card, the page's clock moved a day on. Usage: node tests/web/look/daily.mjs build-web/site OUT_DIR
import path from 'node:path';
import { sleep, start } from './page.mjs';
const out = process.argv[3];
const { openPage, close } = await start(process.argv[2]);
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
await close();
