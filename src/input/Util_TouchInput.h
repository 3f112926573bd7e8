// Touch input: follows up to two fingers (slot j follows finger id j), reports the first finger's
// movement and its one swipe per touch, and the rotation of the line between two fingers, through three
// callback lists. Also converts screen pixels into world units of the orthographic main camera.
#pragma once

#include "engine/math.h"
#include "engine/object.h"
#include "engine/scene_event.h"

#include <vector>

namespace eng {
struct Touch;
}

class Util_TouchInput : public eng::Component {
public:
    // One finger's slot.
    struct TouchData {
        bool inUse = false;
        bool down = false;
        bool updated = false;
        bool swiped = false;
        int id = 0;
        int taps = 0;
        float dist = 0;
        eng::Vec2 iPos{0, 0};
        eng::Vec2 cPos{0, 0};
        eng::Vec2 delta{0, 0};

        void Clear();
        void Update(const eng::Touch& t);

        static void describe(eng::FieldList<TouchData>& l) {
            l.field("inUse", &TouchData::inUse);
            l.field("down", &TouchData::down);
            l.field("updated", &TouchData::updated);
            l.field("swiped", &TouchData::swiped);
            l.field("id", &TouchData::id);
            l.field("taps", &TouchData::taps);
            l.field("dist", &TouchData::dist);
            l.field("iPos", &TouchData::iPos);
            l.field("cPos", &TouchData::cPos);
            l.field("delta", &TouchData::delta);
        }
    };

    // (current position, start position, latest movement) of the first finger, pixels.
    using PositionUpdate = eng::CallbackList<eng::Vec2, eng::Vec2, eng::Vec2>;
    // (current angle, start angle, change since the previous frame) of the two-finger line, degrees.
    using AngleUpdate = eng::CallbackList<float, float, float>;
    // (start-to-current vector, its length) of the first finger, pixels.
    using Swipe = eng::CallbackList<eng::Vec2, float>;

    // Reads as none once the component is gone.
    static eng::Ref<Util_TouchInput> instance;

    int swipeMinDist = 50;
    std::vector<TouchData> touchData = std::vector<TouchData>(2);
    float aspectRatio = 0;
    eng::Vec2 pixel2unit{0, 0};
    PositionUpdate OnPointerMove;
    AngleUpdate OnAngleChanged;
    Swipe OnSwipe;
    float oldAngle = 0;
    float newAngle = 0;
    float startAngle = 0;
    float angleDelta = 0;

    void awake() override;
    void start() override;
    void update() override;

    float Angle_GlobalDigree() const;
    float Angle_LocalDigree() const;
    float Angle_DeltaDigree() const;
    float Distance_Pixel() const;
    float Distance_DeltaPixel() const;
    eng::Vec3 Pixel2Unit(eng::Vec2 pixel) const;
    eng::Vec2 SingleTouch_DeltaPixel(int id) const;
    eng::Vec3 SingleTouch_DeltaUnit(int id) const;
    eng::Vec2 DoubleTouch_DeltaPixel() const;
    eng::Vec3 DoubleTouch_DeltaUnit() const;

private:
    void UpdateScreen();
    void Tracker_Pointer(eng::Vec2 c, eng::Vec2 i, eng::Vec2 d);
    void Tracker_Angle(float c, float i, float d);
};
