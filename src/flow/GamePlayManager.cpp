#include "flow/GamePlayManager.h"

#include "driving/Car.h"
#include "driving/CoinStack.h"
#include "driving/Pickup.h"
#include "driving/TrafficSpawner.h"
#include "engine/audio_listener.h"
#include "engine/log.h"
#include "flow/GameManager.h"
#include "services/Util_AdMob.h"
#include "services/Util_GooglePlayServices.h"
#include "values/Util_GlobalValues.h"
#include "values/value_reads.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>

GamePlayManager* GamePlayManager::inst = nullptr;
bool GamePlayManager::isPlaying = false;

namespace {

using GV = Util_GlobalValues;

using values::read_float;
using values::read_int;
using values::read_text;

float now() { return eng::time().time; }

constexpr float kMenuDriftSpeed = 2; // world units per second while no run is in progress
constexpr float kTrafficGrace = 4;   // seconds of empty road at the start of a run
constexpr float kShowOverDelay = 4;  // seconds from the crash to the game-over screen
constexpr float kPausedTimeScale = 0.001f;
constexpr int32_t kRevivePriceCoins = 200;
constexpr int32_t kRevivePriceGems = 5;

} // namespace

void GamePlayManager::awake() {
    inst = this;
    // The controller, the traffic spawner and the application manager reach whichever manager is alive
    // through these hooks (driving does not see the flow).
    eng::Ref<GamePlayManager> self(this);
    TrafficSpawner::vehicleSource = [self](int id) {
        GamePlayManager* m = self.get();
        return m ? m->Get_Vehicle(id) : nullptr;
    };
    PlayerController::gameOverHandoff = [self] {
        if (GamePlayManager* m = self.get()) m->OnGameOver();
    };
    GameManager::onReviveReward = [self] {
        if (GamePlayManager* m = self.get()) {
            m->reviveCount += 1;
            m->Continue();
        }
    };
}

void GamePlayManager::on_destroy() {
    // As the application manager does: a pointer to a manager that is gone would only crash its user.
    if (inst == this) {
        inst = nullptr;
        TrafficSpawner::vehicleSource = nullptr;
    }
}

void GamePlayManager::start() {
    gm = GameManager::inst;
    if (priceTags.empty()) return; // a scene without a shop has no tags to show or hide
    std::string own = read_text(GameManager::GV_CAROWN);
    // A vehicle the ownership string has no character for is not owned.
    for (size_t i = 0; i < priceTags.size(); ++i) {
        if (!priceTags[i]) continue;
        priceTags[i]->set_active(i >= own.size() || own[i] == '0');
    }
}

void GamePlayManager::update() {
    float dt = eng::time().delta_time;
    if (isPlaying) {
        diffTimer += dt;
        if (diffTimer >= difficultyIncTimer) {
            diffTimer = 0;
            if (!spawners.empty() && spawners[0]) spawners[0]->More_Difficulty();
        }
    } else {
        if (follower) follower->object()->translate({0, kMenuDriftSpeed * dt, 0});
        if (vehiclesBuiltAhead > 0) {
            size_t each = static_cast<size_t>(std::min<int32_t>(vehiclesBuiltAhead, kMaxBuiltAhead));
            for (const eng::Template* v : vehicles) scene().build_ahead(v, each, 1);
        }
    }
    if (!isShowingBNR && now() > GameManager::AD_TOPBNR_TIME) {
        if (gm) gm->Show_AD_Banner();
        isShowingBNR = true;
    }
}

// ---------------------------------------------------------------- the shop

