// Pickups and coin stacks on the real physics: what the player's trigger and the removal zone do to a
// pickup, and how a stack lays out its column from the pools.
#include "driving/CoinStack.h"
#include "driving/Pickup.h"
#include "engine/log.h"
#include "engine/prefs.h"
#include "engine/random.h"
#include "engine/scene.h"
#include "scene_utils/Util_ObjPool.h"
#include "values/Util_GlobalValues.h"

#include "process_state.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using GV = Util_GlobalValues;
using json = nlohmann::json;

// Runs pickups and coin stacks in a live scene, with two small object pools and a temporary
// preference store behind the coin and gem values. The fixture builds templates and pools from
// JSON, then steps one frame so the pools can fill. Tests put pickups on the road, move a tagged
// trigger onto them and step the scene, because contacts are delivered during a frame. They then
// check the value, the saved preference and where the pickup went. Stacks draw on the same pools
// when their object is activated, so pool limits shape the column.
json pickup_template(const char* type, float value) {
    return {{"layer", 10},
            {"components",
             {{{"type", "CircleCollider2D"}, {"fields", {{"radius", 0.2}, {"is_trigger", true}}}},
              {{"type", "Pickup"}, {"fields", {{"type", type}, {"value", value}}}}}}};
}

// The "#" makes objToPool refer to a template by name. init is the number of copies made up front
// and max the cap on copies; the key "maxLenght" has to match the spelling of the component's
// field.
json pool(const char* name, const char* tmpl, int init, int max) {
    return {{"name", name},
            {"components",
             {{{"type", "Util_ObjPool"},
               {"fields", {{"objToPool", std::string("#") + tmpl}, {"initLength", init}, {"maxLenght", max},
                           {"handleActiveState", true}, {"handleParentOnReturn", true}}}}}}};
}

class RoadPickup : public ::testing::Test {
protected:
    void SetUp() override {
        scene.make_current();
        eng::Log::set_console(false);
        eng::Log::clear();
        reset_process_state();
        // The process id and test name keep test processes running side by side out of each
        // other's store.
        dir_ = fs::temp_directory_path() /
               ("swerve_road_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        ASSERT_TRUE(prefs_.open(dir_.string()));
        // The store and the two values are set up after reset_process_state(), so that the reset
        // cannot undo them.
        GV::Set_Store(&prefs_);
        GV::Add_Value("Coin", GV::Int(100), GV::ValueType::Int, false);
        GV::Add_Value("Gem", GV::Int(3), GV::ValueType::Int, false);
        // Shield has a template but no pool, so it can only be placed as a loose copy.
        json doc = {{"templates",
                     {{"Silver", pickup_template("Coin", 1)}, {"Gem", pickup_template("Gem", 1)},
                      {"Shield", pickup_template("Shield", 0)}}},
                    {"objects", {{{"name", "Pools"}, {"children", {pool("Silver", "Silver", 4, 8), pool("Gems", "Gem", 2, 4)}}}}}};
        std::string error;
        ASSERT_TRUE(scene.load_json(doc, "pickups.json", &error)) << error;
        frame(); // the pools fill themselves
        silver = scene.find("Pools/Silver")->get_component<Util_ObjPool>();
        gems = scene.find("Pools/Gems")->get_component<Util_ObjPool>();
    }
    void TearDown() override {
        // The value store holds a pointer to prefs_, so it is detached before prefs_ is closed and
        // later destroyed.
        GV::Set_Store(nullptr);
        reset_process_state();
        prefs_.close();
        fs::remove_all(dir_);
    }
    void frame(int n = 1) {
        for (int i = 0; i < n; ++i) scene.frame(1.0f / 60);
    }
    // A pickup handed out by `from` (none: a loose copy of `tmpl`), placed on the road at `at`.
    Pickup* place(Util_ObjPool* from, const char* tmpl, eng::Vec3 at) {
        // With a pool given, tmpl is not used and may be null. The pool must still have a copy to
        // hand out, as the result is used unchecked.
        eng::Object* o = from ? from->Take_From_Pool() : scene.instantiate(scene.find_template(tmpl));
        auto* p = o->get_component<Pickup>();
        // A loose copy is left without an originPool, and the tests expect such a pickup to be
        // destroyed instead of returned.
        if (from) p->originPool = from;
        o->set_position(at);
        return p;
    }
    // A trigger with this tag on a dynamic body, as the player's effects holder or the removal zone rides.
    eng::Object* sweep(const std::string& tag, eng::Vec3 at) {
        std::string error;
        // The body is kinematic, so forces do not move it and it stays where a test puts it. Its
        // half width of 0.5 and the pickup radius of 0.2 make them touch within 0.7 along an axis,
        // so pickups 3 apart are met one at a time.
        json d = {{"name", tag}, {"tag", tag}, {"layer", 9}, {"position", {at.x, at.y, at.z}},
                  {"components",
                   {{{"type", "Rigidbody2D"}, {"fields", {{"body_type", "Kinematic"}}}},
                    {{"type", "BoxCollider2D"}, {"fields", {{"size", {1.0, 1.0}}, {"is_trigger", true}}}}}}};
        scene.add_template({tag, d, "pickups.json"});
        return scene.instantiate(scene.find_template(tag));
    }
    // The key must already be registered as an Int, because the result of As_Int is dereferenced
    // directly.
    int value(const char* key) { return *GV::As_Int(GV::Get_Value(key)); }

    // Members are destroyed in reverse order, so the scene outlives prefs_. The two pool pointers
    // belong to objects in the scene and are not owned here.
    eng::Scene scene;
    fs::path dir_;
    eng::PrefStore prefs_;
    Util_ObjPool* silver = nullptr;
    Util_ObjPool* gems = nullptr;
};

TEST_F(RoadPickup, CollectedPickupsAddTheirWholeValueSaveItAndGoBackToTheirPool) {
    struct Case {
        bool gem;
        float value;
        const char* key;
        int added;
    };
    // Values are cut toward zero: 1.9 adds 1, and -0.5 adds 0 where rounding down would take a
    // coin away. Coins thus go 100, 101, 101, 106, and gems go from 3 to 5.
    const Case cases[] = {{false, 1.9f, "Coin", 1}, {false, -0.5f, "Coin", 0}, {true, 2.0f, "Gem", 2}, {false, 5.0f, "Coin", 5}};
    eng::Object* player = sweep("Player", {0, -5, 0});
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " " + std::to_string(c.value));
        Util_ObjPool* from = c.gem ? gems : silver;
        Pickup* p = place(from, nullptr, {0, 0, 0});
        p->value = c.value;
        p->autoRotate = true;
        p->rotation = {0, 90, 30};
        // The player waits 5 units away during these frames, so the pickup can spin without being
        // collected.
        frame(3);
        EXPECT_NE(p->object()->rotation().z, 0.0f); // it spins while it waits
        int before = value(c.key);
        int changes = 0;
        auto counter = eng::make_action<GValue>([&changes](GValue) { ++changes; });
        GV::Add_Listener(c.key, counter, false);
        // Read after the pickup was taken out, so its return must raise the length by exactly one.
        int waiting = from->poolLength;

