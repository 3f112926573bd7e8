#include "engine/object.h"

#include "engine/component.h"
#include "engine/log.h"
#include "engine/scene.h"

#include <algorithm>
#include <cmath>

namespace eng {

std::string describe_log_context(const Object* context) { return context->path(); }

Object::Object(Scene* scene, std::string name) : scene_(scene), name_(std::move(name)) {}

Object::~Object() {
    // Children first, then our components: handles of everything below read as gone from here on.
    // Each list goes front to back: the handle slots come free in that order, and later objects reuse
    // them in it. (clear() alone destroys front to back in one C++ library and back to front in another,
    // and the browser build would then number its objects, and order their contacts, differently.)
    for (auto& c : children_) c.reset();
    children_.clear();
    for (auto& c : components_) c.reset();
    components_.clear();
}

Object* Object::child(int index) const {
    if (index < 0 || index >= child_count()) return nullptr;
    return children_[static_cast<size_t>(index)].get();
}

int Object::sibling_index() const {
    const auto& list = parent_ ? parent_->children_ : scene_->roots_;
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].get() == this) return static_cast<int>(i);
    return -1;
}

Object* Object::find_child(std::string_view n) const {
    for (auto& c : children_)
        if (c->name_ == n) return c.get();
    return nullptr;
}

void Object::set_active(bool active) {
    if (active_self_ == active) return;
    active_self_ = active;
    update_active_in_hierarchy(parent_ ? parent_->active_in_hierarchy_ : true);
}

void Object::update_active_in_hierarchy(bool parent_active) {
    bool now = parent_active && active_self_;
    if (now == active_in_hierarchy_) return;
    active_in_hierarchy_ = now;
    if (live_) scene_->object_activation_changed(this, now);
    for (auto& c : children_) c->update_active_in_hierarchy(now);
}

void Object::set_parent(Object* new_parent, bool keep_world) {
    if (new_parent == parent_) return;
    for (Object* p = new_parent; p; p = p->parent_)
        if (p == this) {
            Log::error("Refusing to parent an object under its own descendant", this);
            return;
        }
    if (new_parent && new_parent->destroy_pending_ && !destroy_pending_) {
        // It would go with the parent at the end of the frame without ever being asked to.
        Log::error("Refusing to parent an object under one that is being destroyed", this);
        return;
    }
    Vec3 wp = position(), wr = rotation(), ws = lossy_scale();
    auto& from = parent_ ? parent_->children_ : scene_->roots_;
    auto it = std::find_if(from.begin(), from.end(), [this](auto& u) { return u.get() == this; });
    std::unique_ptr<Object> self = std::move(*it);
    from.erase(it);
    parent_ = new_parent;
    forget_world_placement();
    auto& to = parent_ ? parent_->children_ : scene_->roots_;
    to.push_back(std::move(self));
    if (keep_world) {
        set_position(wp);
        set_rotation(wr);
        Vec3 ps = parent_ ? parent_->lossy_scale() : Vec3{1, 1, 1};
        auto div = [](float a, float b) { return b == 0 ? a : a / b; };
        local_scale_ = {div(ws.x, ps.x), div(ws.y, ps.y), div(ws.z, ps.z)};
        forget_world_placement();
    }
    update_active_in_hierarchy(parent_ ? parent_->active_in_hierarchy_ : true);
    if (live_) notify_parent_changed();
    notify_transform_set();
}

void Object::mark_destroy_pending() {
    destroy_pending_ = true;
    for (auto& ch : children_) ch->mark_destroy_pending();
}

void Object::notify_parent_changed() {
    for (auto& c : components_) c->on_parent_changed();
    for (auto& ch : children_) ch->notify_parent_changed();
}

// Physics hears of a change only when it moves the flat placement: depth (z) and spins about the road's
// axes (x, y) change nothing in 2D, and spinning pickups change them every frame.
void Object::set_local_position(Vec3 p) {
    bool flat_same = p.x == local_position_.x && p.y == local_position_.y;
    bool same = flat_same && p.z == local_position_.z;
    local_position_ = p;
    if (!same) forget_world_placement();
    if (!flat_same) notify_transform_set();
}
void Object::set_local_rotation(Vec3 r) {
    bool flat_same = r.z == local_rotation_.z;
    bool same = flat_same && r.x == local_rotation_.x && r.y == local_rotation_.y;
    local_rotation_ = r;
    if (!same) forget_world_placement();
    if (!flat_same) notify_transform_set();
}
void Object::set_local_scale(Vec3 s) {
    local_scale_ = s;
    forget_world_placement();
    notify_transform_set();
}

