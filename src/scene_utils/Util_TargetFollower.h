// Keeps its scene object level with a target along the road (same y and z), pinned to x = 0.
#pragma once

#include "engine/object.h"

class Util_TargetFollower : public eng::Component {
public:
    eng::Ref<eng::Object> target;
    bool follow = false;
    eng::Vec3 tPos{0, 0, 0};

    void update() override;
};
