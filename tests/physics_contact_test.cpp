// Contacts and overlaps: enter, stay and exit reach every component of both objects (disabled ones
// too), also between bodies that Box2D itself never pairs; the layer matrix keeps layers apart; a child
// collider belongs to the body it is moved under.
#include "physics_fixture.h"

#include <nlohmann/json.hpp>

#include <algorithm>

using namespace eng;
using physics_test::EventLog;
using physics_test::PhysicsTest;
using Events = std::vector<std::string>;

ENG_REGISTER_COMPONENT(physics_test::EventLog, );

namespace {

struct OverlapCase {
    const char* name;
    std::optional<BodyType> zone_body; // the trigger
    std::optional<BodyType> mover_body;
    bool mover_trigger;
    friend void PrintTo(const OverlapCase& c, std::ostream* os) { *os << c.name; }
};

class NonDynamicOverlap : public PhysicsTest, public ::testing::WithParamInterface<OverlapCase> {};

TEST_P(NonDynamicOverlap, EnterStayExitAsTheMoverPassesThroughTheTrigger) {
    const OverlapCase& c = GetParam();
    Object* zone = box("Zone", {0, 0}, c.zone_body, {2, 2}, true);
    Object* mover = box("Mover", {5, 0}, c.mover_body, {1, 1}, c.mover_trigger);
    EventLog* zone_log = log_on(zone);
    zone_log->set_enabled(false); // contacts reach disabled components too
    EventLog* mover_log = log_on(mover);
    step();
    EXPECT_EQ(zone_log->take(), Events{});
    mover->set_position({0.5f, 0, 0});
    step();
    EXPECT_EQ(zone_log->take(), Events{"overlap_enter Mover"});
    EXPECT_EQ(mover_log->take(), Events{"overlap_enter Zone"});
    step();
    EXPECT_EQ(zone_log->take(), Events{"overlap_stay Mover"});
    EXPECT_EQ(mover_log->take(), Events{"overlap_stay Zone"});
    mover->set_position({5, 0, 0});
    step();
    EXPECT_EQ(zone_log->take(), Events{"overlap_exit Mover"});
    EXPECT_EQ(mover_log->take(), Events{"overlap_exit Zone"});
    step();
    EXPECT_EQ(zone_log->take(), Events{});
}

INSTANTIATE_TEST_SUITE_P(
    Physics, NonDynamicOverlap,
    ::testing::Values(OverlapCase{"KinematicTriggerAndStaticTrigger", BodyType::Kinematic, BodyType::Static, true},
                      OverlapCase{"StaticTriggerAndKinematicSolid", BodyType::Static, BodyType::Kinematic, false},
                      OverlapCase{"TriggersWithoutBodies", std::nullopt, std::nullopt, true},
                      OverlapCase{"TriggerWithoutBodyAndKinematicTrigger", std::nullopt, BodyType::Kinematic, true},
                      OverlapCase{"KinematicTriggerAndDynamicSolid", BodyType::Kinematic, BodyType::Dynamic, false}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(PhysicsTest, CarRunningIntoAnotherGetsOneContactEnterOnBothSides) {
    Object* player = box("Player", {0, 0}, BodyType::Dynamic, {0.6f, 1.6f});
    Object* traffic = box("Traffic", {0, 3}, BodyType::Dynamic, {0.6f, 1.6f});
    rb(player)->set_velocity({0, 10});
    EventLog* p = log_on(player);
    EventLog* t = log_on(traffic);
    step(30);
    auto count = [](const Events& e, const std::string& what) { return std::count(e.begin(), e.end(), what); };
    EXPECT_EQ(count(p->events, "contact_enter Traffic"), 1);
    EXPECT_EQ(count(t->events, "contact_enter Player"), 1);
    ASSERT_FALSE(p->events.empty());
    EXPECT_EQ(p->events.front(), "contact_enter Traffic");
    EXPECT_EQ(p->last.other_body, traffic);
    EXPECT_GT(rb(traffic)->velocity().y, 1.0f); // pushed ahead
}

TEST_F(PhysicsTest, LayerMatrixFromSceneDataLetsIgnoredLayersPassThrough) {
    json doc = json::parse(R"({
      "settings": {"physics": {"ignore": [[8, 9]]}},
      "objects": [
        {"name": "Car", "layer": 8, "position": [0, 0], "components": [
          {"type": "Rigidbody2D", "fields": {"mass": 5}},
          {"type": "BoxCollider2D", "fields": {"size": [1, 1]}},
          {"type": "physics_test::EventLog"}]},
        {"name": "Ghost", "layer": 9, "position": [0, 0.5], "components": [
          {"type": "Rigidbody2D"}, {"type": "BoxCollider2D"}]},
        {"name": "Wall", "layer": 10, "position": [6, 0], "components": [{"type": "BoxCollider2D"}]}
      ]})");
    std::string error;
    ASSERT_TRUE(scene.load_json(doc, "layers.json", &error)) << error;
    Object* car = scene.find("Car");
    Object* ghost = scene.find("Ghost");
    step(5);
    EXPECT_EQ(car->get_component<EventLog>()->take(), Events{});
    EXPECT_FLOAT_EQ(ghost->position().y, 0.5f) << "ignored layers must not push each other apart";
    scene.find("Wall")->set_position({0, -0.5f, 0});
    step();
    EXPECT_EQ(car->get_component<EventLog>()->take(), Events{"contact_enter Wall"});
}

TEST_F(PhysicsTest, BrokenPhysicsSettingsFailTheLoadWithThePlace) {
    world(); // the world exists before the load, so it checks the settings
    std::string error;
    EXPECT_FALSE(scene.load_json(json::parse(R"({"settings": {"physics": {"ignore": [[8, 40]]}}})"), "bad.json", &error));
    EXPECT_NE(error.find("bad.json"), std::string::npos) << error;
    EXPECT_NE(error.find("ignore"), std::string::npos) << error;
}

TEST_F(PhysicsTest, ChildColliderBelongsToTheBodyItIsMovedUnder) {
    Object* car_a = scene.create_object("CarA");
    car_a->add_component<Rigidbody2D>();
    Object* car_b = scene.create_object("CarB");
    car_b->set_position({10, 0, 0});
    car_b->add_component<Rigidbody2D>();
    Object* bumper = box("Bumper", {0, 1}, std::nullopt, {0.5f, 0.5f}, false, 0, car_a);
    Object* zone = box("Zone", {0, 1}, std::nullopt, {1, 1}, true);
    EventLog* zone_log = log_on(zone);
    EventLog* body_log = log_on(car_a);
    body_log->set_enabled(false);
    step();
    EXPECT_EQ(zone_log->take(), Events{"overlap_enter Bumper"});
    EXPECT_EQ(zone_log->last.other_body, car_a);
    EXPECT_EQ(body_log->take(), Events{"overlap_enter Zone"}) << "the body's object hears of its child's contacts";

    bumper->set_parent(car_b, false); // local (0, 1) under CarB: (10, 1) in the world
    step();
    EXPECT_EQ(zone_log->take(), Events{"overlap_exit Bumper"});
    EXPECT_EQ(bumper->get_component<BoxCollider2D>()->attached_rigidbody(), rb(car_b));
    rb(car_b)->set_velocity({0, 1});
    step(50); // CarB, and the bumper with it, one unit up
    RayHit hit = world().ray_cast({10, 0}, {0, 1}, 10);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit.object, bumper);
    EXPECT_EQ(hit.body_object, car_b);
    EXPECT_NEAR(hit.point.y, 1.75f, 1e-3);
}

TEST_F(PhysicsTest, DestroyedPartyEndsTheOverlapForTheOtherOne) {
    Object* zone = box("Finish", {0, 0}, BodyType::Static, {4, 1}, true);
    Object* coin = box("Coin", {0, 0}, BodyType::Kinematic, {0.5f, 0.5f}, true);
    EventLog* zone_log = log_on(zone);
    step();
    EXPECT_EQ(zone_log->take(), Events{"overlap_enter Coin"});
    scene.destroy(coin);
    scene.frame(0);
    EXPECT_EQ(zone_log->take(), Events{"overlap_exit Coin"});
    step();
    EXPECT_EQ(zone_log->take(), Events{});
}

} // namespace