        player->set_position({0, 0, 0});
        frame();
        // The listener refers to this iteration's local counter, so it has to be removed before
        // that variable goes out of scope.
        GV::Remove_Listener(c.key, counter);
        EXPECT_EQ(value(c.key), before + c.added);
        EXPECT_EQ(changes, 1); // also when nothing was added
        EXPECT_EQ(prefs_.get_int(c.key, -1), before + c.added);
        EXPECT_EQ(from->poolLength, waiting + 1);
        // A returned copy must be fit for reuse: inactive, back under the pool's object and with
        // the spin cleared from its rotation.
        EXPECT_FALSE(p->object()->active_self());
        EXPECT_EQ(p->object()->parent(), from->object());
        EXPECT_EQ(p->object()->rotation(), (eng::Vec3{0, 0, 0}));
        // Moving away and stepping a frame ends the contact, so the next pickup is not placed
        // inside the player's trigger.
        player->set_position({0, -5, 0});
        frame();
    }
}

TEST_F(RoadPickup, LoosePickupsAreDestroyedAndPowerUpsStayUntilTheFinish) {
    // Ref turns false once its object is destroyed, which lets the test tell a destroyed pickup
    // from one that is merely inactive. A raw pointer would dangle.
    eng::Ref<eng::Object> loose = place(nullptr, "Silver", {0, 0, 0})->object();
    eng::Ref<eng::Object> shield = place(nullptr, "Shield", {3, 0, 0})->object();
    eng::Ref<eng::Object> pooled = place(silver, nullptr, {6, 0, 0})->object();
    int coins = value("Coin");
    eng::Object* player = sweep("Player", {0, 0, 0});
    frame();
    EXPECT_FALSE(loose);
    EXPECT_EQ(value("Coin"), coins + 1);

    player->set_position({3, 0, 0});
    frame();
    ASSERT_TRUE(shield);
    EXPECT_TRUE(shield->active_self());

    // The player leaves first, so whatever happens to the shield next is the finish's doing.
    player->set_position({0, -20, 0});
    eng::Object* finish = sweep("Finish", {3, 0, 0});
    frame();
    EXPECT_FALSE(shield);
    finish->set_position({6, 0, 0});
    frame();
    // A pooled pickup outlives the finish: the object still exists but is inactive, unlike the
    // loose shield, which was destroyed.
    ASSERT_TRUE(pooled);
    EXPECT_FALSE(pooled->active_self());
    EXPECT_EQ(value("Coin"), coins + 1); // the finish collects nothing
}

