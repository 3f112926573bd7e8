// The component registry: every component type registers its scene-data fields (with kinds) and the
// operations that scene data, delayed calls and scripts may call by name. The loader, delayed calls,
// scene-event listeners and the headless runner all go through it.
#pragma once

#include "engine/codec.h"
#include "engine/value_arg.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <typeindex>
#include <vector>

namespace eng {

class Component;
class Object;

struct FieldInfo {
    std::string name;
    std::string kind;
    std::function<void(Component&, const json&, LoadContext&)> read;
    std::function<void(const Component&, const SaveContext&, json& out)> write;
    // Sets the field to another component's value (of the same type): how copies of a template take what
    // was read from its data once. Empty for fields read again on every copy (static fields).
    std::function<void(Component& to, const Component& from)> copy = {};
    // Reads only the references among the field's value from the data (see HoldsRefs). Empty for a field
    // that cannot hold any.
    std::function<void(Component&, const json&, LoadContext&)> read_refs = {};
};

struct OpInfo {
    std::string name;
    ArgKind arg = ArgKind::none;
    // `target` is the component (or, for the object pseudo-type, the object).
    std::function<void(void* target, const Arg& arg)> call;
};

// An operation with a result, for scripts and tools that ask a component something (`query`). Scene
// data and delayed calls have no use for results, so these are kept apart from the operations.
struct QueryInfo {
    std::string name;
    ArgKind arg = ArgKind::none;
    std::function<void(void* target, const Arg& arg, json& result)> call;
};

struct TypeInfo {
    std::string name;
    std::function<Component*()> factory; // empty for types that scene data cannot create
    std::vector<FieldInfo> fields;
    std::vector<OpInfo> ops;
    std::vector<QueryInfo> queries;
    bool registered = false;
    // Whether the type has a per-frame or per-step call of its own: the frame skips the ones that would
    // only run the empty default (renderers, colliders, most of the UI). True for types not registered.
    bool has_update = true;
    bool has_fixed_update = true;

    const FieldInfo* find_field(const std::string& n) const;
    // An operation may come in several argument forms under one name: `hint` picks the form that takes
    // that kind (or converts from it); without a match the first form of that name.
    const OpInfo* find_op(const std::string& n, ArgKind hint = ArgKind::none) const;
    const QueryInfo* find_query(const std::string& n, ArgKind hint = ArgKind::none) const;
};

// A query's result as JSON: objects by their path (null for none), vectors as arrays.
template <class R>
void query_result(const R& r, json& out) {
    if constexpr (std::is_pointer_v<R>) r ? json_set(out, r->path()) : json_set_null(out);
    else json_set(out, r);
}

class Registry {
public:
    static Registry& get();
    TypeInfo& info_for(std::type_index t, const std::string& fallback_name);
    const TypeInfo* find(const std::string& name) const;
    void publish(TypeInfo& info); // makes a type findable by its name
    std::vector<std::string> names() const;
    // Operations on scene objects themselves ("Object" in scene data): SetActive, Destroy.
    const TypeInfo& object_type() const { return object_type_; }

private:
    Registry();
    std::map<std::type_index, std::unique_ptr<TypeInfo>> by_type_;
    std::map<std::string, TypeInfo*> by_name_;
    TypeInfo object_type_;
};

template <class T>
const TypeInfo& type_info_of() {
    static TypeInfo& info = Registry::get().info_for(typeid(T), typeid(T).name());
    return info;
}

// Invokes an operation with conversion; logs an error naming the place on a mismatch.
bool call_op(const OpInfo& op, void* target, const Arg& arg, const std::string& where);

template <class C>
class TypeBuilder {
public:
    explicit TypeBuilder(TypeInfo& info) : info_(info) {}

    template <class V>
    TypeBuilder& field(std::string name, V C::*member) {
        info_.fields.push_back(
            {std::move(name), Codec<V>::kind,
             [member](Component& c, const json& j, LoadContext& ctx) { Codec<V>::read(j, static_cast<C&>(c).*member, ctx); },
             [member](const Component& c, const SaveContext& s, json& out) {
                 Codec<V>::write(static_cast<const C&>(c).*member, s, out);
             },
             [member](Component& to, const Component& from) {
                 static_cast<C&>(to).*member = static_cast<const C&>(from).*member;
             },
             refs_reader<V>(member)});
        return *this;
    }

    // A static field shown in dumps (read-only from scene data's point of view).
    template <class V>
    TypeBuilder& static_field(std::string name, V* var) {
        info_.fields.push_back({std::move(name), Codec<V>::kind,
                                [var](Component&, const json& j, LoadContext& ctx) { Codec<V>::read(j, *var, ctx); },
                                [var](const Component&, const SaveContext& s, json& out) { Codec<V>::write(*var, s, out); }});
        return *this;
    }

