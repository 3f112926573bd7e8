#include "flow/GameManager.h"

#include "driving/PlayerController.h"
#include "engine/log.h"
#include "engine/prefs.h"
#include "engine/scene.h"
#include "engine/settings.h"
#include "services/Util_AdMob.h"
#include "services/Util_FirebaseAnalytics.h"
#include "values/Util_GlobalValues.h"

#include <cmath>

GameManager* GameManager::inst = nullptr;
float GameManager::AD_TOPBNR_TIME = 120;
float GameManager::AD_RESTINTER_TIME = 300;

namespace {
// The deployment identifiers the game reads, with their latest texts.
struct DeploymentText {
    const char* key;
    std::string dotted;
    std::string latest;
    const std::string& read() {
        const std::string* now = eng::Settings::text_at(dotted);
        if (!now) latest.clear();
        else if (*now != latest) latest = *now;
        return latest;
    }
};

enum class Deployment { AppId, Banner, Interstitial, Reward, Revive, TestDevice, Leaderboard, Count };

const std::string& setting(Deployment which) {
    // Read on every use, so that a settings file loaded after the first use still counts. Some are read
    // in the middle of a run (the banner's unit, two minutes in): the kept text is written only when the
    // settings' text differs, and the first read of any reads them all, so such a read allocates nothing.
    static DeploymentText slots[static_cast<size_t>(Deployment::Count)] = {
        {"ADMOB_APPID", {}, {}}, {"ADMOB_BANER", {}, {}},    {"ADMOB_INTER", {}, {}},   {"ADMOB_REWRD", {}, {}},
        {"ADMOB_REVIV", {}, {}}, {"TEST_DEVICE_ID", {}, {}}, {"LEADERBOARD_ID", {}, {}}};
    static bool made = [] {
        for (auto& s : slots) {
            s.dotted = std::string("deployment.") + s.key;
            s.read();
        }
        return true;
    }();
    (void)made;
    return slots[static_cast<size_t>(which)].read();
}
} // namespace

// The held banner in state dumps. It is made while the game runs, so scene data can only leave it empty.
template <>
struct eng::Codec<std::shared_ptr<sdk::ads::BannerView>> {
    static constexpr const char* kind = "banner";
    static void read(const json& j, std::shared_ptr<sdk::ads::BannerView>& v, LoadContext& c) {
        if (!j.is_null()) c.expected("null (banners are requested while the game runs)", j);
        v.reset();
    }
    static void write(const std::shared_ptr<sdk::ads::BannerView>& v, const SaveContext&, json& out) {
        if (!v) {
            out = nullptr;
            return;
        }
        sdk::ads::AdSender who = v->sender();
        out = json{{"unit", who.unit_id},
                    {"serial", who.serial},
                    {"loaded", v->is_loaded()},
                    {"destroyed", v->is_destroyed()}};
    }
};

const std::string& GameManager::ADMOB_APPID() { return setting(Deployment::AppId); }
const std::string& GameManager::ADMOB_BANER() { return setting(Deployment::Banner); }
const std::string& GameManager::ADMOB_INTER() { return setting(Deployment::Interstitial); }
const std::string& GameManager::ADMOB_REWRD() { return setting(Deployment::Reward); }
const std::string& GameManager::ADMOB_REVIV() { return setting(Deployment::Revive); }
const std::string& GameManager::TEST_DEVICE_ID() { return setting(Deployment::TestDevice); }
const std::string& GameManager::LEADERBOARD_ID() { return setting(Deployment::Leaderboard); }

void GameManager::awake() {
    eng::time().target_frame_rate = 60;
    inst = this;
    // The player's controller reports its crash through this (driving does not see the flow).
    eng::Ref<GameManager> self(this);
    PlayerController::crashReport = [self](const std::string& collInfo, float distance, float speed, int32_t lane) {
        if (GameManager* m = self.get()) m->SendEvent_Explode(collInfo, distance, speed, lane);
    };
    mainThread_ = std::make_shared<MainThreadDoor>(&scene().main_queue());
    Util_AdMob::Initialize(ADMOB_APPID());
    Util_AdMob::EnableTestMode(TEST_DEVICE_ID());
    Util_FirebaseAnalytics::Initialize();
    Register_Catalogue();
}