void GamePlayManager::OnSelectVehicle(int id) {
    if (id < 0 || id >= static_cast<int>(vehicles.size()) || !vehicles[static_cast<size_t>(id)]) {
        eng::Log::error("OnSelectVehicle: no vehicle " + std::to_string(id), object());
        return;
    }
    size_t i = static_cast<size_t>(id);
    std::string own = read_text(GameManager::GV_CAROWN);
    // No character for the vehicle means not owned: a short string must not hand out vehicles.
    if (i >= own.size() || own[i] == '0') {
        int32_t c = read_int(GameManager::GV_COIN);
        int32_t p = i < carPrice.size() ? std::max<int32_t>(0, carPrice[i]) : 0;
        if (c < p) return;
        // Both writes are saved and committed together, so that no restart can undo half a purchase.
        GV::Set_Value(GameManager::GV_COIN, GV::Int(c - p), true);
        if (i >= own.size()) own.resize(i + 1, '0');
        own[i] = '1';
        GV::Set_Value(GameManager::GV_CAROWN, GV::NewText(own), true);
        GV::Save_Finish();
        if (i < priceTags.size() && priceTags[i]) priceTags[i]->set_active(false);
        onPurchase();
    }
    const eng::Template* t = vehicles[i];
    if (gm) gm->SendEvent_SelectedCar(t->data->value("name", t->name));
    Put_On_Road(i);
    Show_Selected(i);
}

void GamePlayManager::OnLoanVehicle(int id) {
    if (id < 0 || id >= static_cast<int>(vehicles.size()) || !vehicles[static_cast<size_t>(id)]) {
        eng::Log::error("OnLoanVehicle: no vehicle " + std::to_string(id), object());
        return;
    }
    Put_On_Road(static_cast<size_t>(id));
}

void GamePlayManager::Put_On_Road(size_t i) {
    int id = static_cast<int>(i);
    eng::Object* v = Get_Vehicle(id);
    if (!v) return;
    roadVehicle = id;
    if (follower) v->set_position(follower->object()->position());
    // The effects holder moves before the old vehicle goes, or it would go with it.
    eng::Object* old = playerController ? playerController->object() : nullptr;
    if (old && old->child_count() > 1) {
        eng::Object* holder = old->child(1);
        holder->set_parent(v);
        holder->set_local_position({0, 0, 0});
    } else {
        eng::Log::error("OnSelectVehicle: the player vehicle has no effects holder to hand over", object());
    }
    if (old) scene().destroy(old);

    PlayerController* pc = v->add_component<PlayerController>();
    playerController = pc;
    if (follower) follower->target = v;
    Car* c = v->get_component<Car>();
    if (c) {
        c->topSpeed += 10;
        pc->car = c;
        c->Get_Ready();
    } else {
        eng::Log::error("OnSelectVehicle: vehicle " + std::to_string(id) + " has no Car", v);
    }
    v->set_active(false);
}

void GamePlayManager::Show_Selected(size_t id) {
    for (size_t k = 0; k < selectedFrames.size(); ++k)
        if (selectedFrames[k]) selectedFrames[k]->set_active(k == id);
}

eng::Object* GamePlayManager::Get_Vehicle(int id) {
    if (id < 0 || id >= static_cast<int>(vehicles.size()) || !vehicles[static_cast<size_t>(id)]) {
        eng::Log::error("Get_Vehicle: no vehicle template " + std::to_string(id), object());
        return nullptr;
    }
    return scene().instantiate(vehicles[static_cast<size_t>(id)], nullptr);
}

// ---------------------------------------------------------------- the run

void GamePlayManager::OnGamePlay() {
    if (beforeRun) beforeRun();
    PlayerController* pc = playerController.get();
    if (!pc || !follower) {
        eng::Log::error("OnGamePlay: no player vehicle or follower to start a run with", object());
        return;
    }
    eng::Vec3 start = follower->object()->position();
    Place_Themes(start.y);
    startingCoins = read_int(GameManager::GV_COIN);
    startingTime = now();
    isPlaying = true;
    follower->follow = true;
    pc->set_enabled(true);
    pc->Reset();
    if (Car* c = pc->car.get()) c->PaintJob(0);
    Place_Player(start);
    pc->Set_Lane(0);
    pc->object()->set_active(true);
    Clear_Difficulty();
    GV::Set_Value(GameManager::GV_GAMESTATE, GV::Text("IG"), false);
    invoke("Traffic_Start", kTrafficGrace);
    onRunStart();
    if (gm) {
        gm->Load_AD_Intertitial();
        gm->Load_AD_Revive();
    }
}

void GamePlayManager::Traffic_Start() { Set_Spawning(true); }