    TypeBuilder& op(std::string name, void (C::*fn)()) {
        info_.ops.push_back({std::move(name), ArgKind::none, [fn](void* t, const Arg&) { (static_cast<C*>(t)->*fn)(); }});
        return *this;
    }

    template <class P>
    TypeBuilder& op(std::string name, void (C::*fn)(P)) {
        using D = std::remove_cvref_t<P>;
        info_.ops.push_back({std::move(name), arg_kind_for<D>(),
                             [fn](void* t, const Arg& a) { (static_cast<C*>(t)->*fn)(std::get<D>(a)); }});
        return *this;
    }

    // Any callable taking (C&) or (C&, P): for operations whose C++ form differs (routines, properties).
    template <class P = void, class F>
    TypeBuilder& op_fn(std::string name, F fn) {
        if constexpr (std::is_void_v<P>) {
            info_.ops.push_back({std::move(name), ArgKind::none, [fn](void* t, const Arg&) { fn(*static_cast<C*>(t)); }});
        } else {
            info_.ops.push_back({std::move(name), arg_kind_for<P>(),
                                 [fn](void* t, const Arg& a) { fn(*static_cast<C*>(t), std::get<P>(a)); }});
        }
        return *this;
    }

    // An operation with a result: `fn` takes (const C&) or (const C&, P) and returns what is asked.
    template <class P = void, class F>
    TypeBuilder& query(std::string name, F fn) {
        if constexpr (std::is_void_v<P>) {
            info_.queries.push_back({std::move(name), ArgKind::none,
                                     [fn](void* t, const Arg&, json& out) { query_result(fn(*static_cast<C*>(t)), out); }});
        } else {
            info_.queries.push_back({std::move(name), arg_kind_for<P>(), [fn](void* t, const Arg& a, json& out) {
                                         query_result(fn(*static_cast<C*>(t), std::get<P>(a)), out);
                                     }});
        }
        return *this;
    }

private:
    // Reads only the references in a field (HoldsRefs); empty for a type that cannot hold any.
    template <class V>
    static std::function<void(Component&, const json&, LoadContext&)> refs_reader(V C::*member) {
        if constexpr (HoldsRefs<V>)
            return [member](Component& c, const json& j, LoadContext& ctx) {
                Codec<V>::read_refs(j, static_cast<C&>(c).*member, ctx);
            };
        else
            return {};
    }

    TypeInfo& info_;
};

template <class C>
struct Registrar {
    Registrar(const char* name, void (*describe)(TypeBuilder<C>&)) {
        TypeInfo& info = const_cast<TypeInfo&>(type_info_of<C>());
        info.name = name;
        if constexpr (std::is_default_constructible_v<C>) info.factory = [] { return static_cast<Component*>(new C()); };
        // `&C::update` names Component's own when neither C nor a base between overrides it.
        info.has_update = !std::is_same_v<decltype(&C::update), void (Component::*)()>;
        info.has_fixed_update = !std::is_same_v<decltype(&C::fixed_update), void (Component::*)()>;
        TypeBuilder<C> b(info);
        describe(b);
        info.registered = true;
        Registry::get().publish(info);
    }
};

#define ENG_CONCAT_(a, b) a##b
#define ENG_CONCAT(a, b) ENG_CONCAT_(a, b)
// Registers component type C under its own name; `describe` lists its fields and operations.
#define ENG_REGISTER_COMPONENT(C, ...)                                                                          \
    static ::eng::Registrar<C> ENG_CONCAT(eng_registrar_, __LINE__)(#C, [](::eng::TypeBuilder<C>& t) {        \
        (void)t;                                                                                                \
        __VA_ARGS__                                                                                             \
    })

template <class T>
void Codec<Ref<T>, std::enable_if_t<std::is_base_of_v<Component, T>>>::read(const json& j, Ref<T>& v, LoadContext& c) {
    if (json_is_null(j)) {
        v = nullptr;
        return;
    }
    if (!json_is_string(j)) c.expected("a component reference (object path, optionally ':Type')", j);
    c.defer([&v, &j](LoadContext& cc) {
        const std::string& path = json_text(j);
        Component* comp = cc.resolve_component(path, std::is_same_v<T, Component> ? nullptr : &type_info_of<T>());
        T* t = dynamic_cast<T*>(comp);
        if (!t) cc.fail("'" + path + "' is not a " + type_info_of<T>().name);
        v = t;
    });
}

} // namespace eng