class RoadStack : public RoadPickup {
protected:
    CoinStack* stack_at(eng::Vec3 at, int min, int max) {
        eng::Object* o = scene.create_object("Stack");
        // The column is built on activation, so the object stays inactive until the pools and
        // bounds are set and the test switches it on.
        o->set_active(false);
        o->set_position(at);
        auto* s = o->add_component<CoinStack>();
        s->coinSilverPool = silver;
        // Gold shares the silver pool, so every item that is not a gem comes from one place.
        s->coinGoldPool = silver;
        s->gemPool = gems;
        s->minCount = min;
        s->maxCount = max;
        return s;
    }
    // Gives every item of the stack back, as the finish would.
    void empty(CoinStack* s) {
        while (s->object()->child_count() > 0) s->object()->child(0)->get_component<Pickup>()->JobDone();
    }
};

TEST_F(RoadStack, DefaultColumnsHoldTenToNineteenItemsHalfAUnitApartInOneOfThreeLanes) {
    // The longest column has 19 items, so a cap of 40 keeps the pool limit from leaving gaps in
    // this test.
    silver->maxLenght = 40;
    gems->maxLenght = 40;
    // A fixed seed makes the 200 runs draw the same counts and lanes every time.
    eng::Random::seed(7);
    CoinStack* s = stack_at({0, 50, 0}, 10, 20);
    std::set<int> counts;
    std::set<float> lanes;
    for (int run = 0; run < 200; ++run) {
        // Activation moves the stack sideways into a lane, so each run starts again from the
        // middle.
        s->object()->set_position({0, 50, 0});
        s->object()->set_active(true);
        eng::Object* o = s->object();
        counts.insert(o->child_count());
        lanes.insert(o->position().x);
        for (int i = 0; i < o->child_count(); ++i) {
            eng::Object* item = o->child(i);
            // Item 0 sits on the stack itself and item 9 at 4.5. Multiples of a half are exact in
            // a float, so plain equality works.
            EXPECT_EQ(item->local_position(), (eng::Vec3{0, 0.5f * static_cast<float>(i), 0}));
            EXPECT_TRUE(item->active_in_hierarchy());
            auto* p = item->get_component<Pickup>();
            EXPECT_EQ(p->originPool.get(), p->type == Pickup::PickupType::Gem ? gems : silver);
        }
        // Items go back before the stack is switched off, so the next column starts with no
        // children and full pools.
        empty(s);
        o->set_active(false);
    }
    // The upper bound of 20 is exclusive, so counts run from 10 to 19.
    EXPECT_EQ(*counts.begin(), 10);
    EXPECT_EQ(*counts.rbegin(), 19);
    EXPECT_EQ(lanes, (std::set<float>{-1, 0, 1}));
}

TEST_F(RoadStack, APoolAtItsLimitLeavesGapsAndEqualBoundsGiveExactlyThatMany) {
    CoinStack* s = stack_at({0, 0, 0}, 12, 12);
    s->gemPool = silver; // every item from the one silver pool, which stops at 8 copies
    s->object()->set_active(true);
    eng::Object* o = s->object();
    EXPECT_EQ(o->child_count(), 8);
    // Twelve items are asked for and the pool can supply 8, so the other 4 requests each log the
    // limit once.
    EXPECT_EQ(eng::Log::count("Pool Limit reached."), 4u);
    // The eighth item sits at 7 x 0.5 = 3.5.
    EXPECT_EQ(o->child(7)->local_position().y, 3.5f);

    // Back in the pool, all but one: the next column of 9 gets the 7 that are left.
    empty(s);
    o->set_active(false);
    s->minCount = s->maxCount = 9;
    // Holding one copy outside the stack leaves 7 of the 8 for the next column, although it asks
    // for 9.
    eng::Object* held = silver->Take_From_Pool();
    ASSERT_NE(held, nullptr);
    o->set_active(true);
    EXPECT_EQ(o->child_count(), 7);
}

} // namespace