void GamePlayManager::UpdateThemePos(int id) {
    if (id < 0 || id >= static_cast<int>(themes.size()) || id >= static_cast<int>(themesOffset.size())) {
        eng::Log::error("UpdateThemePos: no theme " + std::to_string(id), object());
        return;
    }
    size_t i = static_cast<size_t>(id);
    if (themeLoops.size() < themes.size()) themeLoops.resize(themes.size(), 0);
    // Each call moves the theme one loop further than the last, so it keeps coming round.
    themeLoops[i] += 1;
    if (themes[i])
        themes[i]->set_position({0, themesOffset[i] + static_cast<float>(themeLoops[i]) * loopLength, 0});
}

void GamePlayManager::OnGamePause() {
    pauseTime = now();
    scene().auto_simulation = false;
    eng::time().time_scale = kPausedTimeScale;
    Set_Spawning(false);
    eng::AudioListener::volume = 0;
}

void GamePlayManager::OnGameResume() {
    eng::AudioListener::volume = 1;
    startingTime = startingTime + (now() - pauseTime);
    scene().auto_simulation = true;
    eng::time().time_scale = 1;
    Set_Spawning(true);
    GV::Set_Value(GameManager::GV_GAMESTATE, GV::Text("IG"), false);
}

void GamePlayManager::OnGameOver() {
    pauseTime = now();
    endingTime = now();
    isPlaying = false;
    Set_Spawning(false);
    onCrash();
    // The run's pickups were written as they came; committing here means a crash or a kill from now on
    // loses at most the run in progress.
    GV::Save_Finish();
    invoke("ShowOver", kShowOverDelay);
}

void GamePlayManager::ShowOver() {
    float s = read_float(GameManager::GV_SCORE);
    float b = read_float(GameManager::GV_BESTSCORE);
    // Written and committed at once: until the next commit, a written value lives only in memory.
    if (s > b) {
        GV::Set_Value(GameManager::GV_BESTSCORE, GV::Float(s), true);
        GV::Save_Finish();
    }
    Util_GooglePlayServices::Leaderboard_Submit(GameManager::LEADERBOARD_ID(), static_cast<int64_t>(std::trunc(s)));
    for (auto& r : reviveOptions)
        if (r) r->set_active(false);
    if (reviveCount == 0 && !Util_AdMob::Can_Show_RewardAd()) reviveCount = 1;
    if (reviveCount == 1) GV::Set_Value(GameManager::GV_REVCOIN, GV::Int(kRevivePriceCoins), false);
    else if (reviveCount == 2) GV::Set_Value(GameManager::GV_REVGEM, GV::Int(kRevivePriceGems), false);
    if (reviveCount >= 0 && reviveCount < static_cast<int32_t>(reviveOptions.size()) &&
        reviveOptions[static_cast<size_t>(reviveCount)])
        reviveOptions[static_cast<size_t>(reviveCount)]->set_active(true);
    GV::Set_Value(GameManager::GV_GAMESTATE, GV::Text("GG"), false);
    onShowOver();
}

void GamePlayManager::Revive() {
    std::string offer;
    if (reviveCount >= 0 && reviveCount < static_cast<int32_t>(reviveOptions.size()) &&
        reviveOptions[static_cast<size_t>(reviveCount)])
        offer = reviveOptions[static_cast<size_t>(reviveCount)]->name();
    if (gm) gm->SendEvent_Revive(offer);
    if (reviveCount == 0) {
        if (gm) gm->Show_AD_Reward();
        return;
    }
    // Coins at level 1, gems at level 2; the new balance is written and committed at once, or a kill
    // before the next commit would refund the payment.
    const char* key = reviveCount == 1 ? GameManager::GV_COIN : reviveCount == 2 ? GameManager::GV_GEM : nullptr;
    const char* price = reviveCount == 1 ? GameManager::GV_REVCOIN : GameManager::GV_REVGEM;
    if (!key) return;
    int32_t have = read_int(key);
    int32_t cost = read_int(price);
    if (have < cost) return;
    GV::Set_Value(key, GV::Int(have - cost), true);
    GV::Save_Finish();
    Continue();
}

