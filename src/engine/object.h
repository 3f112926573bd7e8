// Scene objects: name, tag, layer, active flag, parent and ordered children, a 2D transform with
// 3-float position, rotation and scale, and the components attached to it.
#pragma once

#include "engine/handle.h"
#include "engine/math.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace eng {

class Component;
class Scene;
struct TypeInfo;

class Object final : public Entity {
public:
    explicit Object(Scene* scene, std::string name = "Object");
    ~Object() override;

    Scene* scene() const { return scene_; }
    const std::string& name() const { return name_; }
    void set_name(std::string n) { name_ = std::move(n); }
    const std::string& tag() const { return tag_; }
    void set_tag(std::string t) { tag_ = std::move(t); }
    int layer() const { return layer_; }
    void set_layer(int l) { layer_ = l; }

    // Active flags. Active in hierarchy needs this object and every ancestor active.
    bool active_self() const { return active_self_; }
    bool active_in_hierarchy() const { return active_in_hierarchy_; }
    void set_active(bool active);

    // Hierarchy. Children are ordered; `keep_world` keeps the world placement across the move.
    Object* parent() const { return parent_; }
    int child_count() const { return static_cast<int>(children_.size()); }
    Object* child(int index) const;
    int sibling_index() const;
    void set_parent(Object* new_parent, bool keep_world = true);
    Object* find_child(std::string_view name) const;

    // Transform. Rotation is Euler degrees; only z takes part in composing world placement (the game
    // is flat), x and y spins are carried along for show.
    Vec3 local_position() const { return local_position_; }
    Vec3 local_rotation() const { return local_rotation_; }
    Vec3 local_scale() const { return local_scale_; }
    void set_local_position(Vec3 p);
    void set_local_rotation(Vec3 r);
    void set_local_scale(Vec3 s);
    Vec3 position() const;
    Vec3 rotation() const;
    Vec3 lossy_scale() const;
    void set_position(Vec3 p);
    void set_rotation(Vec3 r);
    void translate(Vec3 d) { set_position(position() + d); }
    // Point given in this object's local space, in world space.
    Vec3 transform_point(Vec3 local) const;
    Vec3 inverse_transform_point(Vec3 world) const;
    // Position, rotation and scale in the world at once. Kept from the last time they were worked out
    // until this object or one above it moves.
    void world_placement(Vec3& pos, Vec3& rot, Vec3& scale) const;

    // Room for this many children or components in all, made now so that adding them later allocates
    // nothing (a copy built ahead makes its room as it is built).
    void reserve_children(size_t n) { children_.reserve(n); }
    void reserve_components(size_t n) { components_.reserve(n); }

    // Components.
    const std::vector<std::unique_ptr<Component>>& components() const { return components_; }
    Component* add_component(const TypeInfo& type);
    template <class T>
    T* add_component();
    template <class T>
    T* get_component() const;
    template <class T>
    T* get_component_in_children(bool include_inactive = false) const;
    Component* get_component(const TypeInfo& type) const;
    Component* get_component(const std::string& type_name) const;

    std::string path() const;
    bool destroy_pending() const { return destroy_pending_; }

private:
    friend class Scene;
    friend struct SceneLoader;
    void update_active_in_hierarchy(bool parent_active);
    void notify_transform_set();
    void notify_parent_changed();
    // Forgets the kept world placement of this object and everything below it. Below an object whose
    // placement is not kept, none is (each is worked out from its parent's), so the walk stops there.
    void forget_world_placement();
    void mark_destroy_pending();

    Scene* scene_;
    std::string name_;
    std::string tag_ = "Untagged";
    int layer_ = 0;
    bool active_self_ = true;
    bool active_in_hierarchy_ = true;
    bool destroy_pending_ = false;
    bool live_ = false; // lifecycle has begun (creation steps ran)
    Object* parent_ = nullptr;
    std::vector<std::unique_ptr<Object>> children_;
    std::vector<std::unique_ptr<Component>> components_;
    Vec3 local_position_{};
    Vec3 local_rotation_{};
    Vec3 local_scale_{1, 1, 1};
    mutable Vec3 world_position_{};
    mutable Vec3 world_rotation_{};
    mutable Vec3 world_scale_{1, 1, 1};
    mutable bool world_kept_ = false;
};

} // namespace eng

#include "engine/component.h"

#include <type_traits>
#include <typeinfo>

namespace eng {

template <class T>
T* Object::add_component() {
    return static_cast<T*>(add_component(type_info_of<T>()));
}

namespace detail {
// Whether a component is a T, remembered per dynamic type: the game asks for the same few types every
// frame, and a failed dynamic_cast walks the whole class hierarchy each time. A type seen for the first
// time (or beyond the first few) is asked the plain way.
template <class T>
bool is_a(const Component& c) {
    struct Seen {
        const std::type_info* type;
        bool yes;
    };
    constexpr int kSeen = 16;
    thread_local Seen seen[kSeen];
    thread_local int count = 0;
    const std::type_info* t = &typeid(c);
    for (int i = 0; i < count; ++i)
        if (seen[i].type == t) return seen[i].yes;
    bool yes = dynamic_cast<const T*>(&c) != nullptr;
    if (count < kSeen) seen[count++] = {t, yes};
    return yes;
}
} // namespace detail

template <class T>
T* Object::get_component() const {
    if constexpr (std::is_base_of_v<Component, T>) {
        for (auto& c : components_)
            if (detail::is_a<T>(*c)) return static_cast<T*>(c.get());
    } else {
        for (auto& c : components_)
            if (auto* t = dynamic_cast<T*>(c.get())) return t;
    }
    return nullptr;
}

template <class T>
T* Object::get_component_in_children(bool include_inactive) const {
    if (auto* t = get_component<T>()) return t;
    for (auto& ch : children_) {
        if (!include_inactive && !ch->active_self()) continue;
        if (auto* t = ch->get_component_in_children<T>(include_inactive)) return t;
    }
    return nullptr;
}

} // namespace eng
