// Ray casts: the closest collider on the layers asked for, with the distance from the ray's start.
#include "physics_fixture.h"

using namespace eng;
using physics_test::PhysicsTest;

namespace {

struct RayCase {
    const char* name;
    uint32_t mask;
    float length;
    const char* expected; // nullptr: no hit
    float distance;
    friend void PrintTo(const RayCase& c, std::ostream* os) { *os << c.name; }
};

class RayCast : public PhysicsTest, public ::testing::WithParamInterface<RayCase> {};

TEST_P(RayCast, ClosestHitOnTheMaskedLayers) {
    const RayCase& c = GetParam();
    // Straight up from (0, 1): a barrier at 3 on layer 0, cars at 5 and 8 on layer 11, one off to the side.
    box("Barrier", {0, 3}, std::nullopt, {1, 1}, false, 0);
    box("Near", {0, 5}, BodyType::Dynamic, {0.6f, 1.6f}, false, 11);
    box("Far", {0, 8}, BodyType::Dynamic, {0.6f, 1.6f}, false, 11);
    box("Aside", {1, 4}, BodyType::Dynamic, {0.6f, 1.6f}, false, 11);
    Object* hidden = box("Parked", {0, 4}, BodyType::Dynamic, {0.6f, 0.6f}, false, 11);
    hidden->set_active(false);
    RayHit hit = world().ray_cast({0, 1}, {0, 1}, c.length, c.mask);
    if (!c.expected) {
        EXPECT_FALSE(hit) << hit.object->name();
        return;
    }
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit.object->name(), c.expected);
    EXPECT_NEAR(hit.distance, c.distance, 1e-4);
    EXPECT_NEAR(hit.point.y, 1 + c.distance, 1e-4);
    EXPECT_NEAR(hit.normal.y, -1, 1e-4);
}

INSTANTIATE_TEST_SUITE_P(Physics, RayCast,
                         ::testing::Values(RayCase{"AllLayersHitTheBarrier", kAllLayers, 14, "Barrier", 1.5f},
                                           RayCase{"Layer11SeesTheNearCar", 1u << 11, 14, "Near", 3.2f},
                                           RayCase{"TooShortSeesNothing", 1u << 11, 3.1f, nullptr, 0},
                                           RayCase{"OtherLayerSeesNothing", 1u << 12, 14, nullptr, 0}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(PhysicsTest, RayCastSeesCollidersPlacedThisFrame) {
    // No step has run since the placement: the query applies pending colliders itself.
    box("Fresh", {0, 5}, BodyType::Kinematic, {1, 1}, false, 11);
    RayHit hit = eng::ray_cast({0, 0}, {0, 2}, 14, 1u << 11);
    ASSERT_TRUE(hit);
    EXPECT_NEAR(hit.distance, 4.5f, 1e-4);
}

} // namespace