void GamePlayManager::Continue() {
    // A revive reward can raise the level past the last offer; the last offer is as far as it goes.
    int32_t top = std::max<int32_t>(0, static_cast<int32_t>(reviveOptions.size()) - 1);
    reviveCount = std::clamp(reviveCount, 0, top);
    Clear_Traffic();
    onRevive();
    OnGamePlay();
}

void GamePlayManager::Restart() {
    Run_Report();
    // The old run's traffic goes too: left ahead of the origin it would drive off where no later run
    // reaches it, and pile up for good; and a car stopped by the crash would stand in the next run's way.
    Clear_Traffic();
    Clear_Pickups();
    reviveCount = 0;
    Clear_Difficulty();
    if (follower) follower->object()->set_position({0, 0, 0});
    Show_Interstitial_If_Due();
    if (firstTheme) firstTheme->set_active(true);
    OnGamePlay();
}

void GamePlayManager::OnQuit() {
    Run_Report();
    Clear_Traffic(); // as for a restart
    Clear_Pickups();
    reviveCount = 0;
    Clear_Difficulty();
    Set_Spawning(false);
    if (follower) follower->object()->set_position({0, 0, 0});
    Show_Interstitial_If_Due();
    if (firstTheme) firstTheme->set_active(true);
    Place_Themes(0);
    isPlaying = false;
    if (follower) follower->follow = false;
    if (PlayerController* pc = playerController.get()) {
        pc->set_enabled(false);
        pc->Reset();
        if (Car* c = pc->car.get()) c->PaintJob(0);
        Place_Player(follower ? follower->object()->position() : eng::Vec3{});
        pc->object()->set_active(false);
    }
    GV::Set_Value(GameManager::GV_GAMESTATE, GV::Text("MM"), false);
}

// ---------------------------------------------------------------- music

void GamePlayManager::BG_BlendTime(float blendTo) { start_routine(Start_Blending(blendTo)); }

eng::Routine GamePlayManager::Start_Blending(float blendTo) {
    eng::AudioSequenceRef q = bgBlender ? bgBlender->at(0) : eng::AudioSequenceRef{};
    if (!q) {
        eng::Log::error("BG_BlendTime: the background blender has no sequence to blend", object());
        co_return;
    }
    float t = q.time_position();
    while (t < blendTo) {
        t = eng::move_towards(t, blendTo, eng::time().delta_time * blendSpeed);
        q.set_time_position(t);
        co_await eng::wait_frame();
    }
    q.set_time_position(blendTo);
    co_await eng::wait_frame();
}

// ---------------------------------------------------------------- forwarders

void GamePlayManager::X_Set_Throttle(float value) {
    if (playerController) playerController->Set_Throttle(value);
}
void GamePlayManager::X_Set_Breaks(float value) {
    if (playerController) playerController->Set_Breaks(value);
}
void GamePlayManager::X_Set_Steer(float value) {
    if (playerController) playerController->Set_Steer(value);
}
void GamePlayManager::X_Set_Boost(float value) {
    if (playerController) playerController->Set_Boost(value);
}
void GamePlayManager::X_Switch_Lane(int value) {
    if (playerController) playerController->Switch_Lane(value);
}
void GamePlayManager::X_Set_Lane(int value) {
    if (playerController) playerController->Set_Lane(value);
}
void GamePlayManager::X_OnSwipe(eng::Vec2 dir, float dist) {
    if (playerController) playerController->OnSwipe(dir, dist);
}

// ---------------------------------------------------------------- helpers

