// The process-wide state that game code keeps in statics: the value store, the service wrappers, the
// managers' and the touch input's published instances, hand-over hooks, the global audio switches
// and the frame counter. Every fixture that runs game code starts and ends with a fresh process's.
#pragma once

#include "app/replay_view.h"
#include "driving/Pickup.h"
#include "driving/PlayerController.h"
#include "driving/TrafficSpawner.h"
#include "engine/audio_listener.h"
#include "engine/draw_list.h"
#include "engine/log.h"
#include "engine/scene.h"
#include "flow/Achievements.h"
#include "flow/Cosmetics.h"
#include "flow/DailyReward.h"
#include "flow/DailyRoad.h"
#include "flow/GameManager.h"
#include "flow/FeelFx.h"
#include "flow/GamePlayManager.h"
#include "flow/HowToPlay.h"
#include "flow/Missions.h"
#include "flow/NearMiss.h"
#include "flow/RunTally.h"
#include "flow/Shop.h"
#include "flow/Toast.h"
#include "input/Util_TouchInput.h"
#include "scene_utils/Util_FPS.h"
#include "scene_utils/Util_FxPulse.h"
#include "services/Util_AdMob.h"
#include "services/Util_FirebaseAnalytics.h"
#include "services/Util_GooglePlayServices.h"
#include "services/sdk_answers.h"
#include "values/Util_GlobalValues.h"

#include <gtest/gtest.h>

inline void reset_process_state() {
    Util_GlobalValues::Reset_For_Tests();
    Util_AdMob::Reset_For_Tests();
    Util_FirebaseAnalytics::Reset_For_Tests();
    Util_GooglePlayServices::Reset_For_Tests();
    GameManager::inst = nullptr;
    GameManager::onReviveReward = nullptr;
    GameManager::AD_TOPBNR_TIME = 120;
    GameManager::AD_RESTINTER_TIME = 300;
    GamePlayManager::inst = nullptr;
    GamePlayManager::isPlaying = false;
    GamePlayManager::beforeRun = nullptr;
    DailyRoad::inst = nullptr;
    DailyRoad::onDailyDone = nullptr;
    DailyReward::inst = nullptr;
    HowToPlay::inst = nullptr;
    HowToPlay::onFirstStart = false;
    PlayerController::gameOverHandoff = nullptr;
    PlayerController::crashReport = nullptr;
    TrafficSpawner::vehicleSource = nullptr;
    GamePlayManager::onRunStart.clear();
    GamePlayManager::onCrash.clear();
    GamePlayManager::onShowOver.clear();
    GamePlayManager::onPurchase.clear();
    GamePlayManager::onRevive.clear();
    NearMiss::inst = nullptr;
    NearMiss::total = 0;
    NearMiss::onNearMiss.clear();
    Missions::inst = nullptr;
    Missions::sessionDone = 0;
    Achievements::inst = nullptr;
    RunTally::inst = nullptr;
    Toast::inst = nullptr;
    Util_TouchInput::instance = nullptr;
    Util_FPS::curFPS = 0;
    eng::AudioListener::volume = 1;
    eng::AudioListener::pause = false;
    services::set_sdk_answer_tape(nullptr);
    services::set_sdk_answer_source(nullptr);
    ReplayView::keepFrames = false;
    eng::DrawList::options() = {};
    eng::DrawList::decorator() = nullptr;
    FeelFx::inst = nullptr;
    Cosmetics::inst = nullptr;
    Shop::inst = nullptr;
    Pickup::collected = nullptr;
    Util_FxPulse::reducedMotion = false;
}

// A fixture with a scene of its own made current, the console quiet and the log empty, between two
// resets of the process-wide state.
class SceneTest : public ::testing::Test {
protected:
    void SetUp() override {
        reset_process_state();
        scene.make_current();
        eng::Log::set_console(false);
        eng::Log::clear();
    }
    void TearDown() override { reset_process_state(); }

    eng::Scene scene;
};
