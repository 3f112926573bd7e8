// Places an object on a grid of fixed steps near a moving target, so that it keeps up with the
// target in whole grid steps (road tiles, backdrops).
#pragma once

#include "engine/object.h"

class Util_ObjTile : public eng::Component {
public:
    eng::Ref<eng::Object> objToTile;
    eng::Vec3 size{1, 1, 1}; // grid step per axis
    eng::Ref<eng::Object> target;
    eng::Vec3 offset{0, 0, 0};
    bool useLocalCoord = false;
    bool areRestriction = false;
    eng::Vec3 minAreaPoint{0, 0, 0};
    eng::Vec3 maxAreaPoint{1, 1, 1};
    eng::Vec3 pos{0, 0, 0};
    bool editorMode = false;

    void start() override;
    void update() override;
    // The level editor calls this while it draws its guides.
    void on_draw_guides();

private:
    void Place();
    bool zeroStepLogged_ = false;
};