namespace {

constexpr const char* kDefaultCarOwn = "0000000010000000";

// What a saved value of the catalogue may be. Empty when it is sound, else why not. A value that passes
// here can be played with: no negative balance, no score that is not a number, no ownership string
// that leaves a vehicle without a character or drops the vehicle every player starts with.
std::string saved_value_problem(const char* key, const eng::PrefEntry& e) {
    using K = eng::PrefEntry::Kind;
    std::string k = key;
    if (k == GameManager::GV_COIN || k == GameManager::GV_GEM) {
        if (e.kind == K::Int && e.i < 0) return "a negative balance";
    } else if (k == GameManager::GV_BESTSCORE) {
        if (e.kind == K::Float && !(std::isfinite(e.f) && e.f >= 0)) return "not a score";
    } else if (k == GameManager::GV_CAROWN) {
        if (e.kind != K::String) return {};
        const std::string def = kDefaultCarOwn;
        // Any character but "0" means owned, whatever wrote it; only a length that matches no vehicle list
        // is refused. A starting vehicle marked "0" is repaired (repaired_car_own), not refused.
        if (e.s.size() != def.size()) return "one character per vehicle expected, " + std::to_string(def.size()) + " of them";
    } else if (k == GameManager::GV_CNTRLS) {
        if (e.kind != K::String) return {};
        if (e.s.empty() || e.s.size() > 16) return "not a control scheme code";
        for (char c : e.s)
            if (c < '!' || c > '~') return "not a control scheme code";
    }
    return {};
}

// The ownership string with what cannot be played mended: the vehicle every player starts with is
// owned whatever the file says. Every other character is kept as it is. Empty when nothing needs it.
std::string repaired_car_own(const std::string& own) {
    const std::string def = kDefaultCarOwn;
    std::string fixed = own;
    for (size_t i = 0; i < fixed.size() && i < def.size(); ++i)
        if (def[i] != '0' && fixed[i] == '0') fixed[i] = '1';
    return fixed == own ? std::string() : fixed;
}

void check_saved(const char* key) {
    eng::PrefStore* store = Util_GlobalValues::Store();
    if (!store) return;
    const eng::PrefEntry* e = store->entry(key);
    if (!e) return;
    if (std::string problem = saved_value_problem(key, *e); !problem.empty()) {
        store->reject(key, problem);
        return;
    }
    if (std::string(key) == GameManager::GV_CAROWN && e->kind == eng::PrefEntry::Kind::String) {
        if (std::string fixed = repaired_car_own(e->s); !fixed.empty()) {
            eng::Log::warning(std::string(key) + " : Stored value repaired (the starting vehicle is always owned), " +
                              e->s + " read as " + fixed + "; the vehicles bought are kept.");
            store->set_string(key, fixed);
        }
    }
}

} // namespace

void GameManager::Register_Catalogue() {
    using GV = Util_GlobalValues;
    using T = GV::ValueType;
    // A later scene's manager (LoadScene) meets the catalogue already registered. The player's data
    // stays as it is in memory: registering again would put the defaults back (Coin 500, the bought
    // vehicles gone) and the next saving write would commit them. The per-run values start over.
    auto add = [](const char* key, GValue def, T type, bool load) {
        if (GV::gValues.count(key)) {
            if (!load && !GV::Same(GV::gValues[key].value, def)) GV::Set_Value(key, def, false);
            return;
        }
        if (load) check_saved(key);
        GV::Add_Value(key, def, type, load);
    };
    add(GV_PLAYSERV, GV::Text("DC"), T::String, false);
    add(GV_CNTRLS, GV::Text("S"), T::String, true);
    add(GV_GAMESTATE, GV::Text("MM"), T::String, false);
    add(GV_BESTSCORE, GV::Float(0), T::Float, true);
    add(GV_SCORE, GV::Float(0), T::Float, false);
    add(GV_COIN, GV::Int(500), T::Int, true);
    add(GV_GEM, GV::Int(10), T::Int, true);
    add(GV_REVCOIN, GV::Int(200), T::Int, false);
    add(GV_REVGEM, GV::Int(5), T::Int, false);
    add(GV_CAROWN, GV::Text(kDefaultCarOwn), T::String, true);
}

