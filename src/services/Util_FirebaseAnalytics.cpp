/*
 * Gates analytics events on an asynchronous dependency check. Initialize starts the check, and its
 * continuation raises isReady on success. Each LogEvent overload tests that flag, then hands its
 * arguments unchanged to sdk::analytics::log_event; nothing is queued for later.
 */
#include "services/Util_FirebaseAnalytics.h"

#include "engine/log.h"

void Util_FirebaseAnalytics::Initialize() {
    auto check = sdk::analytics::check_and_fix_dependencies_async();
    check->continue_with([](const sdk::analytics::DependencyCheck& done) {
        auto status = done.result();
        if (status == sdk::analytics::DependencyStatus::Available) {
            // app is a plain pointer, so it is set before the atomic flag is stored: a thread that
            // sees isReady true also sees app.
            app = sdk::analytics::App::default_instance();
            isReady.store(true);
            eng::Log::info("Firebase dependencies resolved and isAvailable");
        } else {
            eng::Log::error(std::string("Could not resolve all Firebase dependencies: ") +
                            sdk::analytics::dependency_status_name(status));
        }
    });
}

void Util_FirebaseAnalytics::LogEvent(const std::string& name) {
    if (!isReady.load()) return;
    sdk::analytics::log_event(name);
}

// An int value matches this overload exactly. An unsigned one would be ambiguous between the
// int32_t, int64_t and double versions and needs a cast.
void Util_FirebaseAnalytics::LogEvent(const std::string& name, const std::string& parameterName,
                                      int32_t parameterValue) {
    if (!isReady.load()) return;
    sdk::analytics::log_event(name, parameterName, parameterValue);
}

void Util_FirebaseAnalytics::LogEvent(const std::string& name, const std::string& parameterName,
                                      int64_t parameterValue) {
    if (!isReady.load()) return;
    sdk::analytics::log_event(name, parameterName, parameterValue);
}

void Util_FirebaseAnalytics::LogEvent(const std::string& name, const std::string& parameterName,
                                      double parameterValue) {
    if (!isReady.load()) return;
    sdk::analytics::log_event(name, parameterName, parameterValue);
}

void Util_FirebaseAnalytics::LogEvent(const std::string& name, const std::string& parameterName,
                                      const std::string& parameterValue) {
    if (!isReady.load()) return;
    sdk::analytics::log_event(name, parameterName, parameterValue);
}

void Util_FirebaseAnalytics::LogEvent(const std::string& name,
                                      const std::vector<sdk::analytics::Parameter>& parameters) {
    if (!isReady.load()) return;
    sdk::analytics::log_event(name, parameters);
}

// Lowers the flag before clearing app, the reverse of Initialize, so that isReady is not left true
// over a null app.
void Util_FirebaseAnalytics::Reset_For_Tests() {
    isReady = false;
    app = nullptr;
}
