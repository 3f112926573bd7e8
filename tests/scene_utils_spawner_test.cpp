/*
 * Drives Util_Spawner frame by frame and checks when it spawns, where and at what size the copies
 * land, and which source they come from. The fixture gives the spawner two templates and a
 * separate parent object, so counting that parent's children shows how many unpooled copies were
 * placed. Timing tests run frames with spawning on, while others call Generate or ManuallyGenerate
 * directly, which need no timer. The placement checks depend on seeding the shared random
 * generator and repeating the draws in the spawner's own order.
 */
#include "engine/log.h"
#include "engine/random.h"
#include "engine/scene.h"
#include "scene_utils/Util_ObjPool.h"
#include "scene_utils/Util_Spawner.h"

#include "process_state.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class SpawnerTest : public SceneTest {
protected:
    void SetUp() override {
        SceneTest::SetUp();
        scene.add_template({"Cone", {{"name", "Cone"}, {"scale", 2}}, "test"});
        scene.add_template({"Barrel", {{"name", "Barrel"}, {"scale", 2}}, "test"});
        make_spawner();
    }
    // Replaces both spawned and sp, so a test can call it again to start with a fresh timer. The
    // earlier spawner stays in the scene and goes on running unless the caller disables it first.
    void make_spawner() {
        spawned = scene.create_object("Spawned");
        eng::Object* o = scene.create_object("Spawner");
        o->set_position({5, 50, 1});
        sp = o->add_component<Util_Spawner>();
        sp->spawnTemplates = {scene.find_template("Cone"), scene.find_template("Barrel")};
        sp->parent = spawned;
    }
    // Frame numbers (from 1) at which a timed spawn happened.
    std::vector<int> run(int frames, float dt) {
        std::vector<int> at;
        for (int f = 1; f <= frames; ++f) {
            int before = spawned->child_count();
            scene.frame(dt);
            if (spawned->child_count() > before) at.push_back(f);
        }
        return at;
    }

    eng::Object* spawned = nullptr;
    Util_Spawner* sp = nullptr;
};

TEST_F(SpawnerTest, TimedSpawnsRestartTheTimerFromZeroSoIntervalsRoundUpToWholeFrames) {
    struct Case {
        float dt;
        std::vector<int> frames;
    };
    // The interval is 0.5 s. At 0.2 s a frame it is passed on frame 3 with 0.6 s on the timer, and
    // the extra 0.1 s is dropped; carrying it over would cut the next wait to 0.4 s, two frames
    // instead of three.
    for (const Case& c : {Case{0.125f, {4, 8, 12}}, Case{0.2f, {3, 6, 9, 12}}, Case{0.3f, {2, 4, 6, 8, 10, 12}}}) {
        SCOPED_TRACE(c.dt);
        sp->set_enabled(false);
        make_spawner();
        EXPECT_EQ(run(12, c.dt), c.frames);
    }
}

TEST_F(SpawnerTest, TimeAccumulatesWhileSpawningIsOff) {
    sp->canSpawn = false;
    EXPECT_TRUE(run(24, 0.125f).empty()); // 3 s
    EXPECT_FLOAT_EQ(sp->spawnTimer, 3.0f);
    sp->canSpawn = true;
    // The 3 s gathered are worth one spawn, not six: frame 1 spawns and zeroes the timer, and the
    // next 0.5 s takes four more frames, up to frame 5.
    EXPECT_EQ(run(5, 0.125f), (std::vector<int>{1, 5}));
}

TEST_F(SpawnerTest, DifficultyStepsClampIntoTheirBoundsButMultiplyingDoesNot) {
    sp->More_Difficulty(); // from 0, below the minimum: up to the minimum
    EXPECT_FLOAT_EQ(sp->difficulty_Adder, 0.1f);
    sp->More_Difficulty();
    EXPECT_FLOAT_EQ(sp->difficulty_Adder, 0.1f);
    sp->Less_Difficulty();
    EXPECT_FLOAT_EQ(sp->difficulty_Adder, 0.11f);
    sp->Less_Difficulty();
    EXPECT_FLOAT_EQ(sp->difficulty_Adder, 0.12f);
    // Each step adds 0.01, so 60 steps from 0.12 would reach 0.72; the result stops at the upper
    // bound of 0.5.
    for (int i = 0; i < 60; ++i) sp->Less_Difficulty();
    EXPECT_FLOAT_EQ(sp->difficulty_Adder, 0.5f);
    sp->Difficulty_Adder_Mul(3);
    EXPECT_FLOAT_EQ(sp->difficulty_Adder, 1.5f);
    sp->Difficulty_Adder_Mul(0);
    EXPECT_FLOAT_EQ(sp->difficulty_Adder, 0.0f);

    // A larger adder means a longer wait: at 0 the interval was 0.5 s, and at 0.5 it takes eight
    // frames of 0.125 s.
    sp->difficulty_Adder = 0.5f; // interval 1 s
    EXPECT_EQ(run(16, 0.125f), (std::vector<int>{8, 16}));
}

