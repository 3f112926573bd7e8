/*
 * Steps a Box2D world for one scene and turns what touches or overlaps into enter, stay and exit
 * calls on components. Collider and mass changes are only queued when they happen. The next step
 * or ray cast flushes them into Box2D fixtures, since nothing may be rebuilt while the world is
 * locked. A step applies requested moves, runs Box2D, copies body placements back to objects,
 * gathers the touching pairs and compares them with the previous step's list. Pairs between
 * non-dynamic bodies, which Box2D does not report, are found by a separate overlap search whose
 * results are kept between steps.
 */
#include "engine/physics_world.h"

#include "engine/collider2d.h"
#include "engine/log.h"
#include "engine/object.h"
#include "engine/rigidbody2d.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>

namespace eng {
namespace {

// Works because rebuild() stores the collider's address in each fixture's user data. Callers still
// check for null, which a fixture without that data gives.
Collider2D* collider_of(b2Fixture* f) { return reinterpret_cast<Collider2D*>(f->GetUserData().pointer); }

// Slot in the high half, generation in the low half: slot 3, generation 2 gives
// 0x0000000300000002. Sorting by this key follows slots rather than memory addresses, and a reused
// slot gets a different key through its generation.
uint64_t key_of(const Ref<Collider2D>& r) { return (uint64_t{r.raw_slot()} << 32) | r.raw_generation(); }

// Room made up front so that ordinary steps need not grow the lists. These are not caps: the
// vectors grow past them when a scene needs it.
constexpr size_t kReserveBodies = 1024;
constexpr size_t kReservePairs = 1024;

} // namespace

// Finds what a non-dynamic collider that moved overlaps among the other non-dynamic fixtures, where one of
// the two is a trigger (Box2D itself reports nothing between two bodies of which neither is dynamic).
class PhysicsWorld::Query final : public b2QueryCallback {
public:
    explicit Query(PhysicsWorld& w) : world_(w) {}
    Collider2D* self = nullptr;
    b2AABB box; // self's shape's own box (not the broad phase's fattened one), a little wider
    // Must run before ReportFixture, which tests every candidate against the collider and box set
    // here.
    void begin(Collider2D* c) {
        self = c;
        b2Fixture* f = c->box2d_fixture();
        f->GetShape()->ComputeAABB(&box, f->GetBody()->GetTransform(), 0);
        widen(box);
    }
    // Called by Box2D's tree walk and directly by gather_static_overlaps. Each return is true
    // because that tells Box2D to carry on with the next candidate; a found overlap goes into
    // still_pairs_ instead.
    bool ReportFixture(b2Fixture* f) override {
        b2Fixture* mine = self->box2d_fixture();
        b2Body* other_body = f->GetBody();
        // Pairs with a dynamic body come from Box2D's own contact list in gather_pairs, so they
        // are left out here, as are two shapes on the same body.
        if (other_body == mine->GetBody() || other_body->GetType() == b2_dynamicBody) return true;
        Collider2D* other = collider_of(f);
        if (!other || !(self->is_trigger_ || other->is_trigger_) || !world_.ShouldCollide(mine, f)) return true;
        // Shapes whose own boxes are apart cannot overlap: most candidates end here, before the exact test.
        b2AABB theirs;
        f->GetShape()->ComputeAABB(&theirs, other_body->GetTransform(), 0);
        widen(theirs);
        if (!b2TestOverlap(box, theirs)) return true;
        // The trigger's shape goes first, as when each trigger looked for itself; two triggers overlap when
        // either finds the other.
        const b2Transform& xm = mine->GetBody()->GetTransform();
        const b2Transform& xo = other_body->GetTransform();
        if (deep_box_overlap(mine->GetShape(), xm, f->GetShape(), xo)) {
            world_.still_pairs_.push_back(make_pair(self, other, true));
            return true;
        }
        bool overlap = (self->is_trigger_ && b2TestOverlap(mine->GetShape(), 0, f->GetShape(), 0, xm, xo)) ||
                       (other->is_trigger_ && b2TestOverlap(f->GetShape(), 0, mine->GetShape(), 0, xo, xm));
        if (overlap) world_.still_pairs_.push_back(make_pair(self, other, true));
        return true;
    }

private:
    // The rectangle a box covers when it stands square to the axes (a barrier, the removal zone).
    static bool square_box(const b2Shape* shape, const b2Transform& xf, b2AABB& core) {
        // Exact comparison on purpose: sine 0 and cosine 1 mean no turn at all, so the vertices
        // need only be shifted. Even a tiny angle falls back to the exact test.
        if (shape->GetType() != b2Shape::e_polygon || xf.q.s != 0 || xf.q.c != 1) return false;
        auto* poly = static_cast<const b2PolygonShape*>(shape);
        if (poly->m_count != 4) return false;
        b2Vec2 lo = poly->m_vertices[0], hi = lo;
        for (int i = 1; i < 4; ++i) {
            lo = b2Min(lo, poly->m_vertices[i]);
            hi = b2Max(hi, poly->m_vertices[i]);
        }
        // Four vertices are not yet a rectangle: each must sit on a corner of the bounds. A
        // diamond with a vertex at (0, 1) and x bounds -1 and 1 fails here. A box of (±2, ±1) at
        // (10, 5) passes and covers (8, 4) to (12, 6).
        for (int i = 0; i < 4; ++i) {
            const b2Vec2& v = poly->m_vertices[i];
            if ((v.x != lo.x && v.x != hi.x) || (v.y != lo.y && v.y != hi.y)) return false;
        }
        core.lowerBound = lo + xf.p;
        core.upperBound = hi + xf.p;
        return true;
    }
    // Two square boxes whose rectangles cross well inside each other overlap, and the exact test (which
    // would find them at no distance at all) need not run.
    static bool deep_box_overlap(const b2Shape* a, const b2Transform& xa, const b2Shape* b, const b2Transform& xb) {
        constexpr float kDeep = 1e-3f; // world units, far above the exact test's own tolerance
        b2AABB ca, cb;
        if (!square_box(a, xa, ca) || !square_box(b, xb, cb)) return false;
        // On each axis the shared length is the smaller upper bound minus the larger lower bound.
        // Spans 0 to 4 and 3 to 6 share 1, which is deep; 0 to 4 and 4 to 6 share 0, so that pair
        // goes to the exact test.
        return std::min(ca.upperBound.x, cb.upperBound.x) - std::max(ca.lowerBound.x, cb.lowerBound.x) > kDeep &&
               std::min(ca.upperBound.y, cb.upperBound.y) - std::max(ca.lowerBound.y, cb.lowerBound.y) > kDeep;
    }
    // The exact test counts shapes closer than a few epsilons as overlapping; a margin far above that keeps
    // the box test from ever turning such a pair away.
    static void widen(b2AABB& b) {
        constexpr float kMargin = 1e-3f;
        b.lowerBound -= b2Vec2(kMargin, kMargin);
        b.upperBound += b2Vec2(kMargin, kMargin);
    }
    PhysicsWorld& world_;
};

// Keeps the nearest fixture that passes the layer mask and the trigger setting. Box2D reports
// fixtures in no particular order, so the result is final only once RayCast has returned.
class PhysicsWorld::RayQuery final : public b2RayCastCallback {
public:
    uint32_t mask = kAllLayers;
    bool hit_triggers = true;
    Collider2D* best = nullptr;
    b2Vec2 point{0, 0}, normal{0, 0};
    float fraction = 1;
    float ReportFixture(b2Fixture* f, const b2Vec2& p, const b2Vec2& n, float frac) override {
        Collider2D* c = collider_of(f);
        // Returning -1 tells Box2D to ignore this fixture and leave the ray at its present length;
        // returning 0 would end the cast.
        if (!c) return -1;
        int layer = c->object()->layer();
        // The range check comes before the shift because shifting a 32-bit value by 32 or more is
        // undefined. A collider on a layer outside 0 to 31 is thus not hit by rays, although
        // layers_collide lets it touch everything.
        if (layer < 0 || layer > 31 || (mask & (1u << layer)) == 0) return -1;
        if (f->IsSensor() && !hit_triggers) return -1;
        best = c;
        point = p;
        normal = n;
        fraction = frac;
        return frac; // clip the ray here: only nearer fixtures are reported from now on
    }
};

PhysicsWorld::PhysicsWorld(Scene& scene) : scene_(scene), world_(b2Vec2(0, 0)) {
    std::fill(std::begin(collide_mask_), std::end(collide_mask_), kAllLayers);
    // Makes Box2D ask ShouldCollide below, so the layer matrix decides which fixtures meet and
    // Box2D's own category bits are not consulted.
    world_.SetContactFilter(this);
    world_.SetAllowSleeping(false); // bodies are driven every step; sleeping would only hide them from contacts
    bodies_.reserve(kReserveBodies);
    colliders_.reserve(kReserveBodies);
    fixtured_.reserve(kReserveBodies);
    dirty_.reserve(kReserveBodies);
    mass_dirty_.reserve(kReserveBodies);
    moves_.reserve(64);
    prev_.reserve(kReservePairs);
    curr_.reserve(kReservePairs);
    still_pairs_.reserve(kReservePairs);
    moved_.reserve(kReserveBodies);
    still_valid_.reserve(kReserveBodies);
    // The world may be created after the scene's settings were read (by the first body that wakes).
    std::string error;
    if (!apply_settings(scene.settings(), &error)) Log::error("Physics settings ignored: " + error);
}

PhysicsWorld::~PhysicsWorld() {
    // Components that outlive the world (never, in a scene) must not reach back into it.
    for (auto* rb : bodies_) {
        // Only the pointers are cleared: the bodies and fixtures belong to world_, which frees
        // them when it is destroyed after this function.
        rb->world_ = nullptr;
        rb->body_ = nullptr;
    }
    for (auto* c : colliders_) {
        c->world_ = nullptr;
        c->fixture_ = nullptr;
        c->own_body_ = nullptr;
        c->body_ = nullptr;
    }
}

// ---------------------------------------------------------------- settings and the layer matrix

bool PhysicsWorld::apply_settings(const json& settings, std::string* error) {
    // Everything goes back to its default first, so a setting from an earlier call does not carry
    // over into a scene that leaves it out.
    std::fill(std::begin(collide_mask_), std::end(collide_mask_), kAllLayers);
    world_.SetGravity(b2Vec2(0, 0));
    velocity_iterations_ = 8;
    position_iterations_ = 3;
    queries_hit_triggers_ = true;
    if (!settings.is_object() || !settings.contains("physics")) return true;
    const json& p = settings["physics"];
    auto fail = [&](const std::string& m) {
        *error = "physics: " + m;
        return false;
    };
    if (!p.is_object()) return fail("expected an object");
    // The type is checked before the value is read, so a string or a fraction gives the error
    // message below rather than an exception or a rounded layer.
    auto layer_ok = [](const json& j) { return j.is_number_integer() && j.get<int>() >= 0 && j.get<int>() <= 31; };
    for (auto it = p.begin(); it != p.end(); ++it) {
        const std::string& k = it.key();
        const json& v = it.value();
        if (k == "ignore") {
            if (!v.is_array()) return fail("ignore: expected a list of [layer, layer] pairs");
            for (auto& pair : v) {
                if (!pair.is_array() || pair.size() != 2 || !layer_ok(pair[0]) || !layer_ok(pair[1]))
                    return fail("ignore: expected [layer, layer] with layers 0 to 31, got " + pair.dump());
                set_layers_collide(pair[0].get<int>(), pair[1].get<int>(), false);
            }
        } else if (k == "gravity") {
            if (!v.is_array() || v.size() != 2 || !v[0].is_number() || !v[1].is_number())
                return fail("gravity: expected [x, y]");
            world_.SetGravity(b2Vec2(v[0].get<float>(), v[1].get<float>()));
        } else if (k == "velocity_iterations" || k == "position_iterations") {
            if (!v.is_number_integer() || v.get<int>() < 1 || v.get<int>() > 100)
                return fail(k + ": expected a whole number from 1 to 100");
            (k == "velocity_iterations" ? velocity_iterations_ : position_iterations_) = v.get<int>();
        } else if (k == "queries_hit_triggers") {
            if (!v.is_boolean()) return fail(k + ": expected true or false");
            queries_hit_triggers_ = v.get<bool>();
        } else {
            // An unknown key is an error so that a misspelled setting is noticed instead of
            // silently leaving the default in force.
            return fail("unknown key '" + k + "'");
        }
    }
    return true;
}

void PhysicsWorld::on_scene_loaded(const json& settings, LoadContext& c) {
    std::string error;
    if (!apply_settings(settings, &error)) c.fail(error);
    // apply_settings resets the matrix directly, without telling Box2D. Refiltering makes existing
    // contacts ask ShouldCollide again; otherwise they would keep the answer given under the old
    // matrix.
    for (auto* col : colliders_)
        if (col->fixture_) col->fixture_->Refilter();
    // A new matrix moves no collider, so the pose comparison in gather_static_overlaps would
    // notice nothing. This flag makes it search for every still pair again.
    still_pairs_stale_ = true;
}

bool PhysicsWorld::layers_collide(int a, int b) const {
    // A layer outside the matrix meets everything. The direct test in gather_static_overlaps
    // follows the same rule and must stay in step with it.
    if (a < 0 || a > 31 || b < 0 || b > 31) return true;
    return (collide_mask_[a] & (1u << b)) != 0;
}

void PhysicsWorld::set_layers_collide(int a, int b, bool collide) {
    if (a < 0 || a > 31 || b < 0 || b > 31) {
        Log::error("Physics layers must be 0 to 31");
        return;
    }
    // Both rows are written because layers_collide reads only the row of its first argument.
    // Ignoring layers 2 and 5 clears bit 5 (value 32) in row 2 and bit 2 (value 4) in row 5.
    if (collide) {
        collide_mask_[a] |= 1u << b;
        collide_mask_[b] |= 1u << a;
    } else {
        collide_mask_[a] &= ~(1u << b);
        collide_mask_[b] &= ~(1u << a);
    }
    for (auto* col : colliders_)
        if (col->fixture_) col->fixture_->Refilter();
    still_pairs_stale_ = true;
}

bool PhysicsWorld::ShouldCollide(b2Fixture* fa, b2Fixture* fb) {
    Collider2D* a = collider_of(fa);
    Collider2D* b = collider_of(fb);
    if (!a || !b) return true;
    // Uses the layer copied onto the collider by rebuild or refresh_layers, not the object's
    // current one. A layer change thus takes effect together with its refilter, at a known point
    // before the step.
    return layers_collide(a->layer_, b->layer_);
}

// ---------------------------------------------------------------- registration

void PhysicsWorld::add_body(Rigidbody2D* rb) {
    // The body remembers its place in the list, so remove_body can take it out without a search.
    rb->index_ = bodies_.size();
    bodies_.push_back(rb);
}

void PhysicsWorld::remove_body(Rigidbody2D* rb) {
    size_t i = rb->index_;
    if (i >= bodies_.size() || bodies_[i] != rb) return;
    // The last body fills the gap, so removal takes constant time but the order of bodies_
    // changes. The moved body's index must be updated, or its own removal would later miss it.
    bodies_[i] = bodies_.back();
    bodies_[i]->index_ = i;
    bodies_.pop_back();
    // Entries are set to null rather than erased because these lists may be in the middle of a
    // walk: placing an object runs component hooks that can remove a body. The loops over both
    // lists skip nulls.
    std::replace(moves_.begin(), moves_.end(), rb, static_cast<Rigidbody2D*>(nullptr));
    std::replace(mass_dirty_.begin(), mass_dirty_.end(), rb, static_cast<Rigidbody2D*>(nullptr));
}

void PhysicsWorld::add_collider(Collider2D* c) {
    c->index_ = colliders_.size();
    colliders_.push_back(c);
}

// Takes a collider out of the lists and ends its touches. With deliver_exits set, the other party
// gets an exit call; the leaving collider itself gets none from here.
void PhysicsWorld::remove_collider(Collider2D* c, bool deliver_exits) {
    size_t i = c->index_;
    if (i < colliders_.size() && colliders_[i] == c) {
        colliders_[i] = colliders_.back();
        colliders_[i]->index_ = i;
        colliders_.pop_back();
    }
    drop_fixtured(c);
    if (c->dirty_) std::replace(dirty_.begin(), dirty_.end(), c, static_cast<Collider2D*>(nullptr));
    c->dirty_ = false;
    // Whatever this collider was touching ends now; the other party hears of it while both still exist.
    for (auto& p : prev_) {
        Collider2D* a = p.a.get();
        Collider2D* b = p.b.get();
        if (a != c && b != c) continue;
        Collider2D* other = a == c ? b : a;
        if (deliver_exits && other && !other->object()->destroy_pending()) deliver(other, c, Phase::Exit, p.trigger);
        p.a = nullptr; // marks the record for removal below
    }
    // Erasing after the loop keeps the loop's iterators valid, and erase_if keeps the remaining
    // order. deliver_changes relies on prev_ staying sorted.
    std::erase_if(prev_, [](const Pair& p) { return p.a.raw_generation() == 0; });
}

void PhysicsWorld::mark_dirty(Collider2D* c) {
    // The flag keeps a collider from being queued twice, so several changes between two flushes
    // cost one rebuild. A released collider must not come back into the queue.
    if (c->released_ || c->dirty_) return;
    c->dirty_ = true;
    dirty_.push_back(c);
}

// Colliders below an object get their placement through it, so a change there concerns them all.
// Inactive objects are visited too; rebuild decides whether a collider gets a fixture.
void PhysicsWorld::mark_subtree_dirty(Object* o) {
    for (auto& comp : o->components())
        if (auto* c = dynamic_cast<Collider2D*>(comp.get())) mark_dirty(c);
    for (int i = 0; i < o->child_count(); ++i) mark_subtree_dirty(o->child(i));
}

void PhysicsWorld::mark_mass_dirty(Rigidbody2D* rb) {
    // Null is allowed: rebuild passes the collider's body even when the collider has none above
    // it.
    if (!rb || rb->released_ || rb->mass_dirty_) return;
    rb->mass_dirty_ = true;
    mass_dirty_.push_back(rb);
}

void PhysicsWorld::request_move(Rigidbody2D* rb) {
    // Only the fact that a move is wanted is listed. The target lives on the body, so a second
    // request before the step needs no second entry.
    if (std::find(moves_.begin(), moves_.end(), rb) == moves_.end()) moves_.push_back(rb);
}

void PhysicsWorld::on_object_destroyed(Object* o) {
    // Components normally let go in their own destruction step; this covers any that did not wake.
    for (auto& comp : o->components()) {
        if (auto* c = dynamic_cast<Collider2D*>(comp.get()))
            c->release(true);
        else if (auto* rb = dynamic_cast<Rigidbody2D*>(comp.get()))
            rb->release(true);
    }
}

// ---------------------------------------------------------------- pending collider changes

void PhysicsWorld::flush() {
    // Box2D refuses to create or destroy bodies and fixtures while it is stepping. Queued changes
    // simply wait for the next flush.
    if (world_.IsLocked()) return;
    size_t n = dirty_.size(); // colliders waiting for a body that has not woken stay for the next flush
    for (size_t i = 0; i < n; ++i) {
        Collider2D* c = dirty_[i];
        if (!c) continue;
        // Cleared before the rebuild, because rebuild may queue the same collider again and
        // mark_dirty ignores one whose flag is still set.
        c->dirty_ = false;
        rebuild(c);
    }
    // Only the entries walked above go. With three queued and the second still waiting for its
    // body, rebuild appends it as a fourth, and erasing the first three leaves just that one.
    dirty_.erase(dirty_.begin(), dirty_.begin() + static_cast<std::ptrdiff_t>(n));
    // Masses come after the colliders because rebuilding marks the bodies it touches. A body with
    // several changed colliders then has its mass worked out once, from its final shapes.
    for (auto* rb : mass_dirty_) {
        if (!rb) continue;
        rb->mass_dirty_ = false;
        rb->apply_mass();
    }
    mass_dirty_.clear();
}

// Makes the fixture anew from the collider's present state instead of patching the old one. It
// hangs on the nearest body at or above the object, or on a static body of the collider's own when
// there is none.
void PhysicsWorld::rebuild(Collider2D* c) {
    if (c->fixture_) {
        c->fixture_->GetBody()->DestroyFixture(c->fixture_);
        c->fixture_ = nullptr;
        // Must come before body_ is cleared below: the body losing this shape needs its mass
        // worked out again, even if the new fixture lands on another body.
        mark_mass_dirty(c->body_);
    }
    c->body_ = nullptr;
    if (!c->is_active_and_enabled()) {
        // An inactive collider keeps no body of its own. Its entry in fixtured_ stays for now and
        // is dropped by gather_static_overlaps when it finds no fixture there.
        if (c->own_body_) {
            world_.DestroyBody(c->own_body_);
            c->own_body_ = nullptr;
        }
        return;
    }
    Rigidbody2D* rb = nullptr;
    // Searches the object itself first, then its ancestors, so with nested bodies the closest one
    // owns the shape.
    for (Object* o = c->object(); o && !rb; o = o->parent())
        for (auto& comp : o->components())
            if (auto* r = dynamic_cast<Rigidbody2D*>(comp.get()); r && !r->released_) {
                rb = r;
                break;
            }
    if (rb && !rb->body_) { // a body that has not woken yet: try again at the next flush
        mark_dirty(c);
        return;
    }
    b2Body* body = nullptr;
    if (rb) {
        // The collider stood alone before and now has a body above it, so its private static body
        // is no longer needed.
        if (c->own_body_) {
            world_.DestroyBody(c->own_body_);
            c->own_body_ = nullptr;
        }
        body = rb->body_;
    } else {
        Vec3 p = c->object()->position();
        float deg = c->object()->rotation().z;
        float angle = deg * kDegToRad;
        c->own_x_ = p.x;
        c->own_y_ = p.y;
        c->own_deg_ = deg;
        if (!c->own_body_) {
            b2BodyDef d;
            d.type = b2_staticBody;
            d.position.Set(p.x, p.y);
            d.angle = angle;
            c->own_body_ = world_.CreateBody(&d);
        } else {
            c->own_body_->SetTransform(b2Vec2(p.x, p.y), angle);
        }
        body = c->own_body_;
    }
    // The shape is placed relative to the object whose body carries it: the rigid body's object,
    // or the collider's own object when it stands alone.
    c->placement_ = c->placement_in(rb ? rb->object() : c->object());
    // Both shapes can live on the stack because CreateFixture makes its own copy of the shape it
    // is given.
    b2PolygonShape poly;
    b2CircleShape circle;
    const Collider2D::Placement& pl = c->placement_;
    const b2Shape* shape = c->make_shape(poly, circle, b2Vec2(pl.x, pl.y), pl.angle, Vec2{pl.sx, pl.sy});
    b2FixtureDef fd;
    fd.shape = shape;
    fd.density = c->is_trigger_ ? 0.0f : 1.0f; // triggers add no mass
    fd.friction = c->friction_;
    fd.restitution = c->bounciness_;
    fd.isSensor = c->is_trigger_;
    fd.userData.pointer = reinterpret_cast<uintptr_t>(c);
    // Part of the pose compared in gather_static_overlaps, so a collider rebuilt with another
    // shape at the same spot still counts as changed.
    ++c->build_count_;
    c->layer_ = c->object()->layer();
    c->body_ = rb;
    c->fixture_ = body->CreateFixture(&fd);
    // SIZE_MAX means not listed. A rebuilt collider may still have its old entry, and a second one
    // would have it examined twice per step.
    if (c->fixtured_index_ == SIZE_MAX) {
        c->fixtured_index_ = fixtured_.size();
        fixtured_.push_back(c);
    }
    mark_mass_dirty(rb);
}

// ---------------------------------------------------------------- the step

void PhysicsWorld::refresh_layers() {
    // Setting an object's layer only stores the number and notifies nobody, so layers are compared
    // here before each step.
    for (auto* c : colliders_) {
        if (!c->fixture_) continue;
        int layer = c->object()->layer();
        if (layer == c->layer_) continue;
        c->layer_ = layer;
        c->fixture_->Refilter();
    }
}

void PhysicsWorld::apply_moves_before_step() {
    for (auto* rb : moves_) {
        if (!rb || !rb->body_) continue;
        b2Body* b = rb->body_;
        // A request may set only the position or only the rotation; the other part then keeps the
        // body's current value.
        Vec2 target = rb->move_pending_ ? rb->move_target_ : rb->position();
        float target_deg = rb->move_rotation_pending_ ? rb->move_target_rotation_ : rb->rotation();
        // last_dt_ already holds the length of the step about to run, set in physics_step. The
        // check also avoids a division by zero for an empty step.
        if (rb->type_ == BodyType::Kinematic && last_dt_ > 0) {
            // A kinematic body travels to the target during the step, so it sweeps what lies between.
            rb->travel_saved_velocity_ = rb->velocity();
            rb->travel_saved_angular_ = rb->angular_velocity();
            b2Vec2 p = b->GetPosition();
            // Speed is the distance left divided by the step's length: from x 2 to x 5 in 0.02
            // seconds gives 150 units a second. The body's real velocity is saved above and comes
            // back after the step.
            b->SetLinearVelocity(b2Vec2((target.x - p.x) / last_dt_, (target.y - p.y) / last_dt_));
            b->SetAngularVelocity((target_deg * kDegToRad - b->GetAngle()) / last_dt_);
            rb->kinematic_travel_ = true;
        } else {
            // Other bodies jump to the target at once, without sweeping the space between, and
            // their object follows before the step runs.
            rb->place_body(target, target_deg);
            place_object(rb);
            rb->move_pending_ = rb->move_rotation_pending_ = false;
        }
    }
}

void PhysicsWorld::finish_moves_after_step() {
    for (auto* rb : moves_) {
        if (!rb || !rb->body_ || !rb->kinematic_travel_) continue;
        // The pending flags were left set for travelling bodies, so the same target can be read
        // again here.
        Vec2 target = rb->move_pending_ ? rb->move_target_ : rb->position();
        float target_deg = rb->move_rotation_pending_ ? rb->move_target_rotation_ : rb->rotation();
        rb->place_body(target, target_deg); // land exactly, then carry on as before the move
        rb->body_->SetLinearVelocity(b2Vec2(rb->travel_saved_velocity_.x, rb->travel_saved_velocity_.y));
        rb->body_->SetAngularVelocity(rb->travel_saved_angular_ * kDegToRad);
        rb->kinematic_travel_ = false;
        rb->move_pending_ = rb->move_rotation_pending_ = false;
        place_object(rb);
    }
    // Also clears requests the first loop skipped, such as those of a body without a Box2D body,
    // so that they do not carry over once the list is emptied.
    for (auto* rb : moves_)
        if (rb) rb->move_pending_ = rb->move_rotation_pending_ = false;
    moves_.clear();
}

void PhysicsWorld::follow_bodies() {
    // Moving an object runs its components' transform hooks, which may add bodies: walk by index.
    size_t n = bodies_.size();
    // Bodies added during the walk lie beyond n and wait for the next step; the second bound
    // covers a list that got shorter.
    for (size_t i = 0; i < n && i < bodies_.size(); ++i) {
        Rigidbody2D* rb = bodies_[i];
        b2Body* b = rb->body_;
        if (!b || !b->IsEnabled() || b->GetType() == b2_staticBody) continue;
        const b2Vec2& v = b->GetLinearVelocity();
        rb->velocity_ = {v.x, v.y};
        rb->angular_velocity_ = b->GetAngularVelocity() * kRadToDeg;
        const b2Vec2& p = b->GetPosition();
        float a = b->GetAngle();
        // A body exactly where it was last synced needs no write, which spares its object and
        // everything below it the transform hooks. It also skips the kinematic bodies
        // finish_moves_after_step has just placed.
        if (p.x == rb->synced_x_ && p.y == rb->synced_y_ && a == rb->synced_angle_) continue;
        place_object(rb);
    }
}

void PhysicsWorld::place_object(Rigidbody2D* rb) {
    Object* o = rb->object();
    const b2Vec2& p = rb->body_->GetPosition();
    // Names the body whose placement is being written for as long as the transform hooks run, so
    // that such a write can be told apart from a move made by game code.
    syncing_ = rb;
    // Physics is flat: depth and the x and y spins are read from the object and written back, and
    // only x, y and the z angle come from the body.
    Vec3 pos = o->position();
    o->set_position({p.x, p.y, pos.z});
    Vec3 rot = o->rotation();
    rot.z = rb->rotation();
    o->set_rotation(rot);
    syncing_ = nullptr;
    rb->note_synced();
}

void PhysicsWorld::physics_step(float dt) {
    // Both flags are needed: in_step_ covers Box2D's own step, and delivering_ covers the handlers
    // called after it.
    if (in_step_ || delivering_) {
        Log::error("A physics step cannot run inside another (called from a contact handler?)");
        return;
    }
    last_dt_ = dt;
    // The order matters. Fixtures and layers must be current before Box2D looks for contacts, and
    // travel velocities must be set before it moves anything. Afterwards, objects are placed
    // before handlers run, so handlers read the positions this step produced.
    flush();
    refresh_layers();
    apply_moves_before_step();
    in_step_ = true;
    if (time_box2d) {
        auto t0 = std::chrono::steady_clock::now();
        world_.Step(dt, velocity_iterations_, position_iterations_);
        box2d_seconds_ += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    } else {
        world_.Step(dt, velocity_iterations_, position_iterations_);
    }
    ++steps_taken_;
    in_step_ = false;
    finish_moves_after_step();
    follow_bodies();
    gather_pairs();
    deliver_changes();
}

// ---------------------------------------------------------------- contacts and overlaps

PhysicsWorld::Pair PhysicsWorld::make_pair(Collider2D* a, Collider2D* b, bool trigger) {
    Pair p;
    p.a = a;
    p.b = b;
    p.ka = key_of(p.a);
    p.kb = key_of(p.b);
    if (p.kb < p.ka) {
        std::swap(p.a, p.b);
        std::swap(p.ka, p.kb);
    }
    p.trigger = trigger;
    return p;
}

void PhysicsWorld::push_pair(Collider2D* a, Collider2D* b, bool trigger) { curr_.push_back(make_pair(a, b, trigger)); }

void PhysicsWorld::gather_static_overlaps() {
    // Two colliders that are not dynamic overlap as they did at the last step unless one of them moved,
    // was rebuilt or changed layer: keep those pairs, and look around the ones that changed only.
    moved_.clear();
    still_valid_.clear();
    if (still_pairs_stale_) still_pairs_.clear();
    // The index advances only when the entry stays: drop_fixtured moves the last entry into this
    // place, and that one must be looked at too.
    for (size_t i = 0; i < fixtured_.size();) {
        Collider2D* c = fixtured_[i];
        const b2Fixture* f = c->fixture_;
        const b2Body* b = f ? f->GetBody() : nullptr;
        if (!b || b->GetType() == b2_dynamicBody || !b->IsEnabled()) {
            // Not a still one: it moved only if it was one before.
            c->moved_ = still_pairs_stale_ || c->still_.valid;
            if (c->still_.valid) c->still_ = {};
            if (f) {
                ++i;
            } else {
                drop_fixtured(c); // looked at again once it has a fixture
            }
            continue;
        }
        ++i;
        const b2Transform& xf = b->GetTransform();
        // Everything that can change a still overlap is in this record. The body's address is
        // included because the collider may have been attached to another body at the same place.
        Collider2D::StillPose now{c->build_count_, b, xf.p.x, xf.p.y, xf.q.s, xf.q.c, c->layer_, c->is_trigger_, true};
        c->moved_ = still_pairs_stale_ || !(now == c->still_);
        c->still_ = now;
        still_valid_.push_back(c);
        if (c->moved_) moved_.push_back(c);
    }
    still_pairs_stale_ = false;
    // Pairs with a changed collider are dropped even if they still overlap; the search below finds
    // those again. What remains needs no test at all.
    std::erase_if(still_pairs_, [](const Pair& p) {
        Collider2D* a = p.a.get();
        Collider2D* b = p.b.get();
        return !a || !b || a->moved_ || b->moved_ || a->released_ || b->released_;
    });
    // A few colliders move each step (the ones that ride with the player): testing them against the
    // others' broad-phase boxes directly costs less than walking the tree; many moving ones walk it.
    constexpr size_t kDirectTests = 1024;
    Query q(*this);
    // With 200 still colliders, 4 moved ones make 800 tests and go directly, while 6 make 1200 and
    // walk the tree.
    bool direct = moved_.size() * still_valid_.size() <= kDirectTests;
    for (auto* c : moved_) {
        q.begin(c);
        const b2AABB& box = c->fixture_->GetAABB(0);
        if (!direct) {
            world_.QueryAABB(&q, box);
            continue;
        }
        // The matrix row is read once per moved collider, so that most pairs fall out on a bit
        // test. ReportFixture repeats the layer and trigger checks, so both routes accept the same
        // pairs.
        uint32_t meets = c->layer_ >= 0 && c->layer_ < 32 ? collide_mask_[c->layer_] : kAllLayers;
        for (auto* o : still_valid_) {
            bool layer_meets = o->layer_ < 0 || o->layer_ > 31 || (meets & (1u << o->layer_)) != 0;
            if (o != c && layer_meets && (c->is_trigger_ || o->is_trigger_) && b2TestOverlap(box, o->fixture_->GetAABB(0)))
                q.ReportFixture(o->fixture_);
        }
    }
    // A pair of two colliders that both moved is found from each side.
    auto less = [](const Pair& x, const Pair& y) { return x.ka != y.ka ? x.ka < y.ka : x.kb < y.kb; };
    // Sorting brings equal keys together, as std::unique removes only neighbours. Without this,
    // still_pairs_ would carry the doubles on from step to step.
    std::sort(still_pairs_.begin(), still_pairs_.end(), less);
    auto same = [](const Pair& x, const Pair& y) { return x.ka == y.ka && x.kb == y.kb; };
    still_pairs_.erase(std::unique(still_pairs_.begin(), still_pairs_.end(), same), still_pairs_.end());
    curr_.insert(curr_.end(), still_pairs_.begin(), still_pairs_.end());
}

void PhysicsWorld::drop_fixtured(Collider2D* c) {
    // An unlisted collider has SIZE_MAX here, which is past the end of the list, so calling this
    // for it does nothing.
    size_t i = c->fixtured_index_;
    if (i >= fixtured_.size() || fixtured_[i] != c) return;
    fixtured_[i] = fixtured_.back();
    fixtured_[i]->fixtured_index_ = i;
    fixtured_.pop_back();
    // Must come last: when c is itself the final entry, the line that updates the moved entry's
    // index has just written i into c.
    c->fixtured_index_ = SIZE_MAX;
}

void PhysicsWorld::gather_pairs() {
    curr_.clear();
    for (b2Contact* k = world_.GetContactList(); k; k = k->GetNext()) {
        // Box2D keeps a contact as soon as two bounding boxes meet, so its presence alone does not
        // mean that the shapes touch.
        if (!k->IsTouching() || !k->IsEnabled()) continue;
        Collider2D* a = collider_of(k->GetFixtureA());
        Collider2D* b = collider_of(k->GetFixtureB());
        if (a && b) push_pair(a, b, k->GetFixtureA()->IsSensor() || k->GetFixtureB()->IsSensor());
    }
    gather_static_overlaps();
    auto less = [](const Pair& x, const Pair& y) { return x.ka != y.ka ? x.ka < y.ka : x.kb < y.kb; };
    std::sort(curr_.begin(), curr_.end(), less);
    auto same = [](const Pair& x, const Pair& y) { return x.ka == y.ka && x.kb == y.kb; };
    // Each pair must appear once. If P were in curr_ twice and in prev_ once, deliver_changes
    // would report a stay and then a false enter for it.
    curr_.erase(std::unique(curr_.begin(), curr_.end(), same), curr_.end());
}

void PhysicsWorld::deliver_changes() {
    // Both lists are sorted: walking them side by side gives what began, what goes on and what ended.
    // Handlers run while neither list changes; what they do to the world shows at the next step.
    delivering_ = true; // refuses nested steps from handlers
    size_t i = 0, j = 0;
    // With P1 and P2 in prev_ and P2 and P3 in curr_, the walk gives exit for P1, stay for P2 and
    // enter for P3. The smaller key is taken first, and equal keys advance both lists.
    while (i < curr_.size() || j < prev_.size()) {
        bool take_curr = j == prev_.size() ||
                         (i < curr_.size() && (curr_[i].ka != prev_[j].ka ? curr_[i].ka < prev_[j].ka : curr_[i].kb < prev_[j].kb));
        bool both = i < curr_.size() && j < prev_.size() && curr_[i].ka == prev_[j].ka && curr_[i].kb == prev_[j].kb;
        const Pair& p = both || take_curr ? curr_[i] : prev_[j];
        Phase phase = both ? Phase::Stay : take_curr ? Phase::Enter : Phase::Exit;
        Collider2D* a = p.a.get();
        Collider2D* b = p.b.get();
        // A collider may have been destroyed since the pair was recorded, in which case its handle
        // reads as null and nobody is called.
        if (a && b) {
            deliver(a, b, phase, p.trigger);
            deliver(b, a, phase, p.trigger);
        }
        if (both) {
            ++i;
            ++j;
        } else if (take_curr) {
            ++i;
        } else {
            ++j;
        }
    }
    delivering_ = false;
    // This step's pairs become the next step's previous ones. Swapping keeps the memory of both
    // lists, so a steady scene allocates nothing here.
    prev_.swap(curr_);
    curr_.clear();
}

void PhysicsWorld::deliver(Collider2D* self, Collider2D* other, Phase phase, bool trigger) {
    Contact c;
    c.other = other->object();
    c.other_body = other->body_object();
    c.other_collider = other;
    c.self_collider = self;
    // Both the collider's own object and the object carrying the body hear of the contact. When
    // they are the same object it is told once.
    Object* targets[2] = {self->object(), self->body_object()};
    int count = targets[1] == targets[0] ? 1 : 2;
    for (int t = 0; t < count; ++t) {
        Object* o = targets[t];
        const auto& comps = o->components();
        for (size_t k = 0; k < comps.size(); ++k) { // a handler may add components
            Component* comp = comps[k].get();
            if (trigger) {
                if (phase == Phase::Enter) comp->on_overlap_enter(c);
                else if (phase == Phase::Stay) comp->on_overlap_stay(c);
                else comp->on_overlap_exit(c);
            } else {
                if (phase == Phase::Enter) comp->on_contact_enter(c);
                else if (phase == Phase::Stay) comp->on_contact_stay(c);
                else comp->on_contact_exit(c);
            }
        }
    }
}

// ---------------------------------------------------------------- queries

RayHit PhysicsWorld::ray_cast(Vec2 origin, Vec2 direction, float distance, uint32_t layer_mask) {
    RayHit hit;
    float len = direction.length();
    // Written as a negation so that a NaN distance is refused too. A zero direction has no heading
    // and would divide by zero below.
    if (len <= 0 || !(distance > 0)) return hit;
    // Applies queued collider changes first, so the ray sees colliders added or changed since the
    // last step.
    flush();
    Vec2 d = direction / len;
    b2Vec2 p1(origin.x, origin.y);
    // The direction is brought to length 1, so distance is in world units whatever the caller's
    // vector length: direction (3, 4) with distance 10 ends at (6, 8) from the origin.
    b2Vec2 p2(origin.x + d.x * distance, origin.y + d.y * distance);
    RayQuery q;
    q.mask = layer_mask;
    q.hit_triggers = queries_hit_triggers_;
    world_.RayCast(&q, p1, p2);
    if (!q.best) return hit;
    hit.collider = q.best;
    hit.object = q.best->object();
    hit.body_object = q.best->body_object();
    hit.point = {q.point.x, q.point.y};
    hit.normal = {q.normal.x, q.normal.y};
    // Box2D gives the hit as a share of the ray: a fraction of 0.25 on a ray of 10 units is 2.5
    // units away.
    hit.distance = q.fraction * distance;
    return hit;
}

RayHit ray_cast(Vec2 origin, Vec2 direction, float distance, uint32_t layer_mask) {
    Scene* s = Scene::current();
    if (!s) {
        Log::error("Ray cast without a scene");
        return {};
    }
    return s->ensure_system<PhysicsWorld>().ray_cast(origin, direction, distance, layer_mask);
}

// ---------------------------------------------------------------- dumps

json PhysicsWorld::dump() const {
    json touching = json::array();
    // Between steps prev_ holds the pairs of the last finished step, so this shows what handlers
    // were last told is touching.
    for (auto& p : prev_) {
        Collider2D* a = p.a.get();
        Collider2D* b = p.b.get();
        if (a && b) touching.push_back({a->object()->path(), b->object()->path(), p.trigger ? "overlap" : "contact"});
    }
    json ignored = json::array();
    // The inner loop starts at a because the matrix is symmetric: layers 2 and 5 appear as [2, 5]
    // only. A layer that ignores itself is listed as well.
    for (int a = 0; a < 32; ++a)
        for (int b = a; b < 32; ++b)
            if (!layers_collide(a, b)) ignored.push_back({a, b});
    return {{"bodies", bodies_.size()}, {"colliders", colliders_.size()}, {"touching", touching}, {"ignore", ignored}};
}

} // namespace eng
