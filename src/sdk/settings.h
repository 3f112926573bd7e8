// How the SDK stand-ins behave: latencies, fill, show times, reward items, failure switches, seed.
// Times are unscaled seconds. Read from and written to JSON; a key that is missing keeps its default,
// a key of the wrong type is reported once in the log and keeps its default.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace sdk {

// The reward item an ad unit is configured to pay on the ad network.
struct RewardItem {
    std::string type = "coins";
    double amount = 10;
};

struct AdsSettings {
    // Time from a load request to its loaded / failed event, drawn evenly from [min, max]. Default 0.5..1.5.
    double load_seconds_min = 0.5;
    double load_seconds_max = 1.5;
    // Share of loads that fill, 0..1. Default 0.9; 0 makes every load fail with "No fill".
    double fill_rate = 0.9;
    // How long a shown ad stays on screen before it closes. Rewarded videos pay out at the end.
    double interstitial_show_seconds = 5;
    double rewarded_show_seconds = 30;
    // Reward item per rewarded unit id; units not listed pay `default_reward`.
    std::map<std::string, RewardItem> rewards;
    RewardItem default_reward;

    AdsSettings();
};

struct AnalyticsSettings {
    // Time the dependency check takes. Default 0.4.
    double dependency_check_seconds = 0.4;
    // Status the check completes with, by name ("Available" succeeds). See analytics.h.
    std::string dependency_status = "Available";
    // Size of the sink file (bytes) at which it is moved to analytics.jsonl.1 and a new one begun, so
    // that the events of months of play do not fill the disk. Default 1048576, range 4096 and up.
    uint64_t sink_max_bytes = 1 << 20;
};

struct GamesSettings {
    // Time the sign-in takes. Default 1.
    double signin_seconds = 1;
    // Time the other requests (progress, score) take to complete. Default 0.3.
    double request_seconds = 0.3;
    // Failure switches: a sign-in fails when `signin_ok` is false or the device is `offline`; offline
    // also fails every other request.
    bool signin_ok = true;
    bool offline = false;
    std::string player_id = "player-0001";
    // Steps to unlock an incremental achievement, by id; an id not listed unlocks only by progress 100.
    std::map<std::string, int32_t> achievement_steps;
    // The achievements the service knows, as its console defines them, in the order its screen lists
    // them. "steps" of an entry count as achievement_steps; a hidden one shows as hidden until revealed.
    struct AchievementInfo {
        std::string id, name, description;
        bool hidden = false;
    };
    std::vector<AchievementInfo> achievements;
};

struct Settings {
    uint64_t seed = 1;
    AdsSettings ads;
    AnalyticsSettings analytics;
    GamesSettings games;
};

void to_json(nlohmann::json& j, const RewardItem& s);
void from_json(const nlohmann::json& j, RewardItem& s);
void to_json(nlohmann::json& j, const AdsSettings& s);
void from_json(const nlohmann::json& j, AdsSettings& s);
void to_json(nlohmann::json& j, const AnalyticsSettings& s);
void from_json(const nlohmann::json& j, AnalyticsSettings& s);
void to_json(nlohmann::json& j, const GamesSettings& s);
void from_json(const nlohmann::json& j, GamesSettings& s);
void to_json(nlohmann::json& j, const Settings& s);
void from_json(const nlohmann::json& j, Settings& s);

} // namespace sdk
