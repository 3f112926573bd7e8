#include "app/sound_cues.h"

#include "driving/PlayerController.h"
#include "engine/audio_source.h"
#include "engine/scene.h"
#include "engine/ui_system.h"
#include "flow/GamePlayManager.h"
#include "values/Util_GlobalValues.h"

namespace swerve {
namespace {

enum Cue { kCoin, kGem, kWhoosh, kBoost, kClick, kCount };
constexpr const char* kClips[kCount] = {"coin", "gem", "whoosh", "boost", "ui_click"};
constexpr float kVolumes[kCount] = {0.55f, 0.7f, 0.35f, 0.5f, 0.45f};

int read_int(const char* key) {
    const int32_t* v = Util_GlobalValues::As_Int(Util_GlobalValues::Get_Value(key));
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

void SoundCues::update(eng::Scene& scene) {
    auto play = [&](int cue) {
        if (auto* a = source(scene, cue)) a->play();
    };
    int coins = read_int("Coin"), gems = read_int("Gem");
    bool in_run = GamePlayManager::isPlaying;
    // Only gains during a run are pickups: purchases and revives change the balance too.
    if (in_run && coins_ >= 0 && coins > coins_) play(kCoin);
    if (in_run && gems_ >= 0 && gems > gems_) play(kGem);
    coins_ = coins;
    gems_ = gems;

    PlayerController* pc = GamePlayManager::inst ? GamePlayManager::inst->playerController.get() : nullptr;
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
        long n = ui->click_count();
        if (presses_ >= 0 && n > presses_) play(kClick);
        presses_ = n;
    }
}

} // namespace swerve
