/*
 * Forwards game-service requests to the SDK, some through its social functions and some through
 * the platform instance that Authenticate configures and activates. Calls that take a callback
 * move it into a completion lambda, which hands the SDK's success flag to Report. Only the sign-in
 * result is also kept, in isConnected.
 */
#include "services/Util_GooglePlayServices.h"

#include "engine/log.h"
#include "sdk/games.h"

void Util_GooglePlayServices::Report(std::function<void(bool)> callback, bool success) {
    // Callers may omit the callback, and invoking an empty std::function would throw
    // std::bad_function_call.
    if (callback) callback(success);
}

void Util_GooglePlayServices::Authenticate(std::function<void(bool)> callback) {
    // Marks the attempt, not its outcome, so it stays true when sign-in fails.
    isAuthAttemped = true;
    sdk::games::ClientConfiguration config = sdk::games::ClientConfigurationBuilder().build();
    sdk::games::Platform::initialize_instance(config);
    sdk::games::Platform::set_debug_log_enabled(true);
    sdk::games::Platform::activate();
    sdk::games::social::authenticate_local_user([callback = std::move(callback)](bool success) {
        // Stored before Report runs, so a callback that reads isConnected already sees this
        // result.
        isConnected.store(success);
        eng::Log::info(std::string(GPS_AUTH_LOG_PREFIX) + (success ? "True" : "False"));
        Report(callback, success);
    });
}

void Util_GooglePlayServices::Achievement_ShowUI() {
    if (!isConnected.load()) eng::Log::info("Gameplay Service not Connected");
    sdk::games::social::show_achievements_ui();
}

void Util_GooglePlayServices::Achievement_Reveal(const std::string& ID, std::function<void(bool)> callback) {
    sdk::games::social::report_progress(
        ID, 0.0, [callback = std::move(callback)](bool success) { Report(callback, success); });
}

void Util_GooglePlayServices::Achievement_Unlock(const std::string& ID, std::function<void(bool)> callback) {
    sdk::games::social::report_progress(
        ID, 100.0, [callback = std::move(callback)](bool success) { Report(callback, success); });
}

void Util_GooglePlayServices::Achievement_Increment(const std::string& ID, int32_t stepToInc,
                                                    std::function<void(bool)> callback) {
    sdk::games::Platform::instance().increment_achievement(
        ID, stepToInc, [callback = std::move(callback)](bool success) { Report(callback, success); });
}

void Util_GooglePlayServices::Leaderboard_ShowUI() {
    sdk::games::social::show_leaderboard_ui();
}

void Util_GooglePlayServices::Leaderboard_ShowUI(const std::string& ID) {
    sdk::games::Platform::instance().show_leaderboard_ui(ID);
}

void Util_GooglePlayServices::Leaderboard_Submit(const std::string& ID, int64_t value,
                                                 std::function<void(bool)> callback) {
    // The SDK call takes the score first and the ID second, the reverse of this method's
    // parameters.
    sdk::games::social::report_score(
        value, ID, [callback = std::move(callback)](bool success) { Report(callback, success); });
}

void Util_GooglePlayServices::Daily_Set(const std::string& day) { sdk::games::set_daily(day); }

std::vector<std::pair<std::string, int64_t>> Util_GooglePlayServices::Daily_Board(const std::string& day, int limit) {
    std::vector<std::pair<std::string, int64_t>> out;
    // Keeps the SDK's order and count: nothing is sorted or cut to limit here, so highest-first
    // depends on daily_scores.
    for (auto& e : sdk::games::daily_scores(day, limit)) out.emplace_back(e.player_id, e.score);
    return out;
}

void Util_GooglePlayServices::Reset_For_Tests() {
    isAuthAttemped = false;
    isConnected = false;
}
