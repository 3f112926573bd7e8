// Touch input from the engine's per-frame touches: the first finger's swipe (once per touch, strictly
// beyond the threshold, a frame after the movement), the slots' edge cases, the two-finger angle and
// the pixel-to-world conversion of the main camera.
#include "engine/camera.h"
#include "engine/input.h"
#include "engine/log.h"
#include "engine/scene.h"
#include "input/Util_TouchInput.h"

#include "process_state.h"

#include <gtest/gtest.h>

#include <vector>

using eng::Vec2;

namespace {

struct SwipeCall {
    Vec2 dir;
    float len;
};

class TouchTest : public SceneTest {
protected:
    void SetUp() override {
        SceneTest::SetUp();
        eng::Object* cam = scene.create_object("Main Camera");
        cam->set_tag("MainCamera");
        cam->add_component<eng::Camera>(); // size 5 on 1080 x 1920
        touch = scene.create_object("Input")->add_component<Util_TouchInput>();
        frame(); // first frame: slots and screen metrics
    }
    void subscribe() {
        touch->OnSwipe += [this](Vec2 d, float l) { swipes.push_back({d, l}); };
    }
    void frame() { scene.frame(1.0f / 60); }
    eng::Input& in() { return eng::input(); }

    Util_TouchInput* touch = nullptr;
    std::vector<SwipeCall> swipes;
};

TEST_F(TouchTest, ScreenMetricsComeFromTheMainCamera) {
    EXPECT_FLOAT_EQ(touch->aspectRatio, 0.5625f);
    EXPECT_NEAR(touch->pixel2unit.x, 5.625f / 1080, 1e-7f);
    EXPECT_NEAR(touch->pixel2unit.y, 10.0f / 1920, 1e-7f);
    eng::Vec3 u = touch->Pixel2Unit({192, -96});
    EXPECT_NEAR(u.x, 1.0f, 1e-5f);
    EXPECT_NEAR(u.y, -0.5f, 1e-5f);
    ASSERT_EQ(touch->touchData.size(), 2u);
    EXPECT_EQ(touch->touchData[1].id, 1);
}

TEST_F(TouchTest, DragFiresOneSwipeAFrameAfterPassingTheThresholdUntilLifted) {
    subscribe();
    in().touch_down(0, {100, 100});
    frame();
    in().touch_move(0, {130, 101});
    frame(); // the movement is recorded, not processed
    EXPECT_EQ(eng::Log::count("Pointer Update"), 0u);
    in().touch_move(0, {158, 103});
    frame(); // last frame's movement is processed, from the newest position: 58 px out
    EXPECT_EQ(eng::Log::count("Pointer Update"), 1u);
    ASSERT_EQ(swipes.size(), 1u);
    EXPECT_EQ(swipes[0].dir, (Vec2{58, 3}));
    EXPECT_NEAR(swipes[0].len, 58.0775f, 1e-3f);
    EXPECT_TRUE(touch->touchData[0].swiped);

    for (float x : {200.0f, 300.0f, 400.0f}) {
        in().touch_move(0, {x, 103});
        frame();
    }
    frame();
    EXPECT_EQ(swipes.size(), 1u); // one swipe per touch

    in().touch_up(0, {400, 103});
    frame();
    frame(); // the lift clears the slot
    EXPECT_FALSE(touch->touchData[0].down);
    in().touch_down(0, {400, 100});
    frame();
    in().touch_move(0, {330, 100});
    frame();
    frame();
    ASSERT_EQ(swipes.size(), 2u);
    EXPECT_EQ(swipes[1].dir, (Vec2{-70, 0}));
}

TEST_F(TouchTest, TouchesThatMustNotSwipe) {
    struct Case {
        const char* name;
        int finger;
        Vec2 to;
        bool lift_with_the_move; // the only movement arrives in the touch's last frame
        size_t pointer_moves;
    };
    const Case cases[] = {
        {"exactly 50 px", 0, {150, 100}, false, 1},
        {"third finger", 2, {300, 100}, false, 0},
        {"second finger", 1, {300, 100}, false, 0},
        {"movement only in the last frame", 0, {300, 100}, true, 0},
    };
    subscribe();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        eng::Log::clear();
        in().touch_down(c.finger, {100, 100});
        frame();
        if (c.lift_with_the_move) {
            in().touch_up(c.finger, c.to);
            frame();
        } else {
            in().touch_move(c.finger, c.to);
            frame();
            frame();
            in().touch_up(c.finger, c.to);
            frame();
        }
        frame();
        EXPECT_TRUE(swipes.empty());
        EXPECT_EQ(eng::Log::count("Pointer Update"), c.pointer_moves);
        for (auto& s : touch->touchData) EXPECT_FALSE(s.down);
    }
}

