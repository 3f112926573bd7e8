// Looks at the menu in the page as a phone shows it: the shop's question and shake, the looks, the awards,
// the daily screen and the first run's hints. Usage: node tests/web/look/menu.mjs build-web/site OUT_DIR
import path from 'node:path';
import { sleep, start } from './page.mjs';
const out = process.argv[3];
const { openPage, close } = await start(process.argv[2]);
const page = await openPage();
const st = () => page.evaluate(() => window.swerveState && window.swerveState());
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
await close();
