// The game's little sounds and glints that no component of the level plays itself: a coin or a gem taken, a near
// miss, a lane change, a boost, a UI press. Watched from the outside once a frame (the values and the player's
// controller, the UI's press count) and played through ordinary audio sources on an object of their own,
// so the mixer hears them as it hears the rest of the scene.
#pragma once

#include "engine/handle.h"
#include "values/keys.h"
#include "values/value_reads.h"

namespace eng {
class AudioSource;
class Object;
class Scene;
class UISystem;
} // namespace eng

namespace swerve {

class SoundCues {
public:
    // Once a frame, after the frame ran and before the mixer reads the scene. Without `sound` (a silent
    // headless run) only the glint is shown and no sources are made.
    void update(eng::Scene& scene, bool sound);

    // What the mixer plays the music and the effects at (the player's volumes) and how far the music is
    // ducked now: under the pause and the game-over screen it goes down, not out. Each 0..1.
    float music_level() const { return music_; }
    float effects_level() const { return effects_; }
    float duck() const { return duck_; }

private:
    eng::AudioSource* source(eng::Scene& scene, int which);

    eng::Ref<eng::Object> holder_;
    const eng::Scene* scene_ = nullptr;
    int coins_ = -1, gems_ = -1;
    values::KeptRead coin_read_{values::keys::Coin}, gem_read_{values::keys::Gem};
    int lane_target_ = 0;
    bool lane_known_ = false;
    bool boosting_ = false;
    float music_ = 0.8f, effects_ = 1, duck_ = 1;
    values::KeptRead state_read_{"GameState"};
    const eng::UISystem* ui_ = nullptr;
    long presses_ = 0;
    long long near_misses_ = 0; // NearMiss::total when last looked at
};

} // namespace swerve