void GamePlayManager::Place_Themes(float runStart) {
    size_t n = std::min(themes.size(), themesOffset.size());
    if (themes.size() != themesOffset.size())
        eng::Log::error("GamePlayManager: " + std::to_string(themes.size()) + " themes but " +
                            std::to_string(themesOffset.size()) + " offsets",
                        object());
    themeLoops.assign(themes.size(), 0);
    if (n == 0) return;
    // The themes lie end to end over one loop; each one reaches to the next offset (the last one round
    // to the first). A run that starts further up the road (a revive) takes every theme on by the loops
    // it needs to end ahead of the start, so the road ahead has its themes; from the origin that is none.
    float first = *std::min_element(themesOffset.begin(), themesOffset.begin() + static_cast<long>(n));
    for (size_t i = 0; i < n; ++i) {
        float end = first + loopLength;
        for (size_t j = 0; j < n; ++j)
            if (themesOffset[j] > themesOffset[i]) end = std::min(end, themesOffset[j]);
        int32_t k = 0;
        if (loopLength > 0 && end <= runStart) k = static_cast<int32_t>(std::floor((runStart - end) / loopLength)) + 1;
        themeLoops[i] = k;
        if (themes[i]) themes[i]->set_position({0, themesOffset[i] + static_cast<float>(k) * loopLength, 0});
    }
}

void GamePlayManager::Place_Player(eng::Vec3 at) {
    eng::Object* o = playerController->object();
    o->set_position(at);
    // The controller's reset has asked the body to move for the next physics step; that move must land
    // here too, or it would take the car back to where it was.
    if (Car* c = playerController->car.get())
        if (eng::Rigidbody2D* rb = c->rb.get()) rb->move_position({at.x, at.y});
}

namespace {
// One walk for both: the pickups on the road (active ones) and the coin stacks that lay them out.
void collect_road_items(eng::Object* o, std::vector<eng::Ref<Pickup>>& pickups, std::vector<eng::Ref<eng::Object>>& stacks) {
    if (o->get_component<CoinStack>()) stacks.emplace_back(o);
    if (auto* p = o->get_component<Pickup>(); p && o->active_in_hierarchy()) pickups.emplace_back(p);
    for (int i = 0; i < o->child_count(); ++i) collect_road_items(o->child(i), pickups, stacks);
}
} // namespace

// Coins and gems a finished run left ahead of the origin would stay there until some later run drove that
// far, so every restart would keep a column or two out of their pools for good: they go back now.
void GamePlayManager::Clear_Pickups() {
    std::vector<eng::Ref<Pickup>> pickups;
    std::vector<eng::Ref<eng::Object>> stacks;
    for (auto& r : scene().roots()) collect_road_items(r.get(), pickups, stacks);
    for (auto& p : pickups)
        if (Pickup* pk = p.get()) pk->JobDone();
    // The emptied coin stacks go too (they are copies, never reused); one that still holds an item of a
    // pool stays, so that nothing pooled is destroyed with it.
    for (auto& r : stacks)
        if (eng::Object* st = r.get()) {
            bool holds = false;
            for (int i = 0; i < st->child_count(); ++i)
                if (st->child(i)->get_component<Pickup>()) holds = true;
            if (!holds) scene().destroy(st);
        }
}

void GamePlayManager::Clear_Traffic() {
    if (!trafficContainer) return;
    // Destruction waits for the end of the frame, and a revive pressed between frames meets the next
    // physics step first: switched off now, the cars are out of the world (bodies and all) before it,
    // so the revived car, placed where it crashed, cannot hit the car it hit before.
    for (int i = trafficContainer->child_count() - 1; i >= 0; --i) {
        eng::Object* car = trafficContainer->child(i);
        car->set_active(false);
        scene().destroy(car);
    }
}

void GamePlayManager::Set_Spawning(bool on) {
    for (auto& s : spawners)
        if (s) s->canSpawn = on;
}

void GamePlayManager::Clear_Difficulty() {
    for (auto& s : spawners)
        if (s) s->Difficulty_Adder_Mul(0);
}

void GamePlayManager::Run_Report() {
    endingCoins = read_int(GameManager::GV_COIN);
    float distance = playerController ? playerController->object()->position().y : 0.0f;
    if (gm) gm->SendEvent_Restart(endingTime - startingTime, distance, endingCoins - startingCoins);
}

void GamePlayManager::Show_Interstitial_If_Due() {
    if (now() > GameManager::AD_RESTINTER_TIME && gm) gm->Show_AD_Intertitial();
}