TEST_F(TouchTest, WithoutSubscriberNothingIsMarkedAndALateSubscriberGetsTheNextProcessedFrame) {
    in().touch_down(0, {100, 100});
    frame();
    in().touch_move(0, {200, 100});
    frame();
    frame();
    EXPECT_FALSE(touch->touchData[0].swiped);
    EXPECT_FLOAT_EQ(touch->touchData[0].dist, 100);
    subscribe();
    frame(); // no new movement: nothing processed
    EXPECT_TRUE(swipes.empty());
    in().touch_move(0, {201, 100});
    frame();
    frame();
    ASSERT_EQ(swipes.size(), 1u);
    EXPECT_EQ(swipes[0].dir, (Vec2{101, 0}));
}

TEST_F(TouchTest, TwoFingerAngle) {
    std::vector<float> deltas;
    touch->OnAngleChanged += [&](float, float, float d) { deltas.push_back(d); };
    in().touch_down(0, {100, 100});
    in().touch_down(1, {100, 200});
    frame();
    EXPECT_FLOAT_EQ(touch->newAngle, 90);
    EXPECT_FLOAT_EQ(touch->startAngle, 90);
    EXPECT_EQ(deltas, std::vector<float>{90});
    EXPECT_EQ(eng::Log::count("Angle Update"), 1u);

    // Across the negative x axis the angle jumps; it is not unwrapped.
    in().touch_move(1, {0, 101});
    frame();
    in().touch_move(1, {0, 99});
    frame();
    EXPECT_NEAR(touch->newAngle, -179.427f, 1e-2f);
    EXPECT_NEAR(deltas.back(), -358.854f, 1e-2f);
    EXPECT_FLOAT_EQ(touch->Angle_GlobalDigree(), touch->newAngle + 360);
    EXPECT_FLOAT_EQ(touch->Angle_LocalDigree(), 90);
    EXPECT_FLOAT_EQ(touch->Angle_DeltaDigree(), deltas.back());

    // Both down: the pair's movement is the mean of the two; one lifted: none, and the angle resets quietly.
    in().touch_move(0, {110, 100});
    in().touch_move(1, {20, 99});
    frame();
    EXPECT_EQ(touch->DoubleTouch_DeltaPixel(), (Vec2{15, 0}));
    size_t calls = deltas.size();
    in().touch_up(1, {20, 99});
    frame();
    frame();
    EXPECT_EQ(deltas.size(), calls);
    EXPECT_FLOAT_EQ(touch->Angle_LocalDigree(), 360);
    EXPECT_FLOAT_EQ(touch->Angle_GlobalDigree(), 0);
    EXPECT_EQ(touch->DoubleTouch_DeltaPixel(), (Vec2{0, 0}));
}

TEST_F(TouchTest, SingleTouchDeltaChecksTheSlot) {
    in().touch_down(1, {10, 10});
    frame();
    in().touch_move(1, {20, 30});
    frame();
    EXPECT_EQ(touch->SingleTouch_DeltaPixel(1), (Vec2{10, 20}));
    EXPECT_NEAR(touch->SingleTouch_DeltaUnit(1).y, 20 * 10.0f / 1920, 1e-6f);
    EXPECT_EQ(touch->SingleTouch_DeltaPixel(2), (Vec2{0, 0}));
    EXPECT_EQ(eng::Log::count("Util_TouchInput has no touch slot 2"), 1u);
}

} // namespace
