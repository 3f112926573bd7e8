// Keeps its scene object level with a target along the road (same y and z), pinned to x = 0.
#pragma once

#include "engine/object.h"

class Util_TargetFollower : public eng::Component {
public:
    // Tuning, from scene data.
    eng::Ref<eng::Object> target; // what to follow
    bool follow = false;          // following on or off (the gameplay manager switches it for runs)
    // State.
    eng::Vec3 tPos{0, 0, 0};      // the position set in the last frame

    void update() override;
};
