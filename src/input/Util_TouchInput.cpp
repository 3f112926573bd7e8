/*
 * Tracks fingers in fixed slots and turns their movement into pointer, swipe and two-finger angle
 * events. Each frame update first refreshes every slot from the platform's touches, then works out
 * the angle between slots 0 and 1, and only then raises events, so handlers see the frame's
 * positions. Pointer and swipe come from slot 0 alone. The queries return what the last update
 * stored, and those in world units rely on the scale UpdateScreen sets in start.
 */
#include "input/Util_TouchInput.h"

#include "engine/camera.h"
#include "engine/input.h"
#include "engine/log.h"

#include <cmath>
#include <string>

eng::Ref<Util_TouchInput> Util_TouchInput::instance;

// ---------------------------------------------------------------- slots

void Util_TouchInput::TouchData::Clear() {
    // Wiping the delta keeps the next touch from inheriting this one's last movement. `dist` and
    // `swiped` are left alone here; Update resets them when a new touch begins.
    taps = 0;
    inUse = down = updated = false;
    iPos = cPos = delta = {0, 0};
}

void Util_TouchInput::TouchData::Update(const eng::Touch& t) {
    inUse = true;
    taps = t.tap_count;
    cPos = t.position;
    // `down` is still false only in a touch's first frame, so this is where its starting point is
    // fixed and it may swipe again.
    if (!down) {
        dist = 0;
        swiped = false;
        iPos = cPos;
    }
    // The movement recorded last frame is what the per-frame step processes now.
    if (delta.x != 0 || delta.y != 0) updated = true;
    delta = t.delta;
    down = true;
}

// ---------------------------------------------------------------- lifecycle

void Util_TouchInput::awake() { instance = this; }

void Util_TouchInput::start() {
    for (size_t j = 0; j < touchData.size(); ++j) {
        // A slot follows the finger whose id equals its index, so the size of touchData sets how
        // many fingers are tracked.
        touchData[j].id = static_cast<int>(j);
        touchData[j].Clear();
    }
    UpdateScreen();
    // From here on both events have a listener, so the checks for empty ones in update pass.
    OnAngleChanged += [this](float c, float i, float d) { Tracker_Angle(c, i, d); };
    OnPointerMove += [this](eng::Vec2 c, eng::Vec2 i, eng::Vec2 d) { Tracker_Pointer(c, i, d); };
}

// The scale is the visible world size divided by the pixels: a half height of 5 on 1920 pixels
// gives 10 / 1920, about 0.0052 units per pixel. It holds for the camera as it is now; a new
// resolution or zoom needs another call. Without a usable camera the old scale stays.
void Util_TouchInput::UpdateScreen() {
    eng::Camera* cam = eng::Camera::main();
    if (!cam || cam->pixel_width() <= 0 || cam->pixel_height() <= 0) {
        eng::Log::warning("Util_TouchInput: no main camera, so pixels are not converted to world units", object());
        return;
    }
    aspectRatio = cam->aspect();
    float size = cam->half_height();
    pixel2unit.x = (2 * size * aspectRatio) / static_cast<float>(cam->pixel_width());
    pixel2unit.y = (2 * size) / static_cast<float>(cam->pixel_height());
}

void Util_TouchInput::update() {
    const std::vector<eng::Touch>& touches = eng::input().touches();
    for (TouchData& slot : touchData) {
        slot.inUse = false;
        for (const eng::Touch& t : touches) {
            if (t.finger_id != slot.id) continue;
            slot.Update(t);
            break;
        }
        // No touch with this id was reported, so the finger is gone and the slot is made ready for
        // the next one.
        if (!slot.inUse) slot.Clear();
    }

    if (touchData.size() >= 2 && touchData[0].inUse && touchData[1].inUse) {
        eng::Vec2 v = touchData[1].cPos - touchData[0].cPos;
        float angle = std::atan2(v.y, v.x) * eng::kRadToDeg;
        // For a leftward vector atan2 gives 180 with a zero y and -180 with a negative zero. Both
        // are the same direction, and using one value avoids a false jump of 360 degrees.
        if (v.y == 0 && v.x < 0) angle = 180; // the negative zero of a subtraction is not "below"
        newAngle = angle;
        // 360 marks "no pair yet": atan2 stays within -180 to 180, so no real angle can be
        // mistaken for it.
        if (startAngle == 360) startAngle = angle;
        angleDelta = angle - oldAngle;
        oldAngle = angle;
    } else {
        oldAngle = 0;
        newAngle = 0;
        startAngle = 360;
        angleDelta = 0;
    }

    if (!touchData.empty() && touchData[0].updated) {
        TouchData& s = touchData[0];
        // Cleared before the handlers run, so one recorded movement raises one pointer event.
        s.updated = false;
        if (!OnPointerMove.empty()) OnPointerMove(s.cPos, s.iPos, s.delta);
        s.dist = (s.cPos - s.iPos).length();
        // The distance is measured from where the touch began, not from the last frame, so a slow
        // drag becomes a swipe too once it passes swipeMinDist. `swiped` limits it to one per
        // touch, and is set only when OnSwipe has a listener.
        if (!s.swiped && s.dist > static_cast<float>(swipeMinDist) && !OnSwipe.empty()) {
            OnSwipe(s.cPos - s.iPos, s.dist);
            s.swiped = true;
        }
    }

    if (angleDelta != 0 && !OnAngleChanged.empty()) OnAngleChanged(newAngle, startAngle, angleDelta);
}

