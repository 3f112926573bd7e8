// The game's one door to the analytics SDK. Events pass to the SDK only once its dependency check
// has succeeded; before that, and for good after a failed check, they are dropped without a word.
#pragma once

#include "sdk/analytics.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

class Util_FirebaseAnalytics {
  public:
    Util_FirebaseAnalytics() = delete;

    // Raised once, on the SDK's thread, when the check succeeds; read on the main thread.
    static inline std::atomic<bool> isReady{false};
    static inline sdk::analytics::App* app = nullptr;
    // Back to the state of a fresh process (tests only).
    static void Reset_For_Tests();

    static void Initialize();

    static void LogEvent(const std::string& name);
    static void LogEvent(const std::string& name, const std::string& parameterName, int32_t parameterValue);
    static void LogEvent(const std::string& name, const std::string& parameterName, int64_t parameterValue);
    static void LogEvent(const std::string& name, const std::string& parameterName, double parameterValue);
    static void LogEvent(const std::string& name, const std::string& parameterName,
                         const std::string& parameterValue);
    static void LogEvent(const std::string& name, const std::vector<sdk::analytics::Parameter>& parameters);
};
