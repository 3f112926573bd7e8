// Local stand-in for the game-services SDK: client configuration, the platform object, the social
// requests it answers once activated (sign-in, achievement progress, scores, screens). Completions
// arrive on the games thread with a success flag. Leaderboards live in <data_dir>/games.sqlite.
#pragma once

#include "sdk/event_thread.h"
#include "sdk/settings.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace sdk::games {

using Completion = std::function<void(bool success)>;

struct ClientConfiguration {
    bool enable_saved_games = false;
    bool request_email = false;
    bool request_server_auth_code = false;
};

class ClientConfigurationBuilder {
  public:
    ClientConfigurationBuilder& enable_saved_games();
    ClientConfigurationBuilder& request_email();
    ClientConfigurationBuilder& request_server_auth_code();
    ClientConfiguration build() const { return config_; }

  private:
    ClientConfiguration config_;
};

// The SDK's platform object. Until it is activated as the engine's social platform, the social
// requests below are answered by no one and complete with false.
class Platform {
  public:
    static void initialize_instance(const ClientConfiguration& config);
    static void set_debug_log_enabled(bool enabled);
    static void activate();
    static Platform& instance();

    void increment_achievement(const std::string& id, int32_t steps, Completion done);
    void show_leaderboard_ui(const std::string& leaderboard_id);
};

// The engine's social requests, as the activated platform answers them.
namespace social {
void authenticate_local_user(Completion done);
bool local_user_authenticated();
void report_progress(const std::string& achievement_id, double percent, Completion done);
void report_score(int64_t score, const std::string& leaderboard_id, Completion done);
void show_achievements_ui();
void show_leaderboard_ui();
} // namespace social

struct Achievement {
    std::string id;
    double percent = 0;
    int32_t steps = 0;
    bool revealed = false;
    bool unlocked = false;
};
std::vector<Achievement> achievements();

// The achievements as the service's screen lists them: every one the settings define, in their order,
// then any other the game has reported, each with its progress. `goal` is the steps of an incremental
// one, 0 for one unlocked at once.
struct AchievementView {
    std::string id, name, description;
    bool hidden = false; // defined hidden and not revealed yet
    double percent = 0;
    int32_t steps = 0, goal = 0;
    bool unlocked = false;
};
std::vector<AchievementView> achievement_list();

struct ScoreEntry {
    std::string player_id;
    int64_t score = 0;
    double time = 0;
};
// Best score ever stored for the leaderboard; none when it has no entry.
std::optional<int64_t> best_score(const std::string& leaderboard_id);
// Highest entries first; equal scores in the order they were submitted.
std::vector<ScoreEntry> top_scores(const std::string& leaderboard_id, int limit);

// The daily challenge's board, apart from every leaderboard: while a day is set, each score the game
// submits goes to that day's board instead. Days older than kDailyDaysKept (today included) are
// dropped when a day is set. False (and a log line) when `day` is not a real YYYY-MM-DD; "" ends it.
inline constexpr int kDailyDaysKept = 30;
bool set_daily(const std::string& day);
std::vector<ScoreEntry> daily_scores(const std::string& day, int limit); // highest first
std::vector<std::string> daily_days(); // days with scores, oldest first

// A screen of the service that the game asked to show ("leaderboard", "leaderboards",
// "achievements") and the front-end has not taken yet; each request is taken once.
struct ScreenRequest {
    std::string screen;
    std::string id; // the leaderboard's, when one was named
};
std::optional<ScreenRequest> take_screen_request();

// Lifecycle and script controls, driven by sdk::start / sdk::shutdown (sdk.h).
bool start(const GamesSettings& settings, const std::string& data_dir, ClockMode mode,
           std::chrono::steady_clock::time_point epoch);
void stop();
EventThread& thread();
void set_signin_ok(bool ok);
void set_offline(bool offline);
nlohmann::json dump();

} // namespace sdk::games
