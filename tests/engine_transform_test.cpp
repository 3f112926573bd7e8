// World placement is kept per object between moves: after any change above or at an object, what it
// reports must be what composing its parents' placements afresh gives, to the bit.
#include "engine/math.h"
#include "engine/scene.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace {

// Works out an object's world placement from local values alone and demands that the engine's
// reported position, rotation and scale equal it exactly. One test runs a list of changes over
// four objects in a shared scene, reading every placement before each change and comparing all
// four after it. The other loads a small hierarchy from JSON, moves its root after a read, then
// copies a branch of it.
struct Placement {
    eng::Vec3 pos, rot, scale;
};

// The placement worked out from the local values alone, root first, as the engine composes it.
Placement fresh(const eng::Object* o) {
    if (!o->parent()) return {o->local_position(), o->local_rotation(), o->local_scale()};
    // The parent must be complete first, since its scale and turn act on this object's local
    // position before its position is added.
    Placement p = fresh(o->parent());
    eng::Vec3 l = o->local_position(), s = o->local_scale();
    eng::Vec3 scaled{l.x * p.scale.x, l.y * p.scale.y, l.z * p.scale.z};
    float r = p.rot.z * eng::kDegToRad;
    // Only the z angle turns the offset; x and y angles are carried along but move nothing. With a
    // parent at the origin turned 90 degrees, a local (0, 2, 0) lands at about (-2, 0, 0).
    eng::Vec3 turned = p.rot.z == 0 ? scaled
                                    : eng::Vec3{scaled.x * std::cos(r) - scaled.y * std::sin(r),
                                                scaled.x * std::sin(r) + scaled.y * std::cos(r), scaled.z};
    return {p.pos + turned, p.rot + o->local_rotation(), {p.scale.x * s.x, p.scale.y * s.y, p.scale.z * s.z}};
}

// Compares with no tolerance, so the arithmetic in fresh must keep the engine's order of
// operations: regrouping a sum can change the last bit and fail the tests.
void expect_same(eng::Vec3 a, eng::Vec3 b, const std::string& what) {
    EXPECT_EQ(a.x, b.x) << what;
    EXPECT_EQ(a.y, b.y) << what;
    EXPECT_EQ(a.z, b.z) << what;
}

TEST(TransformTest, KeptPlacementFollowsEveryChangeAboveIt) {
    eng::Scene scene;
    scene.make_current();
    eng::Object* top = scene.create_object("Top");
    eng::Object* mid = scene.create_object("Mid", top);
    eng::Object* leaf = scene.create_object("Leaf", mid);
    eng::Object* other = scene.create_object("Other");
    top->set_local_position({1, 2, 3});
    top->set_local_rotation({0, 0, 30});
    mid->set_local_position({0.5f, -1, 0.25f});
    mid->set_local_scale({2, 3, 1});
    leaf->set_local_position({1, 1, 1});
    other->set_local_position({-4, 7, 0});
    other->set_local_rotation({0, 0, -45});

    struct Change {
        const char* what;
        std::function<void()> apply;
    };
    // The entries build on each other, so their order matters: moving the other parent tests the
    // leaf only because the entry before hung the leaf there.
    const std::vector<Change> changes = {
        {"top moves", [&] { top->set_local_position({3, -2, 3}); }},
        {"top turns", [&] { top->set_local_rotation({0, 0, 75}); }},
        {"top's depth only", [&] { top->set_local_position({3, -2, 9}); }},
        {"top's spin about x only", [&] { top->set_local_rotation({40, 0, 75}); }},
        {"mid scales", [&] { mid->set_local_scale({0.5f, 4, 2}); }},
        {"mid placed in the world", [&] { mid->set_position({10, 10, 0}); }},
        {"leaf turned in the world", [&] { leaf->set_rotation({0, 0, 10}); }},
        {"leaf under another parent, kept in place", [&] { leaf->set_parent(other, true); }},
        {"the other parent moves", [&] { other->set_local_position({2, 2, 2}); }},
        {"mid under the leaf's parent, not kept", [&] { mid->set_parent(other, false); }},
        {"leaf back under mid", [&] { leaf->set_parent(mid, false); }},
        {"mid to the root", [&] { mid->set_parent(nullptr, true); }},
    };
    for (const Change& c : changes) {
        // Every placement read first, so that each is kept when the change comes.
        for (eng::Object* o : {top, mid, leaf, other}) (void)o->position();
        c.apply();
        for (eng::Object* o : {top, mid, leaf, other}) {
            // Taken after the change from the new local values, so for a world-space setter this
            // proves agreement with those values, not arrival at the requested spot.
            Placement want = fresh(o);
            std::string what = std::string(c.what) + ": " + o->name();
            expect_same(o->position(), want.pos, what + " position");
            expect_same(o->rotation(), want.rot, what + " rotation");
            expect_same(o->lossy_scale(), want.scale, what + " scale");
        }
    }
}

TEST(TransformTest, CopiesStartFromTheirOwnDataEvenWhenTheParentWasReadBefore) {
    eng::Scene scene;
    scene.make_current();
    ASSERT_TRUE(scene.load_json(nlohmann::json::parse(R"({"objects": [
        {"name": "Rig", "position": [5, 0, 0], "rotation": [0, 0, 90], "children": [
            {"name": "Arm", "position": [0, 2, 0], "scale": [2, 2, 2], "children": [{"name": "Hand", "position": [1, 0, 0]}]}]}
    ]})"), "test", nullptr));
    eng::Object* rig = scene.find("Rig");
    ASSERT_NE(rig, nullptr);
    (void)scene.find("Rig/Arm/Hand")->position();
    // The hand was just read, and the change comes two levels above it: its position must go from
    // about (3, 2, 0) to about (-2, 2, 0).
    rig->set_local_position({0, 0, 0});
    eng::Object* hand = scene.find("Rig/Arm/Hand");
    expect_same(hand->position(), fresh(hand).pos, "after the rig moved");
    // The source arm and its new parent have both been in use by now, so a placement carried over
    // from either would show up in the copy's child.
    eng::Object* copy = scene.instantiate(scene.find("Rig/Arm"), rig);
    ASSERT_NE(copy, nullptr);
    expect_same(copy->child(0)->position(), fresh(copy->child(0)).pos, "a copy's child");
}

} // namespace