void GameManager::on_destroy() {
    // Callbacks still held by the SDKs must not reach a scene that is going away.
    if (mainThread_) mainThread_->close();
    // The one instance stays published for as long as it exists; a pointer to a destroyed manager
    // would only crash whoever follows it.
    if (inst == this) {
        inst = nullptr;
        PlayerController::crashReport = nullptr;
    }
}

void GameManager::on_application_pause(bool) { Util_GlobalValues::Save_Finish(); }
void GameManager::on_application_focus(bool) { Util_GlobalValues::Save_Finish(); }
void GameManager::on_application_quit() { Util_GlobalValues::Save_Finish(); }

void GameManager::LoadScene(int buildIndex) {
    const auto& list = eng::Settings::root().value("scenes", nlohmann::json::array());
    if (buildIndex < 0 || buildIndex >= static_cast<int>(list.size()) || !list[static_cast<size_t>(buildIndex)].is_string()) {
        eng::Log::error("LoadScene: no scene at index " + std::to_string(buildIndex) + " of the scene list", object());
        return;
    }
    scene().request_scene(list[static_cast<size_t>(buildIndex)].get<std::string>());
}

void GameManager::Exit_Game() {
    SendEvent_Exit("Btn_Quit", eng::time().time);
    eng::time().quit_requested = true;
}

// Every operation that scene data can bind to a control, by name. The ones with more than one
// argument (the exit, crash, depletion and run reports, the reward handler) are called from code only.
ENG_REGISTER_COMPONENT(GameManager,
    t.static_field("AD_TOPBNR_TIME", &GameManager::AD_TOPBNR_TIME);
    t.static_field("AD_RESTINTER_TIME", &GameManager::AD_RESTINTER_TIME);
    t.field("topBnr", &GameManager::topBnr);
    t.op("LoadScene", &GameManager::LoadScene);
    t.op("Exit_Game", &GameManager::Exit_Game);
    t.op("Show_AD_Banner", &GameManager::Show_AD_Banner);
    t.op("Close_AD_Banner", &GameManager::Close_AD_Banner);
    t.op("Load_AD_Intertitial", &GameManager::Load_AD_Intertitial);
    t.op("Show_AD_Intertitial", &GameManager::Show_AD_Intertitial);
    t.op("Load_AD_Reward", &GameManager::Load_AD_Reward);
    t.op("Load_AD_Revive", &GameManager::Load_AD_Revive);
    t.op("Show_AD_Reward", &GameManager::Show_AD_Reward);
    t.op("Show_LeaderBoardUI", &GameManager::Show_LeaderBoardUI);
    t.op("Show_AchievementUI", &GameManager::Show_AchievementUI);
    t.op("SendEvent_LeaderBoard", &GameManager::SendEvent_LeaderBoard);
    t.op("SendEvent_SelectedCar", &GameManager::SendEvent_SelectedCar);
    t.op("SendEvent_Music", &GameManager::SendEvent_Music);
    t.op("SendEvent_Controls", &GameManager::SendEvent_Controls);
    t.op("SendEvent_AboutGame", &GameManager::SendEvent_AboutGame);
    t.op("SendEvent_Pickup", &GameManager::SendEvent_Pickup);
    t.op("SendEvent_Revive", &GameManager::SendEvent_Revive);
    t.op("Send_TestEvent", &GameManager::Send_TestEvent);
);
