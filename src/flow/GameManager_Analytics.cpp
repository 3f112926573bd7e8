// Every analytics event the game reports, one sending operation each. Event names and parameter
// names, types and order are what the analytics dashboard receives, so they never change here
// without the dashboard changing too. Events sent before the analytics service is ready are dropped
// by the wrapper.
#include "flow/GameManager.h"

#include "scene_utils/Util_FPS.h"
#include "services/Util_FirebaseAnalytics.h"
#include "values/Util_GlobalValues.h"

#include <vector>

using Param = sdk::analytics::Parameter;

void GameManager::SendEvent_Exit(const std::string& type, float stayTime) {
    // The braces only allow a conversion that loses nothing: float widens to double here, and a
    // later change to a type that would narrow stops the build.
    Util_FirebaseAnalytics::LogEvent("MM_Exit", std::vector<Param>{{"Method", type}, {"Stay", double{stayTime}}});
}

void GameManager::SendEvent_LeaderBoard() { Util_FirebaseAnalytics::LogEvent("MM_Leaderboard"); }

// OnSelectVehicle passes the template's "name" entry, or the template's own name without one. It
// calls this after any payment, so a purchase refused for lack of coins sends nothing, and neither
// does a loaned vehicle.
void GameManager::SendEvent_SelectedCar(const std::string& vehicle) {
    Util_FirebaseAnalytics::LogEvent("MM_SelectCar", std::vector<Param>{{"Vehicle", vehicle}});
}

// Shares the event name MM_SETTINGS with SendEvent_Controls; only the parameter name, MUSIC or
// CNTRLS, tells the two apart.
void GameManager::SendEvent_Music(bool status) {
    Util_FirebaseAnalytics::LogEvent("MM_SETTINGS", "MUSIC", std::string(status ? "On" : "Off"));
}

void GameManager::SendEvent_Controls() {
    // The setting is read from the catalogue, not passed in, so a new choice must be stored before
    // this call or the old one is reported. A value that is not text gives null and is sent as an
    // empty string.
    const std::string* controls = Util_GlobalValues::As_Text(Util_GlobalValues::Get_Value(GV_CNTRLS));
    Util_FirebaseAnalytics::LogEvent("MM_SETTINGS", "CNTRLS", controls ? *controls : std::string());
}

void GameManager::SendEvent_AboutGame() { Util_FirebaseAnalytics::LogEvent("MM_AboutGame"); }

void GameManager::SendEvent_Pickup(const std::string& type) {
    Util_FirebaseAnalytics::LogEvent("IG_Pickup", "Name", type);
}

void GameManager::SendEvent_Explode(const std::string& collInfo, float distance, float speed, int32_t lane) {
    Util_FirebaseAnalytics::LogEvent("IG_Explode", std::vector<Param>{{"Collision", collInfo},
                                                                      {"Distance", double{distance}},
                                                                      {"Speed", double{speed}},
                                                                      {"Lane", int64_t{lane}}});
}

void GameManager::SendEvent_Depleted(const std::string& vehicle, float distance, float time) {
    Util_FirebaseAnalytics::LogEvent(
        "IG_Depleted", std::vector<Param>{{"Vehicle", vehicle}, {"Distance", double{distance}}, {"Time", double{time}}});
}

// Revive sends this before it checks the balance, so it counts presses, not completed revives. The
// text is the name of the offer object, empty when the current level has none.
void GameManager::SendEvent_Revive(const std::string& type) {
    Util_FirebaseAnalytics::LogEvent("GG_Revive", "Method", type);
}

// Run_Report sends this for a restart and for a quit to the menu. The coins are a difference of
// balances since the last OnGamePlay, which a revive also calls: 400 then and 430 now reports 30.
void GameManager::SendEvent_Restart(float playduration, float distance, int32_t collectedCoins) {
    Util_FirebaseAnalytics::LogEvent("GG_Restart", std::vector<Param>{{"Duration", double{playduration}},
                                                                      {"Distance", double{distance}},
                                                                      {"Collection", int64_t{collectedCoins}}});
}

void GameManager::Send_TestEvent() {
    Util_FirebaseAnalytics::LogEvent("Test_Event", "FPS", int32_t{Util_FPS::curFPS});
}

// Beside the catalogue: the daily road's attempts, the daily reward, the lesson, and the shop's gem
// purchases and confirmations.
void GameManager::SendEvent_DailyAttempt(const std::string& day, int32_t attempt) {
    Util_FirebaseAnalytics::LogEvent("IG_DailyAttempt", std::vector<Param>{{"Day", day}, {"Attempt", int64_t{attempt}}});
}

void GameManager::SendEvent_DailyReward(int32_t streak, int32_t coins) {
    Util_FirebaseAnalytics::LogEvent("MM_DailyReward", std::vector<Param>{{"Streak", int64_t{streak}}, {"Coins", int64_t{coins}}});
}

void GameManager::SendEvent_Tutorial(bool changedLane, bool boosted, float seconds) {
    // The flags travel as integers: a lane change without a boost in 12.5 seconds sends Lane 1,
    // Boost 0, Duration 12.5.
    Util_FirebaseAnalytics::LogEvent("IG_Tutorial", std::vector<Param>{{"Lane", int64_t{changedLane ? 1 : 0}},
                                                                       {"Boost", int64_t{boosted ? 1 : 0}},
                                                                       {"Duration", double{seconds}}});
}

// Vehicle is a number here, but text in MM_SelectCar and IG_Depleted.
void GameManager::SendEvent_BuyCosmetic(const std::string& item, int32_t vehicle, int32_t gems) {
    Util_FirebaseAnalytics::LogEvent("MM_BuyCosmetic",
                                     std::vector<Param>{{"Item", item}, {"Vehicle", int64_t{vehicle}}, {"Gems", int64_t{gems}}});
}

// Both answers are sent, so refusals can be counted against acceptances.
void GameManager::SendEvent_BuyAnswer(const std::string& what, bool yes) {
    Util_FirebaseAnalytics::LogEvent("MM_BuyAnswer", std::vector<Param>{{"Item", what}, {"Answer", std::string(yes ? "Yes" : "No")}});
}
