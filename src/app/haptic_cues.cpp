/*
 * Turns changes in the game's state into vibrations: update compares the balances, the crash flag
 * and the near-miss total with those kept from the previous call, and pulse passes what it finds
 * to the sink.
 */
#include "app/haptic_cues.h"

#include "driving/PlayerController.h"
#include "flow/GamePlayManager.h"
#include "flow/NearMiss.h"
#include "scene_utils/Util_PlayerOptions.h"

#include <algorithm>

namespace swerve {

void HapticCues::pulse(float strength, int ms) {
    const Util_PlayerOptions* o = Util_PlayerOptions::current;
    if (!sink || (o && !o->haptics)) return;
    sink(std::clamp(strength, 0.0f, 1.0f), std::clamp(ms, 1, 1000));
    ++pulses_;
}

void HapticCues::update(eng::Scene&) {
    const int32_t* c = coin_read_.as_int();
    const int32_t* g = gem_read_.as_int();
    // -1 marks a balance that cannot be read; the first reading after it only sets the baseline.
    int coins = c ? *c : -1, gems = g ? *g : -1;
    bool in_run = GamePlayManager::isPlaying;
    // Only gains during a run are pickups: purchases and revives change the balance too.
    bool taken = in_run && ((coins_ >= 0 && coins > coins_) || (gems_ >= 0 && gems > gems_));
    // Kept outside runs too, so a purchase between runs is not taken for a pickup when the next
    // run starts.
    coins_ = coins;
    gems_ = gems;

    PlayerController* pc = GamePlayManager::inst ? GamePlayManager::inst->playerController.get() : nullptr;
    bool crashed = pc && pc->isDirty;
    if (crashed && !crashed_) pulse(crashStrength, crashMs);
    crashed_ = crashed;

    bool passed = in_run && NearMiss::total != near_misses_;
    near_misses_ = NearMiss::total;
    if (!crashed && (taken || passed)) pulse(lightStrength, lightMs);
}

} // namespace swerve
