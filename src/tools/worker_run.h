// The body of every worker process the batch tools fork (`--runs N --jobs J`, `--simulate`): one headless
// game played by the bot, its answer written to the worker's pipe as one line.
#pragma once

#include "app/autopilot.h"
#include "app/game.h"

#include <functional>
#include <string>

namespace swerve {

// Starts a game on `o` and plays it with a bot on `pilot` (seeded with o.seed) until the bot is done, the
// game asks to quit or `limit` frames have passed (-1: no limit), calling `after_frame` after each frame.
// Then `answer` (given the bot and the frames played, the game still running) is written to `fd` with a
// newline, the game quits and the process ends: 0, or 1 when the game did not start (said on standard
// error) or the answer could not be written. The bot's own lines go nowhere.
[[noreturn]] void worker_run(const Options& o, const AutopilotOptions& pilot, long limit, int fd,
                             const std::function<void(Game& game)>& after_frame,
                             const std::function<std::string(Game& game, const Autopilot& bot, long frames)>& answer);

} // namespace swerve
