// Touch and key input: what the platform reports between frames becomes this frame's list, with the
// movement since the previous frame, the platform's order, lifted fingers reported once as ended.
#include "engine/input.h"
#include "engine/log.h"

#include <gtest/gtest.h>

#include <functional>

using namespace eng;

namespace {

// What a test expects of one entry in the frame's touch list. The finger is stored because an
// entry's index is not its finger id.
struct Seen {
    int finger;
    Vec2 position;
    Vec2 delta;
    TouchPhase phase;
};

// Reports made to `in` show in its touch and key queries once frame() has run, so the tests
// report, run a frame, then read. `in` refers to a system obtained from the scene, so scene must
// stay declared before it.
class InputTest : public ::testing::Test {
protected:
    InputTest() : in(scene.ensure_system<Input>()) { scene.make_current(); }
    void frame() { scene.frame(1.0f / 60); }
    Scene scene;
    Input& in;
};

TEST_F(InputTest, TouchesCarryMovementSinceThePreviousFrameInPlatformOrder) {
    struct Step {
        std::function<void(Input&)> report;
        std::vector<Seen> expected;
    };
    // The steps share one Input, so each starts from the fingers the last one left. Finger 0 goes
    // from (100,100) through (120,100) to (130,105), giving one delta of (30,5). Lifted at
    // (140,105), it is listed once more as Ended with (10,0), and is gone in the next step.
    const std::vector<Step> steps = {
        {[](Input& i) { i.touch_down(0, {100, 100}); }, {{0, {100, 100}, {0, 0}, TouchPhase::Began}}},
        {[](Input& i) {
             i.touch_move(0, {120, 100});
             i.touch_move(0, {130, 105}); // two reports in one frame: one movement
             i.touch_down(1, {500, 500});
         },
         {{0, {130, 105}, {30, 5}, TouchPhase::Moved}, {1, {500, 500}, {0, 0}, TouchPhase::Began}}},
        {[](Input&) {}, {{0, {130, 105}, {0, 0}, TouchPhase::Stationary}, {1, {500, 500}, {0, 0}, TouchPhase::Stationary}}},
        {[](Input& i) { i.touch_up(0, {140, 105}); },
         {{0, {140, 105}, {10, 0}, TouchPhase::Ended}, {1, {500, 500}, {0, 0}, TouchPhase::Stationary}}},
        {[](Input& i) { i.touch_move(1, {490, 520}); }, {{1, {490, 520}, {-10, 20}, TouchPhase::Moved}}},
        {[](Input& i) { i.touch_down(0, {300, 300}); }, // a new touch comes after the one already down
         {{1, {490, 520}, {0, 0}, TouchPhase::Stationary}, {0, {300, 300}, {0, 0}, TouchPhase::Began}}},
    };
    for (size_t s = 0; s < steps.size(); ++s) {
        steps[s].report(in);
        frame();
        const auto& want = steps[s].expected;
        ASSERT_EQ(in.touch_count(), static_cast<int>(want.size())) << "frame " << s;
        for (size_t k = 0; k < want.size(); ++k) {
            // Entries are compared by place in the list, which checks the order too: once finger 0
            // is lifted, finger 1 moves to index 0.
            Touch t = in.touch(static_cast<int>(k));
            EXPECT_EQ(t.finger_id, want[k].finger) << "frame " << s << " touch " << k;
            EXPECT_EQ(t.position, want[k].position) << "frame " << s << " touch " << k;
            EXPECT_EQ(t.delta, want[k].delta) << "frame " << s << " touch " << k;
            EXPECT_EQ(t.phase, want[k].phase) << "frame " << s << " touch " << k;
        }
    }
}

TEST_F(InputTest, QuickSecondTapAtThePlaceCountsAsADoubleTap) {
    in.touch_down(0, {200, 200});
    frame();
    in.touch_up(0, {200, 200});
    frame();
    // The second tap lands 5 and 2 units away, two frames after the first was down, and still
    // counts as the same place.
    in.touch_down(0, {205, 198});
    frame();
    EXPECT_EQ(in.touch(0).tap_count, 2);
    in.touch_up(0, {205, 198});
    for (int i = 0; i < 60; ++i) frame(); // a second later
    // Same place as the last tap, so only the time passed can set the count back to 1.
    in.touch_down(0, {205, 198});
    frame();
    EXPECT_EQ(in.touch(0).tap_count, 1);
}

TEST_F(InputTest, KeysAreHeldBetweenTheirDownAndUpFrames) {
    in.press_key("Left");
    frame();
    EXPECT_TRUE(in.key("Left"));
    EXPECT_TRUE(in.key_down("Left"));
    frame();
    EXPECT_TRUE(in.key("Left"));
    EXPECT_FALSE(in.key_down("Left"));
    // In the frame after a release the key already reads as not held, while key_up is true.
    in.release_key("Left");
    frame();
    EXPECT_FALSE(in.key("Left"));
    EXPECT_TRUE(in.key_up("Left"));
    EXPECT_FALSE(in.key("Right"));
}

TEST_F(InputTest, MovingAFingerThatIsNotDownIsIgnoredWithALogLine) {
    // The log outlives each test, so it is emptied for the count of exactly one to hold.
    Log::clear();
    in.touch_move(3, {1, 1});
    frame();
    EXPECT_EQ(in.touch_count(), 0);
    EXPECT_EQ(Log::count("Touch move for finger 3 that is not down; ignored"), 1u);
}

} // namespace
