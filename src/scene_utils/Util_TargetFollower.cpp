/*
 * With follow off or no target, update leaves both the object's position and tPos at their last
 * values.
 */
#include "scene_utils/Util_TargetFollower.h"

void Util_TargetFollower::update() {
    if (!follow || !target) return;
    eng::Vec3 p = target->position();
    tPos = {0, p.y, p.z};
    object()->set_position(tPos);
}

ENG_REGISTER_COMPONENT(Util_TargetFollower,
    t.field("target", &Util_TargetFollower::target);
    t.field("follow", &Util_TargetFollower::follow);
    t.field("tPos", &Util_TargetFollower::tPos);
);
