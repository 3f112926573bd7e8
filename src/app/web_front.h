// The windowed game on a web page (browser build): the frame loop handed to the page, the tab's
// visibility as the application's pause, and the values the page's test hook reads.
#pragma once

#include <functional>

namespace swerve {

class FrontEnd;
class Game;

// Never returns: `step` runs once an animation frame until it returns false, then `finish`.
[[noreturn]] void run_in_page(Game& game, FrontEnd& window, std::function<bool()> step, std::function<int()> finish);

} // namespace swerve
