#include "app/sound_cues.h"

#include "driving/PlayerController.h"
#include "engine/audio_source.h"
#include "engine/scene.h"
#include "engine/ui_system.h"
#include "engine/audio_listener.h"
#include "flow/FeelFx.h"
#include "flow/GamePlayManager.h"
#include "flow/NearMiss.h"
#include "scene_utils/Util_PlayerOptions.h"
#include "values/Util_GlobalValues.h"

namespace swerve {
namespace {

enum Cue { kCoin, kGem, kWhoosh, kBoost, kClick, kRoar, kNearMiss, kCount };
constexpr const char* kClips[kCount] = {"coin", "gem", "whoosh", "boost", "ui_click", "boost_roar", "near_miss"};
constexpr float kVolumes[kCount] = {0.55f, 0.7f, 0.35f, 0.5f, 0.45f, 0.0f, 0.6f};
// The boost's roar at full pull-back, over the engine; it follows the view's easing in and out.
constexpr float kRoarVolume = 0.45f;
// How far the music goes down under the pause and under the game-over screen.
constexpr float kDuckPaused = 0.3f;
constexpr float kDuckOver = 0.5f;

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
            if (i == kRoar) a->set_loop(true);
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
    // The cues sound where they happen across the road: the holder sits at that lane when one starts.
    auto place = [&](float x) {
        if (sound && holder_) {
            eng::Vec3 p = holder_->position();
            if (p.x != x) holder_->set_position({x, p.y, p.z});
        }
    };
    if (const Util_PlayerOptions* o = Util_PlayerOptions::current) {
        music_ = static_cast<float>(o->musicVolume) / 10;
        effects_ = static_cast<float>(o->effectsVolume) / 10;
    }
    const std::string* state = state_read_.as_text();
    // The pause mutes the effects (the global volume) and ducks the music; the game-over screen ducks it.
    duck_ = eng::AudioListener::volume <= 0 ? kDuckPaused : (state && *state == "GG" ? kDuckOver : 1.0f);
    int coins = read_int(coin_read_), gems = read_int(gem_read_);
    bool in_run = GamePlayManager::isPlaying;
    // Only gains during a run are pickups: purchases and revives change the balance too.
    bool coin = in_run && coins_ >= 0 && coins > coins_, gem = in_run && gems_ >= 0 && gems > gems_;
    // A near miss pays coins too: its own sound says so, in place of the pickup's.
    bool near = NearMiss::total != near_misses_;
    near_misses_ = NearMiss::total;
    PlayerController* pc = GamePlayManager::inst ? GamePlayManager::inst->playerController.get() : nullptr;
    // A pickup or a near miss sounds from the car's lane.
    if (pc && (coin || gem || near)) place(pc->object()->position().x);
    if (near && in_run) play(kNearMiss);
    else if (coin) play(kCoin);
    if (gem) play(kGem);
    coins_ = coins;
    gems_ = gems;

    // The glint over the car: the effects holder's sparkle, switched on afresh for each pickup.
    if ((coin || gem) && pc && pc->object()->child_count() > 1)
        if (eng::Object* sparkle = pc->object()->child(1)->find_child("Sparkle")) {
            sparkle->set_active(false);
            sparkle->set_active(true);
        }
    if (pc && in_run) {
        if (lane_known_ && pc->targetLane != lane_target_) {
            place(pc->object()->position().x);
            play(kWhoosh);
        }
        bool boost = pc->bst > 0;
        if (boost && !boosting_) play(kBoost);
        boosting_ = boost;
        lane_target_ = pc->targetLane;
        lane_known_ = true;
    } else {
        lane_known_ = false;
        boosting_ = false;
    }

    // The boost's roar, as loud as the view is pulled back: it swells in and dies away with it.
    float roar = FeelFx::inst ? FeelFx::inst->boost : 0.0f;
    if (sound) {
        if (eng::AudioSource* a = source(scene, kRoar)) {
            if (roar > 0 && !a->is_playing()) a->play();
            else if (roar <= 0 && a->is_playing()) a->stop();
            a->set_volume(kRoarVolume * roar);
        }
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
