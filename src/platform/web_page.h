// The game's frame loop on a web page: the browser's animation callback runs one pass of the loop a
// frame, a hidden tab pauses the game, the player's data folder is written back to the browser's
// storage when the game commits, and the page (its tests) can read the game's values. Browser build only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace plat {

struct WebLoop {
    std::function<bool()> step;              // one pass of the frame loop; false: the loop has ended
    std::function<int()> finish;             // after the last pass: quits, commits; the exit code
    std::function<void(bool hidden)> hidden; // the tab was hidden or shown again
    std::function<uint32_t()> saved;         // changes whenever the player's data was committed
    std::function<std::string()> state;      // the values the page's test hook reads, as JSON
};

// Hands the loop to the browser and never returns: the caller's locals stay alive under it (the stack is
// left as it is), and the page goes on calling `step` from requestAnimationFrame.
[[noreturn]] void web_run_loop(WebLoop loop);

// Writes the player's data folder back to the browser's storage (IndexedDB) now.
void web_sync_saves();
// A vibration of `ms` milliseconds through the browser's Vibration API (nothing where it has none).
void web_vibrate(int ms);

} // namespace plat
