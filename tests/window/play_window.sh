#!/usr/bin/env bash
# Plays the real window under a virtual X display, as a person would: Play with the mouse, a mouse
# drag and keys to change lanes, boost, drive until the crash, watch the crash again and skip it,
# Restart from the game-over screen, then close the window. The player's data must show the run
# afterwards, and the crash's replay kept there must play back headless; a replay watched in the
# window must play back as it does headless.
# Usage: play_window.sh SWERVE-BINARY WORK-DIR
set -euo pipefail
bin=$1
work=$2
here=$(cd "$(dirname "$0")" && pwd)
for tool in Xvfb xdotool sqlite3 python3; do
  command -v "$tool" >/dev/null || { echo "play_window: $tool is missing (scripts/install-deps installs it)"; exit 1; }
done
rm -rf "$work"
mkdir -p "$work"

# A display of our own: Xvfb picks a free number and writes it to fd 3.
exec 3> "$work/display"
Xvfb -displayfd 3 -screen 0 800x1100x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb=$!
game=
cleanup() {
  [ -n "$game" ] && kill "$game" 2>/dev/null || true
  kill "$xvfb" 2>/dev/null || true
}
trap cleanup EXIT
for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=":$(head -1 "$work/display")"
export SDL_AUDIODRIVER=dummy
# A virtual display has no GPU: draw with SDL's software renderer rather than through an emulated GL.
export SDL_RENDER_DRIVER=software
export SDL_FRAMEBUFFER_ACCELERATION=0
export LSAN_OPTIONS="suppressions=$here/lsan.supp:print_suppressions=0"

"$bin" --data-dir "$work/data" --seed 3 --log-file "$work/game.log" >"$work/stdout.log" 2>"$work/stderr.log" &
game=$!
wid=$(timeout 20 xdotool search --sync --name '^Swerve$' | head -1)
[ -n "$wid" ] || { echo "play_window: the window did not open"; cat "$work/stderr.log"; exit 1; }
# The window is 540 x 960: half the 1080 x 1920 canvas, so canvas pixels are window pixels x 2.
click() { xdotool mousemove --window "$wid" "$1" "$2" click 1; }
# The menu is up once the game has reported its vehicle choice (slow builds take a while to get there).
for _ in $(seq 600); do grep -q '"MM_SelectCar"' "$work/data/analytics.jsonl" 2>/dev/null && break; sleep 0.1; done
sleep 1
click 270 787                # Play
sleep 1.5
# A drag to the right changes lane, Left comes back, Up held boosts.
xdotool mousemove --window "$wid" 200 500 mousedown 1
for x in 230 260 290 320; do xdotool mousemove --window "$wid" "$x" 500; sleep 0.02; done
xdotool mouseup 1
sleep 0.6
xdotool key --window "$wid" Left
sleep 0.3
xdotool keydown --window "$wid" Up
sleep 1
xdotool keyup --window "$wid" Up

# Stay in the middle lane until the traffic ends the run.
crashed=
for _ in $(seq 360); do
  if grep -q '"IG_Explode"' "$work/data/analytics.jsonl" 2>/dev/null; then crashed=1; break; fi
  sleep 0.5
done
[ -n "$crashed" ] || { echo "play_window: no crash within three minutes"; exit 1; }
# The game-over screen comes four seconds (of game time) after the crash: it has come when the score has
# reached the leaderboard. Slow builds run the game slower than the wall clock, so wait for it.
over=
for _ in $(seq 900); do
  n=$(sqlite3 "$work/data/games.sqlite" "select count(*) from scores" 2>/dev/null || echo 0)
  if [ "${n:-0}" -ge 1 ]; then over=1; break; fi
  sleep 0.2
done
[ -n "$over" ] || { echo "play_window: no game over after the crash"; exit 1; }
sleep 1
# Watch the crash again, then Skip back to the game-over screen.
click 270 775                # Watch the crash again
for _ in $(seq 100); do grep -q 'ReplayView: the crash again' "$work/game.log" 2>/dev/null && break; sleep 0.1; done
grep -q 'ReplayView: the crash again' "$work/game.log" || { echo "play_window: the crash replay did not start"; exit 1; }
sleep 1
click 445 202                # Skip
sleep 1
click 270 635                # Restart
for _ in $(seq 300); do grep -q '"GG_Restart"' "$work/data/analytics.jsonl" 2>/dev/null && break; sleep 0.1; done
sleep 0.5
python3 "$here/wm_close.py" "$wid"
for _ in $(seq 300); do kill -0 "$game" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$game" 2>/dev/null; then echo "play_window: the game did not quit when its window closed"; exit 1; fi
wait "$game" && rc=0 || rc=$?
game=
[ "$rc" -eq 0 ] || { echo "play_window: the game exited with $rc"; cat "$work/stderr.log"; exit 1; }

best=$(sqlite3 "$work/data/prefs.sqlite" "select cast(fval as integer) from prefs where key='BestScore'")
coin=$(sqlite3 "$work/data/prefs.sqlite" "select ival from prefs where key='Coin'")
restarts=$(grep -c '"name":"GG_Restart"' "$work/data/analytics.jsonl" || true)
echo "play_window: best score $best, coins $coin, restart events $restarts"
[ "${best:-0}" -gt 0 ] || { echo "play_window: the best score was not kept"; exit 1; }
[ -n "$coin" ] || { echo "play_window: no coins stored"; exit 1; }
[ "${restarts:-0}" -ge 1 ] || { echo "play_window: the Restart press did not reach the game"; exit 1; }
# The crash's replay is kept in the data folder and plays back headless to the window's state.
kept=$(ls "$work"/data/replays/crash-*.replay 2>/dev/null | head -1)
[ -n "$kept" ] || { echo "play_window: no replay of the crash was kept"; exit 1; }
"$bin" --replay "$kept" --data-dir "$work/replay-check" >"$work/replay.log" 2>&1 ||
  { echo "play_window: the kept replay did not play back"; cat "$work/replay.log"; exit 1; }
grep -q 'state checks matched' "$work/replay.log" || { echo "play_window: the kept replay was not checked"; exit 1; }
# And a replay watched in the window plays as it does headless: the same state checks match.
"$bin" --headless --autopilot --seconds 4 --seed 5 --data-dir "$work/short" --record "$work/short.replay" >/dev/null 2>&1
"$bin" --replay "$work/short.replay" --watch --data-dir "$work/watch" >"$work/watch.log" 2>&1 ||
  { echo "play_window: the replay did not play back in the window"; cat "$work/watch.log"; exit 1; }
grep -q '240 frames played, 4 state checks matched' "$work/watch.log" ||
  { echo "play_window: the replay in the window was not checked"; cat "$work/watch.log"; exit 1; }
width=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["width"])' "$work/data/window.json")
[ "$width" = 540 ] || { echo "play_window: the window size was not kept"; exit 1; }
echo "play_window: ok"
