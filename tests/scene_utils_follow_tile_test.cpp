/*
 * Checks two components that move an object after a target on each scene frame: one copies the
 * target's position, the other places an object on a grid of steps around it. The tests fill in
 * the components' public fields, move the shared `target`, run a frame and compare positions
 * exactly. Nothing moves between frames, so each change to a field or to the target needs a frame
 * before it shows.
 */
#include "engine/log.h"
#include "engine/scene.h"
#include "scene_utils/Util_ObjTile.h"
#include "scene_utils/Util_TargetFollower.h"

#include "process_state.h"

#include <gtest/gtest.h>

namespace {

class FollowTileTest : public SceneTest {
protected:
    void SetUp() override {
        SceneTest::SetUp();
        target = scene.create_object("Car");
    }
    eng::Object* target = nullptr;
};

TEST_F(FollowTileTest, FollowerCopiesYAndZPinsXAndStaysPutWhenOff) {
    eng::Object* cam = scene.create_object("Follower");
    cam->set_position({7, 1, -10});
    auto* f = cam->add_component<Util_TargetFollower>();
    f->target = target;
    target->set_position({3.4f, 120.5f, 0});
    scene.frame(1.0f / 60);
    EXPECT_EQ(cam->position(), (eng::Vec3{7, 1, -10})); // follow is off by default

    f->follow = true;
    scene.frame(1.0f / 60);
    // x becomes 0 instead of keeping the follower's own 7 or taking the target's 3.4. z is copied,
    // so the -10 the follower began with is lost.
    EXPECT_EQ(cam->position(), (eng::Vec3{0, 120.5f, 0}));
    EXPECT_EQ(f->tPos, (eng::Vec3{0, 120.5f, 0}));

    f->follow = false;
    target->set_position({1, 200, 0});
    scene.frame(1.0f / 60);
    EXPECT_EQ(cam->position(), (eng::Vec3{0, 120.5f, 0}));
}

TEST_F(FollowTileTest, TilerSnapsTowardZeroThenOffsetsThenClamps) {
    struct Case {
        eng::Vec3 targetPos, offset;
        bool restrict;
        eng::Vec3 placed;
    };
    // With a step of 10, 37.2 / 10 = 3.72 is cut to 3 and gives 30; -37.2 gives -30, where
    // rounding down would give -40. The offset comes after the snap: 30 + 5 = 35, not a multiple
    // of 10. The clamp comes last and turns that 35 into 1, and the snapped x of -2 into 0, with
    // the component's default bounds.
    const Case cases[] = {
        {{0.4f, 37.2f, 0}, {0, 0, 0}, false, {0, 30, 0}},
        {{0, -37.2f, 0}, {0, 0, 0}, false, {0, -30, 0}},
        {{0.4f, 37.2f, 0}, {0, 5, 0}, false, {0, 35, 0}},
        {{0.4f, 37.2f, 0}, {0, 5, 0}, true, {0, 1, 0}},
        {{-2.7f, 0, 0}, {0, 0, 0}, false, {-2, 0, 0}},
        {{-2.7f, 0, 0}, {0, 0, 0}, true, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.targetPos.y << " restrict " << c.restrict);
        eng::Object* road = scene.create_object("Road");
        auto* t = scene.create_object("Tiler")->add_component<Util_ObjTile>();
        t->objToTile = road;
        t->target = target;
        t->size = {1, 10, 1};
        t->offset = c.offset;
        t->areRestriction = c.restrict;
        target->set_position(c.targetPos);
        scene.frame(1.0f / 60);
        EXPECT_EQ(road->position(), c.placed);
        EXPECT_EQ(t->pos, c.placed);
        // The objects of earlier cases stay in the scene and share the target, so each tiler is
        // switched off when its case is done.
        t->set_enabled(false);
    }
}

TEST_F(FollowTileTest, TilerInLocalCoordinatesWorksFromItsParentAndSetsALocalPosition) {
    eng::Object* world = scene.create_object("World");
    world->set_position({0, 100, 0});
    eng::Object* road = scene.create_object("Road", world);
    auto* t = scene.create_object("Tiler", world)->add_component<Util_ObjTile>();
    t->objToTile = road;
    t->target = target;
    t->size = {1, 10, 1};
    t->useLocalCoord = true;
    // Seen from the parent at y = 100 the target is at 37.2, which snaps to a local 30, or 130 in
    // the world. Snapping the world value would have given 130 as the local position.
    target->set_position({0, 137.2f, 0});
    scene.frame(1.0f / 60);
    EXPECT_EQ(road->local_position(), (eng::Vec3{0, 30, 0}));
}

TEST_F(FollowTileTest, TilerWithoutTargetDisablesItselfAndAZeroStepDoesNotPoisonThePosition) {
    auto* lonely = scene.create_object("Tiler")->add_component<Util_ObjTile>();
    scene.frame(1.0f / 60);
    EXPECT_FALSE(lonely->enabled());

    eng::Object* road = scene.create_object("Road");
    auto* t = scene.create_object("Tiler")->add_component<Util_ObjTile>();
    t->objToTile = road;
    t->target = target;
    // An x step of 0 can't be divided by: 2.5 / 0 is infinite, and multiplying that by 0 gives
    // NaN. The axis takes the target's 2.5 unsnapped instead, while y still snaps from 12 to 10.
    // The second frame shows that the result holds.
    t->size = {0, 10, 1};
    target->set_position({2.5f, 12, 0});
    scene.frame(1.0f / 60);
    scene.frame(1.0f / 60);
    EXPECT_EQ(road->position(), (eng::Vec3{2.5f, 10, 0}));
    EXPECT_EQ(eng::Log::lines().size(), 1u);
}

} // namespace
