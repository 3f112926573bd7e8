/*
 * Ties one day's road to the run and carries the line of its best attempt from one session to the
 * next. The chosen day sits in a file-wide string that a start hook reads to pick the score board
 * and that the step after the first frame reads to begin the attempt. A new best line arrives
 * through a callback and waits in a shared record until the replay is saved with it. Loading goes
 * the other way: it clears out other days' files, checks today's and hands its line to the road as
 * the ghost.
 */
#include "app/daily.h"

#include "app/game.h"
#include "app/replay.h"
#include "engine/files.h"
#include "engine/log.h"
#include "flow/DailyReward.h"
#include "flow/DailyRoad.h"
#include "flow/GamePlayManager.h"
#include "sdk/games.h"

#include <chrono>
#include <cmath>
#include <filesystem>
#include <vector>
#include <cstdio>
#include <ctime>

namespace swerve {
namespace {

// Empty means no day was chosen; the start hook and the first-frame step then do nothing.
std::string g_day;

// The day's new best line, waiting for the game over's replay to be kept with it.
struct PendingLine {
    bool fresh = false;
    std::string day;
    float score = 0;
    std::vector<eng::Vec2> line;
} g_line;

// A later best overwrites one still waiting, so only the newest line reaches the next save.
void hear_best_line(const std::string& day, float score, const std::vector<eng::Vec2>& line) {
    g_line.fresh = true;
    g_line.day = day;
    g_line.score = score;
    g_line.line = line;
}

std::string daily_file(const std::string& folder, const std::string& day) {
    return (std::filesystem::path(folder) / ("daily-" + day + ".replay")).string();
}

void daily_hook(Game&) {
    if (!g_day.empty()) sdk::games::set_daily(g_day);
}

// The comma expression makes the assignment part of initialising a bool, so the callback is in
// place without a setup call.
[[maybe_unused]] const bool g_line_hook = (DailyRoad::onBestLine = hear_best_line, true);

} // namespace

bool is_day(const std::string& text) { return DailyRoad::Is_Day(text); }

std::string today_utc() {
    std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    // Ten characters and the terminator fit, as in "2025-01-31".
    char buf[16];
    std::strftime(buf, sizeof buf, "%Y-%m-%d", &utc);
    return buf;
}

uint64_t daily_seed(const std::string& day) { return DailyRoad::Day_Seed(day); }

void use_daily(const std::string& day) {
    // Guards against a second hook: calling again only changes the day, which the hook reads when
    // it runs.
    static bool added = false;
    if (!added) {
        added = true;
        Game::start_hooks().push_back(daily_hook);
    }
    g_day = day;
}

void daily_after_first_frame(Game&) {
    if (g_day.empty()) return;
    // The loaned car, as the menu's Daily button gives it: nothing bought, no revives.
    if (DailyRoad* d = DailyRoad::inst) d->Begin(g_day);
    else eng::Log::warning("daily: no daily road in the scene to drive the day's road on");
}

void keep_daily_best(Game& game, ReplayRecorder& recorder, const std::string& folder) {
    if (!g_line.fresh) return;
    // Cleared before the save, so a failed write is logged once and not tried again at the next
    // game over.
    g_line.fresh = false;
    DailyRoad* d = DailyRoad::inst;
    std::vector<std::pair<float, float>> pts;
    pts.reserve(g_line.line.size());
    for (auto& p : g_line.line) pts.emplace_back(p.x, p.y);
    // The 0.1 stands in when no road exists; the loader later refuses the line if its road's step
    // differs.
    recorder.set_line(g_line.day, g_line.score, d ? d->trackStep : 0.1f, std::move(pts));
    std::string path = daily_file(folder, g_line.day), error;
    bool ok = recorder.save_copy(game, path, &error, eng::kPrivateFileMode);
    // Takes the line off the recorder again, so that later saves of this session do not carry it.
    recorder.set_line("", 0, 0, {});
    if (!ok) {
        eng::Log::warning("the daily best's replay is not kept: " + error);
        return;
    }
    eng::Log::info("the daily best's replay is kept in " + path);
}

void load_daily_ghost(const std::string& folder) {
    DailyRoad* d = DailyRoad::inst;
    if (!d || DailyRoad::today.empty()) return;
    // With the error code, a folder that cannot be opened gives an empty loop instead of an
    // exception.
    std::error_code ec;
    // Only today's file is of use; the others' days are over.
    for (auto& e : std::filesystem::directory_iterator(folder, ec)) {
        std::string name = e.path().filename().string();
        if (name.rfind("daily-", 0) == 0 && e.path().extension() == ".replay" && name != "daily-" + DailyRoad::today + ".replay")
            std::filesystem::remove(e.path(), ec);
    }
    std::string path = daily_file(folder, DailyRoad::today);
    // Looks at the entry itself, so a dangling link still counts as present; a missing file
    // returns without a warning.
    if (!std::filesystem::exists(std::filesystem::symlink_status(path, ec))) return;
    // A file of ours, so never read through a link (it would show whatever it names to the game).
    Replay r;
    std::string text, error;
    if (!eng::read_file_bounded(path, eng::kMaxReplayBytes, &text, &error, false)) {
        eng::Log::warning("the daily ghost is not drawn: " + error);
        return;
    }
    if (!parse_replay(text, r, &error)) {
        eng::Log::warning("the daily ghost is not drawn: " + path + ": " + error);
        return;
    }
    // The name alone is not enough: the day stored inside must match too, and a step of 0.1
    // against a road's 0.2 is refused.
    if (r.line.empty() || r.line_day != DailyRoad::today || std::abs(r.line_step - d->trackStep) > 1e-6f) {
        eng::Log::warning("the daily ghost is not drawn: " + path + " holds no line of today's");
        return;
    }
    std::vector<eng::Vec2> line;
    line.reserve(r.line.size());
    for (auto& [x, y] : r.line) line.push_back({x, y});
    d->Set_Ghost_Line(r.line_day, r.line_score, std::move(line));
}

namespace {
// Each value has a fallback for a null object, so the section keeps the same keys in every scene.
[[maybe_unused]] const bool g_dump_added = (add_dump_section("daily", [](Game&) {
    nlohmann::json j = nlohmann::json::object();
    DailyRoad* d = DailyRoad::inst;
    j["today"] = DailyRoad::today;
    j["active"] = d && d->isDaily;
    j["day"] = d ? d->day : std::string();
    j["attempts"] = d ? d->Attempts_Today() : 0;
    j["best"] = d ? d->Best_Today() : 0.0f;
    j["ghostPoints"] = d ? d->ghostPoints : 0;
    DailyReward* r = DailyReward::inst;
    j["streak"] = r ? r->streak : 0;
    j["rewardPaid"] = r ? r->paid : 0;
    return j;
}), true);
} // namespace

} // namespace swerve