namespace {

// Pairs of colliders that are not dynamic are kept from step to step: they change when either side moves
// (by a transform or by its own velocity) or when the layer matrix changes, and only then.
TEST_F(PhysicsTest, StillPairsChangeWhenEitherSideMovesOrTheLayersChange) {
    Object* zone = box("Zone", {0, 0}, std::nullopt, {2, 2}, true, 1);
    Object* coin = box("Coin", {0.5f, 0}, std::nullopt, {0.5f, 0.5f}, true, 2);
    EventLog* log = log_on(coin);
    step();
    EXPECT_EQ(log->take(), Events{"overlap_enter Zone"});
    step(3);
    EXPECT_EQ(log->take(), (Events{"overlap_stay Zone", "overlap_stay Zone", "overlap_stay Zone"}));
    world().set_layers_collide(1, 2, false);
    step();
    EXPECT_EQ(log->take(), Events{"overlap_exit Zone"});
    world().set_layers_collide(1, 2, true);
    step();
    EXPECT_EQ(log->take(), Events{"overlap_enter Zone"});
    zone->set_position({10, 0, 0}); // the other side moves
    step();
    EXPECT_EQ(log->take(), Events{"overlap_exit Zone"});
    // A kinematic trigger that moves by its velocity alone, with no transform set, is seen too.
    Object* sweeper = box("Sweeper", {0.5f, -5}, BodyType::Kinematic, {1, 1}, true, 1);
    rb(sweeper)->set_velocity({0, 10});
    Events seen;
    for (int i = 0; i < 60; ++i) {
        step();
        for (auto& e : log->take())
            if (seen.empty() || seen.back() != e) seen.push_back(e);
    }
    EXPECT_EQ(seen, (Events{"overlap_enter Sweeper", "overlap_stay Sweeper", "overlap_exit Sweeper"}));
}

// Boxes overlap exactly as the exact test says, whichever way it is found: deep crossings, slivers, and
// corners whose boxes touch while the shapes stay apart.
TEST_F(PhysicsTest, NonDynamicBoxesOverlapAsTheirShapesDo) {
    struct Case {
        const char* name;
        Vec2 at;
        float degrees;
        bool overlap;
    };
    const Case cases[] = {
        {"deep", {0.5f, 0.5f}, 0, true},
        {"sliver", {0.9995f, 0}, 0, true},         // squares 1 wide, crossing by 0.0005
        {"apart", {1.05f, 0}, 0, false},
        {"corners", {1.015f, 1.015f}, 0, false},   // their boxes (with Box2D's skin) touch, the corners do not
        {"turned", {0.5f, 0.5f}, 45, true},
        {"turned apart", {1.6f, 0}, 45, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Object* a = box(std::string("A ") + c.name, {0, 0}, std::nullopt, {1, 1}, true);
        Object* b = box(std::string("B ") + c.name, c.at, std::nullopt, {1, 1}, false);
        b->set_rotation({0, 0, c.degrees});
        EventLog* log = log_on(a);
        step();
        Events got = log->take();
        EXPECT_EQ(!got.empty() && got[0].rfind("overlap_enter", 0) == 0, c.overlap) << (got.empty() ? "" : got[0]);
        scene.destroy(a);
        scene.destroy(b);
        scene.frame(0);
    }
}

// Only the flat placement reaches physics: a spin about the road's own axes, or a change of depth, leaves
// the collider's body where it is.
TEST_F(PhysicsTest, SpinsAboutTheRoadsAxesDoNotMoveBodies) {
    Object* coin = box("Coin", {1, 2}, std::nullopt, {0.5f, 0.5f}, true);
    step();
    b2Body* body = coin->get_component<BoxCollider2D>()->box2d_fixture()->GetBody();
    coin->set_local_rotation({0, 90, 0});
    coin->set_local_position({1, 2, 5});
    EXPECT_EQ(body->GetAngle(), 0.0f);
    EXPECT_EQ(body->GetPosition(), b2Vec2(1, 2));
    coin->set_local_rotation({0, 90, 90});
    EXPECT_NEAR(body->GetAngle(), kDegToRad * 90, 1e-6);
}

} // namespace
