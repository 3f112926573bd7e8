// The 2D physics of a scene: a top-down Box2D world without gravity, stepped at the fixed rate, with the
// layer collision matrix, ray casts, and the delivery of contacts and overlaps to the components involved.
//
// Scene settings ("settings": {"physics": {...}}), all optional:
//   "ignore": [[a, b], ...]      layer pairs (0..31) whose colliders pass through each other; default none
//   "gravity": [x, y]            world units per second squared; default [0, 0] (the road is seen from above)
//   "velocity_iterations": int   solver passes; default 8, sensible 4..20
//   "position_iterations": int   solver passes; default 3, sensible 2..10
//   "queries_hit_triggers": bool whether ray casts see trigger colliders; default true
#pragma once

#include "engine/handle.h"
#include "engine/math.h"
#include "engine/scene.h"

#include <box2d/box2d.h>

#include <cstdint>
#include <string>
#include <vector>

namespace eng {

class Collider2D;
class Rigidbody2D;

constexpr uint32_t kAllLayers = 0xffffffffu;

// The closest collider a ray met; `collider` is null when it met none.
struct RayHit {
    Collider2D* collider = nullptr;
    Object* object = nullptr;      // the collider's object
    Object* body_object = nullptr; // the object carrying the collider's body (the collider's own when it has none)
    Vec2 point;
    Vec2 normal;
    float distance = 0; // from the ray's start, world units
    explicit operator bool() const { return collider != nullptr; }
};

class PhysicsWorld final : public SceneSystem, private b2ContactFilter {
public:
    explicit PhysicsWorld(Scene& scene);
    ~PhysicsWorld() override;

    // The frame's physics step: pending collider changes, pending moves, the Box2D step, transforms follow
    // the moving bodies, then the contacts and overlaps of this step are delivered.
    void physics_step(float dt) override;
    void on_object_destroyed(Object* o) override;
    void on_scene_loaded(const json& settings, LoadContext& c) override;
    json dump() const override;
    const char* dump_key() const override { return "physics"; }

    // Layer collision matrix.
    bool layers_collide(int a, int b) const;
    void set_layers_collide(int a, int b, bool collide);

    // Closest collider along the ray whose object's layer is in `layer_mask` (bit n = layer n).
    // A ray that starts inside a collider does not see that collider.
    RayHit ray_cast(Vec2 origin, Vec2 direction, float distance, uint32_t layer_mask = kAllLayers);

    // Pending collider changes (new, enabled, moved to another body) take effect at the next step or
    // query; this applies them now.
    void flush();

    size_t body_count() const { return bodies_.size(); }
    size_t collider_count() const { return colliders_.size(); }
    size_t touching_count() const { return prev_.size(); } // contacts and overlaps as of the last step
    // Wall-clock seconds spent inside Box2D's own step, summed over the steps since timing was switched on
    // (benchmarks do; a clock read costs as much as a small step's worth of game code), and the steps: what
    // the rest of a frame costs is measured against them.
    bool time_box2d = false;
    double box2d_seconds() const { return box2d_seconds_; }
    uint64_t steps_taken() const { return steps_taken_; }
    b2World& box2d() { return world_; }
    Scene& scene() const { return scene_; }

    // Engine-internal: bookkeeping called by the physics components.
    void add_body(Rigidbody2D* rb);
    void remove_body(Rigidbody2D* rb);
    void add_collider(Collider2D* c);
    void remove_collider(Collider2D* c, bool deliver_exits);
    void mark_dirty(Collider2D* c);
    void mark_subtree_dirty(Object* o);
    void mark_mass_dirty(Rigidbody2D* rb);
    void request_move(Rigidbody2D* rb);
    bool syncing(const void* who) const { return syncing_ == who; }
    float step_dt() const { return last_dt_; }

private:
    friend class Rigidbody2D;
    friend class Collider2D;
    struct Pair {
        Ref<Collider2D> a, b; // ordered by handle, so one pair has one record
        uint64_t ka = 0, kb = 0;
        bool trigger = false;
    };
    enum class Phase { Enter, Stay, Exit };
    class Query;
    class RayQuery;

    bool ShouldCollide(b2Fixture* a, b2Fixture* b) override;
    bool apply_settings(const json& settings, std::string* error);
    void rebuild(Collider2D* c);
    void refresh_layers();
    void apply_moves_before_step();
    void finish_moves_after_step();
    void follow_bodies();
    void place_object(Rigidbody2D* rb);
    void gather_pairs();
    void gather_static_overlaps();
    void drop_fixtured(Collider2D* c);
    void push_pair(Collider2D* a, Collider2D* b, bool trigger);
    static Pair make_pair(Collider2D* a, Collider2D* b, bool trigger);
    void deliver_changes();
    void deliver(Collider2D* self, Collider2D* other, Phase phase, bool trigger);

    Scene& scene_;
    b2World world_;
    uint32_t collide_mask_[32];
    int velocity_iterations_ = 8;
    int position_iterations_ = 3;
    bool queries_hit_triggers_ = true;
    std::vector<Rigidbody2D*> bodies_;
    std::vector<Collider2D*> colliders_;
    // Colliders that were given a fixture since the overlaps were last gathered or had one then: the
    // overlaps of non-dynamic pairs look at these only (pooled ones, waiting inactive, have none).
    std::vector<Collider2D*> fixtured_;
    std::vector<Collider2D*> dirty_;
    std::vector<Rigidbody2D*> mass_dirty_;
    std::vector<Rigidbody2D*> moves_;
    std::vector<Pair> prev_; // touching as of the last step, sorted
    std::vector<Pair> curr_; // being gathered for this step
    std::vector<Pair> still_pairs_;   // overlaps among non-dynamic colliders as of the last step
    std::vector<Collider2D*> moved_;  // non-dynamic colliders whose placement changed since then
    std::vector<Collider2D*> still_valid_; // every non-dynamic collider with a fixture on an enabled body
    bool still_pairs_stale_ = true;   // the layer matrix changed: gather every such pair again
    const void* syncing_ = nullptr; // the body whose object is being moved to follow it
    float last_dt_ = 0.02f;
    double box2d_seconds_ = 0;
    uint64_t steps_taken_ = 0;
    bool in_step_ = false;
    bool delivering_ = false;
};

// Ray cast in the current scene's physics world.
RayHit ray_cast(Vec2 origin, Vec2 direction, float distance, uint32_t layer_mask = kAllLayers);

} // namespace eng
