// Looks at a near miss in the page: a small bot drives by touch (swipes, and a held finger for the
// lesson's boost) and a picture is taken the moment the run's near-miss count rises.
// Usage: node tests/web/look/near_miss.mjs build-web/site OUT_DIR
import fs from 'node:fs'; import path from 'node:path';
import { sleep, start } from './page.mjs';
const out = process.argv[3];
fs.mkdirSync(out, { recursive: true });
const { openPage, close } = await start(process.argv[2]);
const page = await openPage(0, 2000);
const st = () => page.evaluate(() => window.swerveState && window.swerveState());
const shot = async n => { await page.screenshot({ path: path.join(out, n + '.png') }); const s = await st(); delete s.traffic; console.log('shot', n, JSON.stringify(s)); };
const swipe = async dir => { await page.touchscreen.touchStart(195, 500); for (let k = 1; k <= 5; ++k) { await page.touchscreen.touchMove(195 + dir * k * 30, 500); await sleep(10); } await page.touchscreen.touchEnd(); };
await page.touchscreen.tap(195, 718); await sleep(3000);
await swipe(1); await sleep(1500);                      // the lesson's lane step
await shot('boost_hint');
await page.touchscreen.touchStart(195, 400); await sleep(400); await shot('boost_held'); await sleep(800); await page.touchscreen.touchEnd();
await sleep(500); await shot('after_boost');
let misses = 0, until = 0, shots = 0;
const t0 = Date.now();
while (Date.now() - t0 < 120000 && shots < 2) {
  const s = await st();
  if (!s) break;
  if (s.state === 'GG') { await shot('over'); await page.touchscreen.tap(195, 1000); await sleep(300); }
  if (s.state !== 'IG') { await sleep(200); continue; }
  if (s.nearMisses > misses) { misses = s.nearMisses; await shot('near_miss_' + (++shots)); await sleep(250); await shot('near_miss_' + shots + 'b'); continue; }
  if (Date.now() < until || s.lane === null) { await sleep(30); continue; }
  const me = Math.round(s.lane);
  const clear = L => Math.min(99, ...s.traffic.filter(([x, dy]) => Math.abs(x - L) < 0.5 && dy > -1.3).map(([, dy]) => dy));
  const passed = L => s.traffic.some(([x, dy]) => Math.abs(x - L) < 0.5 && dy < -0.4 && dy > -1.2);
  let want = 0;
  for (const L of [me - 1, me + 1]) if (L >= -1 && L <= 1 && passed(L) && clear(L) > 6 && clear(me) < 10) want = L - me;
  if (!want && clear(me) < 5) {
    const opts = [me - 1, me + 1].filter(L => L >= -1 && L <= 1).sort((a, b) => clear(b) - clear(a));
    if (opts.length && clear(opts[0]) > clear(me)) want = opts[0] - me;
  }
  if (want) { await swipe(want); until = Date.now() + 450; } else await sleep(30);
}
console.log('near misses', misses);
await close();