static Vec3 rotate_z(Vec3 v, float degrees) {
    if (degrees == 0) return v;
    float r = degrees * kDegToRad;
    float c = std::cos(r), s = std::sin(r);
    return {v.x * c - v.y * s, v.x * s + v.y * c, v.z};
}

Vec3 Object::transform_point(Vec3 local) const {
    Vec3 p, r, s;
    world_placement(p, r, s);
    Vec3 scaled{local.x * s.x, local.y * s.y, local.z * s.z};
    return p + rotate_z(scaled, r.z);
}

Vec3 Object::inverse_transform_point(Vec3 world) const {
    Vec3 p, r, s;
    world_placement(p, r, s);
    Vec3 d = rotate_z(world - p, -r.z);
    auto div = [](float a, float b) { return b == 0 ? a : a / b; };
    return {div(d.x, s.x), div(d.y, s.y), div(d.z, s.z)};
}

void Object::world_placement(Vec3& pos, Vec3& rot, Vec3& scale) const {
    if (!world_kept_) {
        // Each level composed from its parent's placement, root first, always with the same operations
        // in the same order, so a kept placement and a fresh one are the same to the bit.
        if (!parent_) {
            world_position_ = local_position_;
            world_rotation_ = local_rotation_;
            world_scale_ = local_scale_;
        } else {
            Vec3 p, r, s;
            parent_->world_placement(p, r, s);
            Vec3 scaled{local_position_.x * s.x, local_position_.y * s.y, local_position_.z * s.z};
            world_position_ = p + rotate_z(scaled, r.z);
            world_rotation_ = r + local_rotation_;
            world_scale_ = {s.x * local_scale_.x, s.y * local_scale_.y, s.z * local_scale_.z};
        }
        world_kept_ = true;
    }
    pos = world_position_;
    rot = world_rotation_;
    scale = world_scale_;
}

void Object::forget_world_placement() {
    if (!world_kept_) return;
    world_kept_ = false;
    for (auto& ch : children_) ch->forget_world_placement();
}

Vec3 Object::position() const {
    if (!parent_) return local_position_;
    Vec3 p, r, s;
    world_placement(p, r, s);
    return p;
}

Vec3 Object::rotation() const {
    if (!parent_) return local_rotation_;
    Vec3 p, r, s;
    world_placement(p, r, s);
    return r;
}

Vec3 Object::lossy_scale() const {
    if (!parent_) return local_scale_;
    Vec3 p, r, s;
    world_placement(p, r, s);
    return s;
}

void Object::set_position(Vec3 p) {
    set_local_position(parent_ ? parent_->inverse_transform_point(p) : p);
}

void Object::set_rotation(Vec3 r) {
    set_local_rotation(parent_ ? r - parent_->rotation() : r);
}

void Object::notify_transform_set() {
    if (!live_) return;
    for (auto& c : components_) c->on_transform_set();
    for (auto& ch : children_) ch->notify_transform_set();
}

Component* Object::add_component(const TypeInfo& type) {
    if (!type.factory) {
        Log::error("Component type '" + type.name + "' cannot be created by name", this);
        return nullptr;
    }
    Component* c = type.factory();
    c->object_ = this;
    c->type_ = &type;
    c->calls_update_ = type.has_update;
    c->calls_fixed_update_ = type.has_fixed_update;
    components_.emplace_back(c);
    if (live_) scene_->component_created(c);
    return c;
}

Component* Object::get_component(const TypeInfo& type) const {
    for (auto& c : components_)
        if (&c->type() == &type) return c.get();
    return nullptr;
}

Component* Object::get_component(const std::string& type_name) const {
    for (auto& c : components_)
        if (c->type().name == type_name) return c.get();
    return nullptr;
}

std::string Object::path() const {
    if (!parent_) return name_;
    return parent_->path() + "/" + name_;
}

} // namespace eng
