// The daily challenge: one road a day, the same for every player that day (the seed comes from the
// UTC date alone), driven in one fixed vehicle, its scores on a board of their own in the
// game-services stand-in (the day's best, kept kDailyDaysKept days).
#pragma once

#include <cstdint>
#include <string>

namespace swerve {

class Game;
class ReplayRecorder;

inline constexpr int kDailyVehicle = 0; // the vehicle every player starts with, so everyone can drive it

// True when `text` is a real date written YYYY-MM-DD.
bool is_day(const std::string& text);
// Today's date in UTC, YYYY-MM-DD.
std::string today_utc();
// The day's seed: the same on every install, different from day to day.
uint64_t daily_seed(const std::string& day);

// Hooks the day into the run: when the game's options name a day, the stand-in's scores go to that
// day's board from the start, and after the first frame the fixed vehicle is put on the road.
void use_daily(const std::string& day);
void daily_after_first_frame(Game& game);

// The day's best daily attempt is kept as `replays/daily-DAY.replay` (the session up to its game over,
// with the attempt's line): after a game over that raised the day's best, `keep_daily_best` writes it;
// after the first frame the ghost takes its line back from today's file (a file of another format or
// build, or a damaged one, is refused with a log line and no ghost). Files of other days go.
void keep_daily_best(Game& game, ReplayRecorder& recorder, const std::string& folder);
void load_daily_ghost(const std::string& folder);

} // namespace swerve
