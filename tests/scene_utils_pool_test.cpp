/*
 * Exercises Util_ObjPool in a running scene: the fill on the first frame, takes, returns, rolling
 * back and the limit. The fixture hangs an unfilled pool on a holder object, and tests set their
 * options before the frame that fills it. They then compare three views of one state: the objPool
 * list of waiting objects, its count poolLength, and curLength, which counts the copies made.
 * Refusals and warnings are checked through the log.
 */
#include "engine/log.h"
#include "engine/scene.h"
#include "scene_utils/Util_ObjPool.h"

#include "process_state.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace {

class PoolTest : public SceneTest {
protected:
    void SetUp() override {
        SceneTest::SetUp();
        scene.add_template({"Coin", {{"name", "Coin"}, {"position", {1, 2, 0}}}, "test"});
        holder = scene.create_object("Pool");
        holder->set_position({10, 0, 0});
        pool = holder->add_component<Util_ObjPool>();
        pool->objToPool = scene.find_template("Coin");
    }
    // Other options must be set before this call, because its frame is the one in which the pool
    // fills itself: with init 2 and max 100, two copies wait afterwards.
    void start(int init, int max) {
        pool->initLength = init;
        pool->maxLenght = max;
        scene.frame(1.0f / 60);
    }

    eng::Object* holder = nullptr;
    Util_ObjPool* pool = nullptr;
};

TEST_F(PoolTest, FirstFrameFillsThePoolWithChildCopiesPlacedRelativeToIt) {
    scene.frame(1.0f / 60);
    EXPECT_EQ(pool->poolLength, 25);
    EXPECT_EQ(pool->curLength, 25);
    ASSERT_EQ(holder->child_count(), 25);
    for (int i = 0; i < 25; ++i) EXPECT_EQ(pool->objPool[static_cast<size_t>(i)].get(), holder->child(i));
    // The template's {1, 2, 0} is taken as an offset from the holder at {10, 0, 0}, giving {11, 2,
    // 0}.
    EXPECT_EQ(holder->child(0)->position(), (eng::Vec3{11, 2, 0}));
    EXPECT_EQ(eng::Log::lines().size(), 0u);
}

TEST_F(PoolTest, TakesAreLastInFirstOutAndAnEmptyListMakesCopiesOnDemand) {
    start(2, 100);
    eng::Object* last = pool->objPool.back().get();
    EXPECT_EQ(pool->Take_From_Pool(), last);
    EXPECT_EQ(pool->poolLength, 1);
    eng::Object* other = pool->Take_From_Pool();
    pool->Return_To_Pool(last);
    pool->Return_To_Pool(other);
    EXPECT_EQ(pool->Take_From_Pool(), other); // returned last, handed out next
    EXPECT_EQ(pool->Take_From_Pool(), last);

    eng::Object* fresh = pool->Take_From_Pool(); // empty list: a new copy, not put in the list
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->parent(), holder);
    EXPECT_EQ(pool->curLength, 3);
    EXPECT_TRUE(pool->objPool.empty());
    EXPECT_EQ(pool->poolLength, 0);
}

TEST_F(PoolTest, InitNotBelowMaxIsRefusedAndTheLimitHoldsOnDemand) {
    start(3, 3);
    EXPECT_EQ(eng::Log::count("Stupid Limitations -_-!"), 1u);
    EXPECT_EQ(holder->child_count(), 0);
    // The refused fill made nothing, but with 0 copies against a limit of 3 a take can still make
    // one, so the pool reports itself available.
    EXPECT_TRUE(pool->IsObjectAvailable());
    for (int i = 0; i < 3; ++i) EXPECT_NE(pool->Take_From_Pool(), nullptr);
    EXPECT_FALSE(pool->IsObjectAvailable());

    EXPECT_EQ(pool->Take_From_Pool(), nullptr);
    ASSERT_EQ(eng::Log::count("Pool Limit reached."), 1u);
    auto lines = eng::Log::lines();
    EXPECT_EQ(lines.back().level, eng::LogLevel::Warning);
    EXPECT_EQ(lines.back().context, eng::describe_log_context(holder));
    EXPECT_EQ(pool->curLength, 3);
}