void Util_TouchInput::Tracker_Pointer(eng::Vec2, eng::Vec2, eng::Vec2) { eng::Log::info("Pointer Update"); }

void Util_TouchInput::Tracker_Angle(float, float, float) { eng::Log::info("Angle Update"); }

// ---------------------------------------------------------------- queries

float Util_TouchInput::Angle_GlobalDigree() const { return newAngle < 0 ? newAngle + 360 : newAngle; }

// Turns the pair's first angle into a positive one: -90 reads as 270. With fewer than two fingers
// it returns 360, the mark for no pair.
float Util_TouchInput::Angle_LocalDigree() const { return startAngle < 0 ? startAngle + 360 : startAngle; }

float Util_TouchInput::Angle_DeltaDigree() const { return angleDelta; }

// Nothing in the game measures these yet.
float Util_TouchInput::Distance_Pixel() const { return 0; }
float Util_TouchInput::Distance_DeltaPixel() const { return 0; }

// Only scales, with no offset for the camera, so it suits a movement and not a position on the
// screen.
eng::Vec3 Util_TouchInput::Pixel2Unit(eng::Vec2 pixel) const { return {pixel.x * pixel2unit.x, pixel.y * pixel2unit.y, 0}; }

eng::Vec2 Util_TouchInput::SingleTouch_DeltaPixel(int id) const {
    if (id < 0 || id >= static_cast<int>(touchData.size())) {
        eng::Log::error("Util_TouchInput has no touch slot " + std::to_string(id), object());
        return {0, 0};
    }
    return touchData[static_cast<size_t>(id)].delta;
}

eng::Vec3 Util_TouchInput::SingleTouch_DeltaUnit(int id) const { return Pixel2Unit(SingleTouch_DeltaPixel(id)); }

// The mean of both movements: (10, 0) and (20, 0) give (15, 0), while a pinch of (10, 0) and (-10,
// 0) cancels to zero. Both fingers must be down, or it is zero.
eng::Vec2 Util_TouchInput::DoubleTouch_DeltaPixel() const {
    if (touchData.size() < 2 || !touchData[0].down || !touchData[1].down) return {0, 0};
    return (touchData[0].delta + touchData[1].delta) / 2;
}

eng::Vec3 Util_TouchInput::DoubleTouch_DeltaUnit() const { return Pixel2Unit(DoubleTouch_DeltaPixel()); }

ENG_REGISTER_COMPONENT(Util_TouchInput,
    t.field("swipeMinDist", &Util_TouchInput::swipeMinDist);
    t.field("touchData", &Util_TouchInput::touchData);
    t.field("aspectRatio", &Util_TouchInput::aspectRatio);
    t.field("pixel2unit", &Util_TouchInput::pixel2unit);
    t.field("oldAngle", &Util_TouchInput::oldAngle);
    t.field("newAngle", &Util_TouchInput::newAngle);
    t.field("startAngle", &Util_TouchInput::startAngle);
    t.field("angleDelta", &Util_TouchInput::angleDelta);
    t.query("Angle_GlobalDigree", [](Util_TouchInput& u) { return u.Angle_GlobalDigree(); });
    t.query("Angle_LocalDigree", [](Util_TouchInput& u) { return u.Angle_LocalDigree(); });
    t.query("Angle_DeltaDigree", [](Util_TouchInput& u) { return u.Angle_DeltaDigree(); });
    t.query("Distance_Pixel", [](Util_TouchInput& u) { return u.Distance_Pixel(); });
    t.query("Distance_DeltaPixel", [](Util_TouchInput& u) { return u.Distance_DeltaPixel(); });
    t.query<eng::Vec2>("Pixel2Unit", [](Util_TouchInput& u, eng::Vec2 p) { return u.Pixel2Unit(p); });
    t.query<int>("SingleTouch_DeltaPixel", [](Util_TouchInput& u, int id) { return u.SingleTouch_DeltaPixel(id); });
    t.query<int>("SingleTouch_DeltaUnit", [](Util_TouchInput& u, int id) { return u.SingleTouch_DeltaUnit(id); });
    t.query("DoubleTouch_DeltaPixel", [](Util_TouchInput& u) { return u.DoubleTouch_DeltaPixel(); });
    t.query("DoubleTouch_DeltaUnit", [](Util_TouchInput& u) { return u.DoubleTouch_DeltaUnit(); });
);