TEST_F(SpawnerTest, ResetDestroysCopiesUnlessPoolingAndClearsTheDifficulty) {
    sp->ManuallyGenerate(2);
    sp->difficulty_Adder = 0.3f;
    sp->Reset();
    EXPECT_EQ(sp->difficulty_Adder, 0.0f);
    EXPECT_EQ(spawned->child_count(), 2); // gone at the end of the frame
    sp->canSpawn = false;
    scene.frame(1.0f / 60);
    EXPECT_EQ(spawned->child_count(), 0);

    sp->ManuallyGenerate(1);
    // The copy was placed before this flag was set, so what spares it is the flag's value when
    // Reset runs, not how the copy was made.
    sp->usePooling = true;
    sp->Reset();
    scene.frame(1.0f / 60);
    EXPECT_EQ(spawned->child_count(), 1);
}

TEST_F(SpawnerTest, ManuallyGeneratePlacesAllAtOnceAndLeavesTheTimer) {
    sp->canSpawn = false;
    run(2, 0.125f);
    for (int count : {3, 0, -2}) sp->ManuallyGenerate(count);
    EXPECT_EQ(spawned->child_count(), 3);
    EXPECT_FLOAT_EQ(sp->spawnTimer, 0.25f);
}

TEST_F(SpawnerTest, PlacementAndScaleFollowTheDrawsInOrder) {
    struct Case {
        eng::Vec3 area;
        float variation;
    };
    for (Case c : {Case{{0, 0, 0}, 0}, Case{{2, 3, 0}, 0.2f}, Case{{1, 1, 1}, 0.5f}}) {
        SCOPED_TRACE(c.variation);
        sp->spawnArea = c.area;
        sp->sizeVariation = c.variation;
        eng::Random::seed(7);
        int index = eng::Random::range(0, 2);
        // Each draw has its own initialiser, and these run from left to right. As arguments of a
        // single function call their order would be unspecified, and the expected axes could be
        // swapped.
        float dx = eng::Random::range(-1.0f, 1.0f), dy = eng::Random::range(-1.0f, 1.0f),
              dz = eng::Random::range(-1.0f, 1.0f);
        // Without variation no scale is drawn and the template's 2 stays. Otherwise the drawn
        // value replaces that 2 rather than multiplying it, so a variation of 0.2 gives 0.8 to
        // 1.2, not 1.6 to 2.4.
        float s = c.variation != 0 ? eng::Random::range(1 - c.variation, 1 + c.variation) : 2.0f;
        eng::Random::seed(7);
        sp->Generate();
        eng::Object* o = spawned->child(spawned->child_count() - 1);
        EXPECT_EQ(o->name(), index == 0 ? "Cone" : "Barrel");
        EXPECT_EQ(o->position(), (eng::Vec3{5 + dx * c.area.x, 50 + dy * c.area.y, 1 + dz * c.area.z}));
        EXPECT_EQ(o->local_scale(), (eng::Vec3{s, s, s}));
        EXPECT_GE(s, 1 - c.variation);
        EXPECT_LE(s, c.variation != 0 ? 1 + c.variation : 2.0f);
    }
    EXPECT_EQ(spawned->child(0)->position(), (eng::Vec3{5, 50, 1}));
}

TEST_F(SpawnerTest, PoolingTakesFromThePoolActivatesAndStopsWhenItIsDry) {
    eng::Object* ph = scene.create_object("Pool");
    auto* pool = ph->add_component<Util_ObjPool>();
    pool->objToPool = scene.find_template("Cone");
    pool->initLength = 1;
    pool->maxLenght = 2;
    pool->handleActiveState = true;
    sp->usePooling = true;
    sp->objPool = pool;
    sp->canSpawn = false;
    scene.frame(1.0f / 60);
    // The first spawn takes the waiting copy, the second has the pool make another, and the third
    // meets the limit of 2 and gets nothing. Both copies stay under the pool's object, which is
    // why spawned has no children.
    sp->ManuallyGenerate(3);
    EXPECT_EQ(ph->child_count(), 2);
    EXPECT_EQ(spawned->child_count(), 0);
    EXPECT_TRUE(ph->child(0)->active_self());
    EXPECT_TRUE(ph->child(1)->active_self());
    EXPECT_EQ(eng::Log::count("Pool Limit reached."), 1u);
}