TEST_F(PoolTest, ReturningTwiceWarnsOnceAndKeepsOneEntry) {
    start(1, 5);
    eng::Object* o = pool->Take_From_Pool();
    pool->Return_To_Pool(o);
    pool->Return_To_Pool(o);
    EXPECT_EQ(eng::Log::count("Trying to add same inside object to pool again"), 1u);
    EXPECT_EQ(pool->objPool.size(), 1u);
    EXPECT_EQ(pool->poolLength, 1);
}

TEST_F(PoolTest, ForeignObjectsAreAcceptedPastTheLimit) {
    start(1, 2);
    for (int i = 0; i < 3; ++i) pool->Return_To_Pool(scene.create_object("Stranger"));
    // One copy from the fill plus three strangers gives 4 waiting, although the maximum is 2: a
    // return does not check the limit.
    EXPECT_EQ(pool->poolLength, 4);
    EXPECT_EQ(pool->Take_From_Pool()->name(), "Stranger");
}

TEST_F(PoolTest, ActiveStateIsHandledOnlyWhenAsked) {
    struct Case {
        bool handle;
        bool madeActive, takenActive, returnedActive;
    };
    // With handling on, a copy waits inactive, is activated by the take and deactivated by the
    // return; with it off, it stays active throughout.
    for (Case c : {Case{true, false, true, false}, Case{false, true, true, true}}) {
        SCOPED_TRACE(c.handle);
        eng::Object* h = scene.create_object("P");
        auto* p = h->add_component<Util_ObjPool>();
        p->objToPool = scene.find_template("Coin");
        p->initLength = 1;
        p->handleActiveState = c.handle;
        scene.frame(1.0f / 60);
        eng::Object* o = p->objPool.back().get();
        EXPECT_EQ(o->active_self(), c.madeActive);
        p->Take_From_Pool();
        EXPECT_EQ(o->active_self(), c.takenActive);
        p->Return_To_Pool(o);
        EXPECT_EQ(o->active_self(), c.returnedActive);
    }
}

TEST_F(PoolTest, ReturnCanBringTheObjectBackUnderThePoolKeepingItsPlace) {
    pool->handleParentOnReturn = true;
    start(1, 5);
    eng::Object* elsewhere = scene.create_object("Road");
    eng::Object* o = pool->Take_From_Pool();
    o->set_parent(elsewhere);
    o->set_position({3, 40, 0});
    // The return keeps the world position, so under a holder at x 10 an object at x 3 ends up with
    // a local x of -7.
    pool->Return_To_Pool(o);
    EXPECT_EQ(o->parent(), holder);
    EXPECT_EQ(o->position(), (eng::Vec3{3, 40, 0}));
}

TEST_F(PoolTest, RollBackTakesBackCopiesStillUnderThePoolOnly) {
    start(4, 10);
    eng::Object* a = pool->Take_From_Pool();
    // Takes come off the end of the list, so of the four children a is the last, b the third and
    // moved the second, which leaves the first one waiting.
    eng::Object* b = pool->Take_From_Pool();
    eng::Object* moved = pool->Take_From_Pool();
    moved->set_parent(scene.create_object("Road"));
    pool->RollBack();
    EXPECT_EQ(pool->poolLength, 3);
    EXPECT_EQ(eng::Log::count("Trying to add same inside object to pool again"), 0u);
    // Returned in child order (b was made before a), after the one that never left.
    ASSERT_EQ(pool->objPool.size(), 3u);
    EXPECT_EQ(pool->objPool[1].get(), b);
    EXPECT_EQ(pool->objPool[2].get(), a);
    EXPECT_EQ(moved->parent()->name(), "Road");
}

TEST_F(PoolTest, AWaitingObjectDestroyedFromOutsideIsSkipped) {
    start(2, 10);
    eng::Object* first = pool->objPool.front().get();
    // The back entry is the one the next take would hand out, so the take has to pass over it to
    // reach the front one.
    scene.destroy(pool->objPool.back().get());
    scene.frame(1.0f / 60);
    EXPECT_EQ(pool->Take_From_Pool(), first);
}

} // namespace
