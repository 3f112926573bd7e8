#include "app/sound_cues.h"

#include "driving/PlayerController.h"
#include "engine/audio_source.h"
#include "engine/scene.h"
#include "engine/ui_system.h"
#include "flow/GamePlayManager.h"
#include "flow/NearMiss.h"
#include "values/Util_GlobalValues.h"

namespace swerve {
namespace {

enum Cue { kCoin, kGem, kWhoosh, kBoost, kClick, kNearMiss, kCount };
constexpr const char* kClips[kCount] = {"coin", "gem", "whoosh", "boost", "ui_click", "near_miss"};
constexpr float kVolumes[kCount] = {0.55f, 0.7f, 0.35f, 0.5f, 0.45f, 0.6f};

int read_int(values::KeptRead& key) {
    const int32_t* v = key.as_int();
    return v ? *v : -1;
}

} // namespace

eng::AudioSource* SoundCues::source(eng::Scene& scene, int which) {
    if (scene_ != &scene || !holder_) {
        // A new scene (or the first frame): the cues' sources go on an object of their own.
        eng::Object* o = scene.create_object("SoundCues");
        for (int i = 0; i < kCount; ++i) {
            auto* a = o->add_component<eng::AudioSource>();
            a->set_clip(kClips[i]);
            a->set_volume(kVolumes[i]);
        }
        holder_ = eng::Ref<eng::Object>(o);
        scene_ = &scene;
    }
    int i = 0;
    for (auto& c : holder_->components())
        if (auto* a = dynamic_cast<eng::AudioSource*>(c.get()); a && i++ == which) return a;
    return nullptr;
}

void SoundCues::update(eng::Scene& scene, bool sound) {
    auto play = [&](int cue) {
        if (!sound) return;
        if (auto* a = source(scene, cue)) a->play();
    };
    int coins = read_int(coin_read_), gems = read_int(gem_read_);
    bool in_run = GamePlayManager::isPlaying;
    // Only gains during a run are pickups: purchases and revives change the balance too.
    bool coin = in_run && coins_ >= 0 && coins > coins_, gem = in_run && gems_ >= 0 && gems > gems_;
    // A near miss pays coins too: its own sound says so, in place of the pickup's.
    bool near = NearMiss::total != near_misses_;
    near_misses_ = NearMiss::total;
    if (near && in_run) play(kNearMiss);
    else if (coin) play(kCoin);
    if (gem) play(kGem);
    coins_ = coins;
    gems_ = gems;

    PlayerController* pc = GamePlayManager::inst ? GamePlayManager::inst->playerController.get() : nullptr;
    // The glint over the car: the effects holder's sparkle, switched on afresh for each pickup.
    if ((coin || gem) && pc && pc->object()->child_count() > 1)
        if (eng::Object* sparkle = pc->object()->child(1)->find_child("Sparkle")) {
            sparkle->set_active(false);
            sparkle->set_active(true);
        }
    if (pc && in_run) {
        if (lane_known_ && pc->targetLane != lane_target_) play(kWhoosh);
        bool boost = pc->bst > 0;
        if (boost && !boosting_) play(kBoost);
        boosting_ = boost;
        lane_target_ = pc->targetLane;
        lane_known_ = true;
    } else {
        lane_known_ = false;
        boosting_ = false;
    }

    if (auto* ui = scene.system<eng::UISystem>()) {
        // A UI system that is new to us was made at most this frame (a headless script makes it with
        // its first click), so its count started at none.
        if (ui != ui_) {
            ui_ = ui;
            presses_ = 0;
        }
        long n = ui->click_count();
        if (n > presses_) play(kClick);
        presses_ = n;
    }
}

} // namespace swerve