// While spawning is off the spawner builds one more copy of each template entry a frame, up to buildAhead
// (an entry listed twice keeps twice as many, and the count stops at its bound); a spawn takes one of
// them, with the same draws and the same result as a copy built then.
TEST_F(SpawnerTest, CopiesAreBuiltAheadWhileOffAndASpawnFromThemIsTheSame) {
    const eng::Template* cone = scene.find_template("Cone");
    const eng::Template* barrel = scene.find_template("Barrel");
    sp->spawnTemplates = {cone, barrel, cone};
    sp->spawnArea = {2, 3, 1};
    sp->canSpawn = false;
    sp->buildAhead = 2;
    scene.frame(0.125f);
    EXPECT_EQ(scene.built_ahead(cone), 2u); // one a frame for each of its two entries
    EXPECT_EQ(scene.built_ahead(barrel), 1u);
    for (int f = 0; f < 5; ++f) scene.frame(0.125f);
    EXPECT_EQ(scene.built_ahead(cone), 4u);
    EXPECT_EQ(scene.built_ahead(barrel), 2u);
    EXPECT_EQ(spawned->child_count(), 0);
    EXPECT_EQ(scene.find("Cone"), nullptr) << "a copy waiting is not in the scene";

    // What the same draws place without copies built ahead.
    struct Placed {
        std::string name;
        eng::Vec3 at, scale;
        bool operator==(const Placed&) const = default;
    };
    auto spawn_three = [&] {
        std::vector<Placed> out;
        eng::Random::seed(11);
        for (int i = 0; i < 3; ++i) {
            sp->Generate();
            eng::Object* o = spawned->child(spawned->child_count() - 1);
            out.push_back({o->name(), o->position(), o->local_scale()});
        }
        return out;
    };
    std::vector<Placed> ahead = spawn_three();
    EXPECT_EQ(scene.built_ahead(cone) + scene.built_ahead(barrel), 3u) << "three taken of six";
    scene.add_template({"Other", {{"name", "Other"}}, "test"}); // a template changed: what waits is dropped
    EXPECT_EQ(scene.built_ahead(cone) + scene.built_ahead(barrel), 0u);
    EXPECT_EQ(spawn_three(), ahead) << "built as they are spawned";

    // At the bound, and one past it.
    for (int asked : {Util_Spawner::kMaxBuildAhead, Util_Spawner::kMaxBuildAhead + 1}) {
        SCOPED_TRACE(asked);
        sp->spawnTemplates = {barrel};
        sp->buildAhead = asked;
        // One copy is built a frame, so this is enough to reach the bound from zero with five
        // frames left over to show that it holds. The second round starts with the bound already
        // reached.
        for (int f = 0; f < Util_Spawner::kMaxBuildAhead + 5; ++f) scene.frame(0.125f);
        EXPECT_EQ(scene.built_ahead(barrel), static_cast<size_t>(Util_Spawner::kMaxBuildAhead));
    }
    // Spawning on, or pooling: nothing more is built.
    sp->spawnTemplates = {cone};
    scene.add_template({"Another", {{"name", "Another"}}, "test"}); // drops what waits
    sp->canSpawn = true;
    // The timer kept adding up while spawning was off, so a half-second interval would already be
    // over in the next frame. buildAhead still asks for copies here, so only canSpawn in the first
    // frame and usePooling in the second keep the count at zero.
    sp->spawnDelay = 100;
    scene.frame(0.125f);
    sp->canSpawn = false;
    sp->usePooling = true;
    scene.frame(0.125f);
    EXPECT_EQ(scene.built_ahead(cone), 0u);
}

TEST_F(SpawnerTest, MissingSourcesPlaceNothingWithOneLine) {
    sp->spawnTemplates.clear();
    sp->Generate();
    sp->usePooling = true;
    sp->Generate();
    EXPECT_EQ(spawned->child_count(), 0);
    // One line comes from the empty template list and one from pooling with no pool assigned. The
    // whole log is counted, so an extra message from either call would fail here.
    EXPECT_EQ(eng::Log::lines().size(), 2u);
}

} // namespace
