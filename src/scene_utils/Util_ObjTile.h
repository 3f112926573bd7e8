// Places an object on a grid of fixed steps near a moving target, so that it keeps up with the
// target in whole grid steps (road tiles, backdrops).
#pragma once

#include "engine/object.h"

class Util_ObjTile : public eng::Component {
public:
    // Tuning, from scene data.
    eng::Ref<eng::Object> objToTile;  // the object placed
    eng::Vec3 size{1, 1, 1};          // grid step per axis, world units. Default 1; non-zero (a zero axis is skipped)
    eng::Ref<eng::Object> target;     // whose position drives the placement
    eng::Vec3 offset{0, 0, 0};        // added after snapping, world units. Default 0
    bool useLocalCoord = false;       // work in the parent's frame and set a local position
    bool areRestriction = false;      // clamp the result into [minAreaPoint, maxAreaPoint]
    eng::Vec3 minAreaPoint{0, 0, 0};  // world units. Default 0
    eng::Vec3 maxAreaPoint{1, 1, 1};  // world units. Default 1; not below minAreaPoint
    bool editorMode = false;          // place while the level editor draws its guides too
    // State.
    eng::Vec3 pos{0, 0, 0};           // the position set last

    void start() override;
    void update() override;
    // The level editor calls this while it draws its guides.
    void on_draw_guides();

private:
    void Place();
    bool zeroStepLogged_ = false;
};
