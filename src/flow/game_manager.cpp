/*
 * Registers the game's shared values, then keeps the saved ones committed and carries out scene
 * changes and exit requests. Awake publishes the instance and fills the catalogue, which the
 * gameplay manager then reads and writes by key. Pause, focus and quit events all end in the same
 * commit. Service ids come from the deployment settings through one cached lookup.
 */
#include "flow/game_manager.h"

#include "engine/log.h"
#include "engine/scene.h"
#include "engine/settings.h"
#include "values/util_global_values.h"

GameManager* GameManager::inst = nullptr;
// Compared with scaled time, so pauses hardly count: at the pause scale of 0.001, ten real minutes
// add 0.6 seconds.
float GameManager::AD_TOPBNR_TIME = 120;
float GameManager::AD_RESTINTER_TIME = 300;

namespace {
// Callers keep the returned reference, which stays valid because adding to a std::map never moves
// its existing entries.
const std::string& setting(const char* key) {
    // Looked up once per key: deployment settings do not change while the game runs.
    static std::map<std::string, std::string> cache;
    auto it = cache.find(key);
    if (it == cache.end()) it = cache.emplace(key, eng::Settings::text(std::string("deployment.") + key, "")).first;
    return it->second;
}
} // namespace

const std::string& GameManager::ADMOB_APPID() { return setting("ADMOB_APPID"); }
const std::string& GameManager::ADMOB_BANER() { return setting("ADMOB_BANER"); }
const std::string& GameManager::ADMOB_INTER() { return setting("ADMOB_INTER"); }
const std::string& GameManager::ADMOB_REWRD() { return setting("ADMOB_REWRD"); }
const std::string& GameManager::ADMOB_REVIV() { return setting("ADMOB_REVIV"); }
const std::string& GameManager::TEST_DEVICE_ID() { return setting("TEST_DEVICE_ID"); }
const std::string& GameManager::LEADERBOARD_ID() { return setting("LEADERBOARD_ID"); }

void GameManager::awake() {
    eng::time().target_frame_rate = 60;
    // Set in awake because the gameplay manager copies this pointer in its start.
    inst = this;
    // Ads start-up and analytics start-up are the services' business; they hook in here.
    Register_Catalogue();
}

void GameManager::Register_Catalogue() {
    using GV = Util_GlobalValues;
    using T = GV::ValueType;
    GV::Add_Value(GV_PLAYSERV, GV::Text("DC"), T::String, false);
    GV::Add_Value(GV_CNTRLS, GV::Text("S"), T::String, true);
    GV::Add_Value(GV_GAMESTATE, GV::Text("MM"), T::String, false);
    GV::Add_Value(GV_BESTSCORE, GV::Float(0), T::Float, true);
    GV::Add_Value(GV_SCORE, GV::Float(0), T::Float, false);
    GV::Add_Value(GV_COIN, GV::Int(500), T::Int, true);
    GV::Add_Value(GV_GEM, GV::Int(10), T::Int, true);
    // Only a starting price: ShowOver writes 200 coins or 5 gems again before it makes that offer.
    GV::Add_Value(GV_REVCOIN, GV::Int(200), T::Int, false);
    GV::Add_Value(GV_REVGEM, GV::Int(5), T::Int, false);
    // One character per vehicle id, '0' meaning not owned: here only id 8 starts out owned.
    GV::Add_Value(GV_CAROWN, GV::Text("0000000010000000"), T::String, true);
}

void GameManager::start() {
    // Sign-in and the reward subscription belong to the services and hook in here.
}

// The flag is ignored, so both leaving and returning commit.
void GameManager::on_application_pause(bool) { Util_GlobalValues::Save_Finish(); }
void GameManager::on_application_focus(bool) { Util_GlobalValues::Save_Finish(); }
void GameManager::on_application_quit() { Util_GlobalValues::Save_Finish(); }

void GameManager::LoadScene(int buildIndex) {
    const auto& list = eng::Settings::root().value("scenes", nlohmann::json::array());
    // The sign is tested before the cast, which would turn -1 into a huge index; a bad index
    // leaves the current scene running.
    if (buildIndex < 0 || buildIndex >= static_cast<int>(list.size()) || !list[static_cast<size_t>(buildIndex)].is_string()) {
        eng::Log::error("LoadScene: no scene at index " + std::to_string(buildIndex) + " of the scene list", object());
        return;
    }
    scene().request_scene(list[static_cast<size_t>(buildIndex)].get<std::string>());
}

void GameManager::Exit_Game() {
    // The exit event is sent here once analytics is in.
    eng::time().quit_requested = true;
}

ENG_REGISTER_COMPONENT(GameManager,
    t.static_field("AD_TOPBNR_TIME", &GameManager::AD_TOPBNR_TIME);
    t.static_field("AD_RESTINTER_TIME", &GameManager::AD_RESTINTER_TIME);
    t.op("LoadScene", &GameManager::LoadScene);
    t.op("Exit_Game", &GameManager::Exit_Game);
);
