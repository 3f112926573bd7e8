// The process-wide state that game code keeps in statics: the value store, the service wrappers, the
// managers' and the touch input's published instances, hand-over hooks, the global audio switches
// and the frame counter. Every fixture that runs game code starts and ends with a fresh process's.
#pragma once

#include "driving/PlayerController.h"
#include "engine/audio_listener.h"
#include "flow/GameManager.h"
#include "flow/GamePlayManager.h"
#include "input/Util_TouchInput.h"
#include "scene_utils/Util_FPS.h"
#include "services/Util_AdMob.h"
#include "services/Util_FirebaseAnalytics.h"
#include "services/Util_GooglePlayServices.h"
#include "values/Util_GlobalValues.h"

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
    PlayerController::gameOverHandoff = nullptr;
    Util_TouchInput::instance = nullptr;
    Util_FPS::curFPS = 0;
    eng::AudioListener::volume = 1;
    eng::AudioListener::pause = false;
}
