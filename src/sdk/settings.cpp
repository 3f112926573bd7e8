#include "sdk/settings.h"

#include "engine/log.h"
#include "sdk/ads.h"

#include <nlohmann/json.hpp>

#include <limits>

namespace sdk {
namespace {

using nlohmann::json;

// Names the key by its path, as in "sdk settings: ads.fill_rate ignored, expected a number".
void wrong_type(const char* section, const std::string& key, const char* expected) {
    eng::Log::warning(std::string("sdk settings: ") + section + "." + key + " ignored, expected " + expected);
}

// A missing key is silent and a mistyped one is logged; both leave out untouched, which is how
// defaults survive. Whole numbers are accepted too, so 5 reads as 5.0.
void read(const json& j, const char* section, const char* key, double& out) {
    auto it = j.find(key);
    if (it == j.end()) return;
    if (it->is_number())
        out = it->get<double>();
    else
        wrong_type(section, key, "a number");
}

void read(const json& j, const char* section, const char* key, bool& out) {
    auto it = j.find(key);
    if (it == j.end()) return;
    if (it->is_boolean())
        out = it->get<bool>();
    else
        wrong_type(section, key, "true or false");
}

void read(const json& j, const char* section, const char* key, std::string& out) {
    auto it = j.find(key);
    if (it == j.end()) return;
    if (it->is_string())
        out = it->get<std::string>();
    else
        wrong_type(section, key, "a text");
}

// The library stores whole numbers as signed or unsigned, and a value built in code may be signed
// though not negative, so both kinds are let through. -1 and 3.0 are refused: the first would wrap
// to a huge number, the second is stored as a float.
void read(const json& j, const char* section, const char* key, uint64_t& out) {
    auto it = j.find(key);
    if (it == j.end()) return;
    if (it->is_number_unsigned() || (it->is_number_integer() && it->get<int64_t>() >= 0))
        out = it->get<uint64_t>();
    else
        wrong_type(section, key, "a whole number >= 0");
}

// Gives false, with out unchanged, for a fraction, a text or a number outside the 32-bit range;
// the caller does the logging.
bool as_int32(const json& v, int32_t& out) {
    if (!v.is_number_integer()) return false;
    // Unsigned values are compared as unsigned first. Read as int64_t, 18446744073709551615 would
    // become -1 and pass the range check below.
    if (v.is_number_unsigned()) {
        uint64_t u = v.get<uint64_t>();
        if (u > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) return false;
        out = static_cast<int32_t>(u);
        return true;
    }
    int64_t i = v.get<int64_t>();
    if (i < std::numeric_limits<int32_t>::min() || i > std::numeric_limits<int32_t>::max()) return false;
    out = static_cast<int32_t>(i);
    return true;
}

// A null counts as a wrong type here, so "ads": null is logged and leaves the section as it was,
// while leaving the key out is silent.
bool check_object(const json& j, const char* section) {
    if (j.is_object()) return true;
    eng::Log::warning(std::string("sdk settings: ") + section + " ignored, expected an object");
    return false;
}

} // namespace

// Gives the sample rewarded unit an entry of its own from the start; a rewards table in the JSON
// removes it unless it lists that unit again.
AdsSettings::AdsSettings() {
    rewards[ads::kSampleRewardedUnitId] = RewardItem{"coins", 10};
}

void to_json(json& j, const RewardItem& s) {
    j = json{{"type", s.type}, {"amount", s.amount}};
}

void from_json(const json& j, RewardItem& s) {
    if (!check_object(j, "reward")) return;
    read(j, "reward", "type", s.type);
    read(j, "reward", "amount", s.amount);
}

void to_json(json& j, const AdsSettings& s) {
    // Made an object up front so that an empty map is written as {}. A default json is null, which
    // from_json would refuse with a warning.
    json rewards = json::object();
    for (auto& [unit, item] : s.rewards)
        rewards[unit] = item;
    j = json{{"load_seconds_min", s.load_seconds_min},
             {"load_seconds_max", s.load_seconds_max},
             {"fill_rate", s.fill_rate},
             {"interstitial_show_seconds", s.interstitial_show_seconds},
             {"rewarded_show_seconds", s.rewarded_show_seconds},
             {"rewards", rewards},
             {"default_reward", s.default_reward}};
}

void from_json(const json& j, AdsSettings& s) {
    if (!check_object(j, "ads")) return;
    read(j, "ads", "load_seconds_min", s.load_seconds_min);
    read(j, "ads", "load_seconds_max", s.load_seconds_max);
    read(j, "ads", "fill_rate", s.fill_rate);
    read(j, "ads", "interstitial_show_seconds", s.interstitial_show_seconds);
    read(j, "ads", "rewarded_show_seconds", s.rewarded_show_seconds);
    if (auto it = j.find("rewards"); it != j.end() && check_object(*it, "ads.rewards")) {
        // A rewards table replaces the default one, so a deployment lists exactly its own units.
        s.rewards.clear();
        // Indexing makes a fresh RewardItem for each unit, so keys left out take that struct's
        // defaults, not default_reward: {"amount": 25} pays 25 coins even when default_reward has
        // another type.
        for (auto& [unit, item] : it->items())
            from_json(item, s.rewards[unit]);
    }
    if (auto it = j.find("default_reward"); it != j.end()) from_json(*it, s.default_reward);
}

void to_json(json& j, const AnalyticsSettings& s) {
    j = json{{"dependency_check_seconds", s.dependency_check_seconds},
             {"dependency_status", s.dependency_status},
             {"sink_max_bytes", s.sink_max_bytes}};
}

void from_json(const json& j, AnalyticsSettings& s) {
    if (!check_object(j, "analytics")) return;
    read(j, "analytics", "dependency_check_seconds", s.dependency_check_seconds);
    read(j, "analytics", "dependency_status", s.dependency_status);
    read(j, "analytics", "sink_max_bytes", s.sink_max_bytes);
    // Checked after the read, so it also catches a low value that was already in s. A size of 1000
    // becomes 4096; -5 is refused by read and the earlier size stays.
    if (s.sink_max_bytes < 4096) {
        eng::Log::warning("settings: analytics.sink_max_bytes below 4096, using 4096");
        s.sink_max_bytes = 4096;
    }
}

void to_json(json& j, const GamesSettings& s) {
    json steps = json::object();
    for (auto& [id, n] : s.achievement_steps)
        steps[id] = n;
    j = json{{"signin_seconds", s.signin_seconds}, {"request_seconds", s.request_seconds},
             {"signin_ok", s.signin_ok},           {"offline", s.offline},
             {"player_id", s.player_id},           {"achievement_steps", steps}};
    // An array from the start, so that no achievements are written as [] and not null. Steps are
    // left out of the entries because achievement_steps above already carries them, and reading
    // takes them from there.
    json list = json::array();
    for (auto& a : s.achievements)
        list.push_back(json{{"id", a.id}, {"name", a.name}, {"description", a.description}, {"hidden", a.hidden}});
    j["achievements"] = list;
}

void from_json(const json& j, GamesSettings& s) {
    if (!check_object(j, "games")) return;
    read(j, "games", "signin_seconds", s.signin_seconds);
    read(j, "games", "request_seconds", s.request_seconds);
    read(j, "games", "signin_ok", s.signin_ok);
    read(j, "games", "offline", s.offline);
    read(j, "games", "player_id", s.player_id);
    if (auto it = j.find("achievement_steps");
        it != j.end() && check_object(*it, "games.achievement_steps")) {
        // Merges into the map, unlike the rewards table: ids that are not listed keep their steps,
        // and a bad value skips only its own id.
        for (auto& [id, v] : it->items()) {
            int32_t n = 0;
            if (as_int32(v, n))
                s.achievement_steps[id] = n;
            else
                wrong_type("games.achievement_steps", id, "a 32-bit whole number");
        }
    }
    if (auto it = j.find("achievements"); it != j.end()) {
        // Checked before the clear below, so a value of the wrong type leaves the current list
        // whole. This is the last key read, so returning here skips nothing else.
        if (!it->is_array()) {
            wrong_type("games", "achievements", "a list");
            return;
        }
        s.achievements.clear();
        for (auto& e : *it) {
            // The order of the tests matters: indexing a const json with a missing key is
            // undefined, so contains must come before e["id"]. An entry that fails is dropped and
            // the rest are still read.
            if (!e.is_object() || !e.contains("id") || !e["id"].is_string() || e["id"].get<std::string>().empty()) {
                wrong_type("games.achievements", "id", "an object with a text id");
                continue;
            }
            GamesSettings::AchievementInfo a;
            a.id = e["id"].get<std::string>();
            read(e, "games.achievements", "name", a.name);
            read(e, "games.achievements", "description", a.description);
            read(e, "games.achievements", "hidden", a.hidden);
            // Read after the achievement_steps table, so an entry's own steps win: with 5 in the
            // table and 10 here, the id ends up with 10. Zero or less is logged and leaves the
            // table's number, and the achievement is still added.
            if (auto st = e.find("steps"); st != e.end()) {
                int32_t n = 0;
                if (as_int32(*st, n) && n > 0) s.achievement_steps[a.id] = n;
                else wrong_type("games.achievements", "steps", "a positive 32-bit whole number");
            }
            s.achievements.push_back(std::move(a));
        }
    }
}

void to_json(json& j, const Settings& s) {
    j = json{{"seed", s.seed}, {"ads", s.ads}, {"analytics", s.analytics}, {"games", s.games}};
}

void from_json(const json& j, Settings& s) {
    if (!check_object(j, "sdk")) return;
    read(j, "sdk", "seed", s.seed);
    // Calls from_json on the member itself instead of it->get, which would build a new section
    // from defaults and lose values s already holds for keys the JSON leaves out.
    if (auto it = j.find("ads"); it != j.end()) from_json(*it, s.ads);
    if (auto it = j.find("analytics"); it != j.end()) from_json(*it, s.analytics);
    if (auto it = j.find("games"); it != j.end()) from_json(*it, s.games);
}

} // namespace sdk
