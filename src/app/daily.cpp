/*
 * Keeps the chosen day in one string that the later steps share. use_daily stores it, the start
 * hook passes it to the score board, and daily_after_first_frame selects the fixed vehicle. The
 * last two do nothing while the string is empty, so use_daily has to come before the game starts.
 */
#include "app/daily.h"

#include "app/game.h"
#include "engine/log.h"
#include "flow/GamePlayManager.h"
#include "sdk/games.h"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace swerve {
namespace {

std::string g_day;

void daily_hook(Game&) {
    if (!g_day.empty()) sdk::games::set_daily(g_day);
}

} // namespace

bool is_day(const std::string& text) {
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
    for (size_t i : {0u, 1u, 2u, 3u, 5u, 6u, 8u, 9u})
        if (text[i] < '0' || text[i] > '9') return false;
    // Only digits are left at these places, so std::stoi cannot throw.
    int y = std::stoi(text.substr(0, 4));
    unsigned m = static_cast<unsigned>(std::stoi(text.substr(5, 2))), d = static_cast<unsigned>(std::stoi(text.substr(8, 2)));
    // Calendar rules decide the rest: 2024-02-29 passes, 2023-02-29 and 2024-13-01 do not.
    return std::chrono::year_month_day{std::chrono::year{y}, std::chrono::month{m}, std::chrono::day{d}}.ok();
}

std::string today_utc() {
    std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char buf[16];
    std::strftime(buf, sizeof buf, "%Y-%m-%d", &utc);
    return buf;
}

uint64_t daily_seed(const std::string& day) {
    // FNV-1a over the day's name, then mixed, so that neighbouring days get unrelated seeds.
    uint64_t h = 0xcbf29ce484222325ull;
    for (unsigned char c : "swerve-daily " + day) {
        h ^= c;
        h *= 0x100000001b3ull;
    }
    h ^= h >> 30;
    h *= 0xbf58476d1ce4e5b9ull;
    h ^= h >> 27;
    h *= 0x94d049bb133111ebull;
    return h ^ (h >> 31);
}

void use_daily(const std::string& day) {
    static bool added = false;
    // One hook serves the whole process; a second call only replaces the day, which the hook reads
    // when it runs.
    if (!added) {
        added = true;
        Game::start_hooks().push_back(daily_hook);
    }
    g_day = day;
}

void daily_after_first_frame(Game&) {
    if (g_day.empty()) return;
    if (GamePlayManager* m = GamePlayManager::inst) m->OnSelectVehicle(kDailyVehicle);
    else eng::Log::warning("daily: no gameplay manager to put the day's vehicle on the road");
}

} // namespace swerve