// Scene data (defaults in brackets): follower (Util_TargetFollower), playerController (the placeholder
// player the scene starts with), trafficContainer, firstTheme, themes + themesOffset (same length),
// loopLength [2593], carPrice + priceTags + selectedFrames (one per vehicle id), reviveOptions (video, coins, gems),
// vehicles ("#Vehicle00".. by vehicle id), spawners (the first gets the difficulty steps),
// difficultyIncTimer [5], bgBlender (an AudioBlender with at least one sequence), blendSpeed [1].
ENG_REGISTER_COMPONENT(GamePlayManager,
    t.field("follower", &GamePlayManager::follower);
    t.field("playerController", &GamePlayManager::playerController);
    t.field("trafficContainer", &GamePlayManager::trafficContainer);
    t.field("firstTheme", &GamePlayManager::firstTheme);
    t.field("themes", &GamePlayManager::themes);
    t.field("themesOffset", &GamePlayManager::themesOffset);
    t.field("loopLength", &GamePlayManager::loopLength);
    t.field("carPrice", &GamePlayManager::carPrice);
    t.field("priceTags", &GamePlayManager::priceTags);
    t.field("selectedFrames", &GamePlayManager::selectedFrames);
    t.field("roadVehicle", &GamePlayManager::roadVehicle);
    t.static_field("isPlaying", &GamePlayManager::isPlaying);
    t.field("startingCoins", &GamePlayManager::startingCoins);
    t.field("endingCoins", &GamePlayManager::endingCoins);
    t.field("startingTime", &GamePlayManager::startingTime);
    t.field("pauseTime", &GamePlayManager::pauseTime);
    t.field("endingTime", &GamePlayManager::endingTime);
    t.field("reviveOptions", &GamePlayManager::reviveOptions);
    t.field("reviveCount", &GamePlayManager::reviveCount);
    t.field("vehicles", &GamePlayManager::vehicles);
    t.field("spawners", &GamePlayManager::spawners);
    t.field("vehiclesBuiltAhead", &GamePlayManager::vehiclesBuiltAhead);
    t.field("difficultyIncTimer", &GamePlayManager::difficultyIncTimer);
    t.field("diffTimer", &GamePlayManager::diffTimer);
    t.field("isShowingBNR", &GamePlayManager::isShowingBNR);
    t.field("bgBlender", &GamePlayManager::bgBlender);
    t.field("blendSpeed", &GamePlayManager::blendSpeed);
    t.field("themeLoops", &GamePlayManager::themeLoops);
    t.op("OnSelectVehicle", &GamePlayManager::OnSelectVehicle);
    t.op("OnLoanVehicle", &GamePlayManager::OnLoanVehicle);
    t.op("OnGamePlay", &GamePlayManager::OnGamePlay);
    t.op("Traffic_Start", &GamePlayManager::Traffic_Start);
    t.op("UpdateThemePos", &GamePlayManager::UpdateThemePos);
    t.op("OnGamePause", &GamePlayManager::OnGamePause);
    t.op("OnGameResume", &GamePlayManager::OnGameResume);
    t.op("OnGameOver", &GamePlayManager::OnGameOver);
    t.op("ShowOver", &GamePlayManager::ShowOver);
    t.op("Revive", &GamePlayManager::Revive);
    t.op("Continue", &GamePlayManager::Continue);
    t.op("Restart", &GamePlayManager::Restart);
    t.op("OnQuit", &GamePlayManager::OnQuit);
    t.op("BG_BlendTime", &GamePlayManager::BG_BlendTime);
    t.op("X_Set_Throttle", &GamePlayManager::X_Set_Throttle);
    t.op("X_Set_Breaks", &GamePlayManager::X_Set_Breaks);
    t.op("X_Set_Steer", &GamePlayManager::X_Set_Steer);
    t.op("X_Set_Boost", &GamePlayManager::X_Set_Boost);
    t.op("X_Switch_Lane", &GamePlayManager::X_Switch_Lane);
    t.op("X_Set_Lane", &GamePlayManager::X_Set_Lane);
    // A scene event carries one argument: the swipe vector, whose length stands for the distance.
    t.op_fn<eng::Vec2>("X_OnSwipe", [](GamePlayManager& m, eng::Vec2 dir) { m.X_OnSwipe(dir, dir.length()); });
);
