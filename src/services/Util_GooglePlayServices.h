// The game's one door to the game-services SDK: sign-in, the achievements and leaderboard screens,
// achievement progress and leaderboard scores. Completions arrive on the SDK's thread and are passed
// to the caller's callback there.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

class Util_GooglePlayServices {
  public:
    Util_GooglePlayServices() = delete;

    // The sign-in result line: this prefix followed directly by "True" or "False".
    static constexpr const char* GPS_AUTH_LOG_PREFIX = "Game services sign-in result:";

    static inline bool isAuthAttemped = false;
    // Written by the sign-in completion on the SDK's thread, read on the main thread.
    static inline std::atomic<bool> isConnected{false};
    // Back to the state of a fresh process (tests only).
    static void Reset_For_Tests();

    static void Authenticate(std::function<void(bool)> callback = {});
    static void Achievement_ShowUI();
    static void Achievement_Reveal(const std::string& ID, std::function<void(bool)> callback = {});
    static void Achievement_Unlock(const std::string& ID, std::function<void(bool)> callback = {});
    static void Achievement_Increment(const std::string& ID, int32_t stepToInc,
                                      std::function<void(bool)> callback = {});
    static void Leaderboard_ShowUI();
    static void Leaderboard_ShowUI(const std::string& ID);
    static void Leaderboard_Submit(const std::string& ID, int64_t value,
                                   std::function<void(bool)> callback = {});

    // The daily road's board, apart from the leaderboard: while a day (YYYY-MM-DD) is set, every
    // submitted score goes to that day's board instead; "" ends it. Daily_Board: the day's best
    // entries (player, score), highest first.
    static void Daily_Set(const std::string& day);
    static std::vector<std::pair<std::string, int64_t>> Daily_Board(const std::string& day, int limit);

  private:
    static void Report(std::function<void(bool)> callback, bool success);
};
