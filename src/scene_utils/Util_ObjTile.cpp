#include "scene_utils/Util_ObjTile.h"

#include "engine/log.h"

#include <cmath>

void Util_ObjTile::start() {
    if (!target) set_enabled(false);
}

void Util_ObjTile::update() { Place(); }

void Util_ObjTile::on_draw_guides() {
    if (editorMode) Place();
}

void Util_ObjTile::Place() {
    if (!target) return;
    eng::Vec3 p = target->position();
    if (useLocalCoord && object()->parent()) p = p - object()->parent()->position();

    // Truncated remainder: snapping goes toward zero on both sides of the origin. A zero step would
    // turn the axis into NaN; that axis is left unsnapped instead.
    auto snap = [this](float v, float step) {
        if (step == 0) {
            if (!zeroStepLogged_) {
                zeroStepLogged_ = true;
                eng::Log::warning("Util_ObjTile: a grid step of 0 leaves that axis unsnapped", object());
            }
            return v;
        }
        // Inside one step the remainder is v itself (fmod is exact there): the tiler's off-axis
        // coordinates are, every frame, and fmod is slow.
        if (std::fabs(v) < std::fabs(step)) return v - v;
        return v - std::fmod(v, step);
    };
    p = {snap(p.x, size.x), snap(p.y, size.y), snap(p.z, size.z)};
    p = p + offset;
    if (areRestriction) {
        // Spelled out rather than std::clamp: a box with its corners swapped is the designer's to fix,
        // not undefined behaviour.
        auto clamp = [](float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); };
        p.x = clamp(p.x, minAreaPoint.x, maxAreaPoint.x);
        p.y = clamp(p.y, minAreaPoint.y, maxAreaPoint.y);
        p.z = clamp(p.z, minAreaPoint.z, maxAreaPoint.z);
    }
    pos = p;
    if (!objToTile) return;
    // Most frames the target stays inside its cell, and the placed object is where it was put.
    if (useLocalCoord) {
        if (!(objToTile->local_position() == p)) objToTile->set_local_position(p);
    } else if (!(objToTile->position() == p)) {
        objToTile->set_position(p);
    }
}

ENG_REGISTER_COMPONENT(Util_ObjTile,
    t.field("objToTile", &Util_ObjTile::objToTile);
    t.field("size", &Util_ObjTile::size);
    t.field("target", &Util_ObjTile::target);
    t.field("offset", &Util_ObjTile::offset);
    t.field("useLocalCoord", &Util_ObjTile::useLocalCoord);
    t.field("areRestriction", &Util_ObjTile::areRestriction);
    t.field("minAreaPoint", &Util_ObjTile::minAreaPoint);
    t.field("maxAreaPoint", &Util_ObjTile::maxAreaPoint);
    t.field("pos", &Util_ObjTile::pos);
    t.field("editorMode", &Util_ObjTile::editorMode);
);
