// A small scene for the physics tests: boxes placed by code, stepping, and a component that writes
// down every contact and overlap call it receives.
#pragma once

#include "engine/box_collider2d.h"
#include "engine/physics_world.h"
#include "engine/rigidbody2d.h"
#include "engine/scene.h"

#include <gtest/gtest.h>

#include <optional>
#include <utility>
#include <string>
#include <vector>

namespace physics_test {

// Records "<call> <other object>" for each call, e.g. "overlap_enter Zone".
class EventLog final : public eng::Component {
public:
    std::vector<std::string> events;
    eng::Contact last;
    void on_contact_enter(const eng::Contact& c) override { note("contact_enter", c); }
    void on_contact_stay(const eng::Contact& c) override { note("contact_stay", c); }
    void on_contact_exit(const eng::Contact& c) override { note("contact_exit", c); }
    void on_overlap_enter(const eng::Contact& c) override { note("overlap_enter", c); }
    void on_overlap_stay(const eng::Contact& c) override { note("overlap_stay", c); }
    void on_overlap_exit(const eng::Contact& c) override { note("overlap_exit", c); }
    std::vector<std::string> take() { return std::exchange(events, {}); }

private:
    void note(const char* what, const eng::Contact& c) {
        events.push_back(std::string(what) + " " + c.other->name());
        last = c;
    }
};

class PhysicsTest : public ::testing::Test {
protected:
    PhysicsTest() { scene.make_current(); }

    eng::PhysicsWorld& world() { return scene.ensure_system<eng::PhysicsWorld>(); }

    // A box collider, on a body of the given type or (no type) on no body at all.
    eng::Object* box(const std::string& name, eng::Vec2 at, std::optional<eng::BodyType> type, eng::Vec2 size = {1, 1},
                     bool trigger = false, int layer = 0, eng::Object* parent = nullptr) {
        eng::Object* o = scene.create_object(name, parent);
        o->set_layer(layer);
        o->set_position({at.x, at.y, 0});
        if (type) o->add_component<eng::Rigidbody2D>()->set_body_type(*type);
        auto* c = o->add_component<eng::BoxCollider2D>();
        c->set_size(size);
        c->set_is_trigger(trigger);
        return o;
    }

    static eng::Rigidbody2D* rb(eng::Object* o) { return o->get_component<eng::Rigidbody2D>(); }
    static EventLog* log_on(eng::Object* o) { return o->add_component<EventLog>(); }

    void step(int n = 1) {
        for (int i = 0; i < n; ++i) scene.run_physics_step();
    }

    eng::Scene scene;
};

} // namespace physics_test
