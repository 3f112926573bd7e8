// Field codecs: how each kind of field reads from scene data and writes back (for state dumps and
// for copying live objects). References are resolved in a second pass, once every object of a load exists.
// This header sees only the declaration of the JSON type: the codecs of the plain kinds are in codec.cpp,
// and the templates below reach into JSON through the few json_* calls declared here, so that a file that
// registers a component's fields does not compile the whole JSON library.
#pragma once

#include "engine/assets.h"
#include "engine/handle.h"
#include "engine/math.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace eng {

using json = nlohmann::json;

// What the codec templates ask of a JSON value, and how they build one (codec.cpp).
bool json_is_null(const json& j);
bool json_is_string(const json& j);
bool json_is_array(const json& j);
bool json_is_object(const json& j);
bool json_is_number_integer(const json& j);
size_t json_size(const json& j);
const json& json_at(const json& j, size_t i);    // an array's element
const std::string& json_text(const json& j);     // a string's own text
int64_t json_int64(const json& j);               // an integer's value
// Calls fn(key, value) for each member of an object, in order.
void json_each_member(const json& j, void (*fn)(void* context, const std::string& key, const json& value), void* context);
template <class F>
void json_for_each_member(const json& j, F&& fn) {
    json_each_member(
        j, [](void* f, const std::string& key, const json& value) { (*static_cast<std::remove_reference_t<F>*>(f))(key, value); },
        &fn);
}
void json_set_null(json& out);
void json_set(json& out, bool v);
void json_set(json& out, int v);
void json_set(json& out, float v);
void json_set(json& out, double v);
void json_set(json& out, const char* v);
void json_set(json& out, const std::string& v);
void json_set(json& out, Vec2 v); // [x, y]
void json_set(json& out, Vec3 v); // [x, y, z]
void json_set_array(json& out);
json& json_push(json& array);                        // a new null element at the end
void json_set_object(json& out);
json& json_member(json& object, const std::string& key); // made null when new

class Object;
class Component;
class Scene;
struct Template;
struct TypeInfo;

struct LoadError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Where a load is and what it has yet to resolve. Errors name the file and the place. The place is kept
// as segments that become text only when an error names it, so a load that goes well (every copy of a
// template) spends nothing on messages it never shows.
class LoadContext {
public:
    LoadContext(Scene& scene, std::string file) : scene_(scene), file_(std::move(file)) {}

    Scene& scene() const { return scene_; }
    const std::string& file() const { return file_; }
    std::string where() const;
    void push(std::string segment) { stack_.push_back({std::move(segment), {}, nullptr, nullptr, nullptr}); }
    // `pre` + `mid` + `post`, kept as they are: `mid` must outlive the load (a key of the scene data, a
    // type's name).
    void push(const char* pre, std::string_view mid, const char* post) { stack_.push_back({{}, mid, pre, post, nullptr}); }
    // "object 'PATH'" of an object being built.
    void push_object(const Object* o) { stack_.push_back({{}, {}, nullptr, nullptr, o}); }
    void pop() { stack_.pop_back(); }
    [[noreturn]] void fail(const std::string& message) const;
    [[noreturn]] void expected(const std::string& what, const json& got) const;

    // Runs `fix` after every object of the load exists, with this place restored for its errors. A fix may
    // refer to the scene data being read: run_deferred runs while that data is still there.
    void defer(std::function<void(LoadContext&)> fix);
    void run_deferred();
    // The fixes deferred so far; drop_deferred forgets those deferred since `count` without running them.
    size_t deferred_count() const { return deferred_.size(); }
    void drop_deferred(size_t count);

    // Root of the subtree being loaded: "./" paths start here.
    Object* root() const { return root_; }
    void set_root(Object* r) { root_ = r; }

    Object* resolve_object(const std::string& path);
    Component* resolve_component(const std::string& path, const TypeInfo* want);
    const Template* resolve_template(const std::string& name);

    // Starts over for another load with the same scene, keeping the buffers.
    void reset(const std::string& file);

private:
    struct Segment {
        std::string text;
        std::string_view mid;
        const char* pre;
        const char* post;
        const Object* object;
        bool is_object() const { return object != nullptr; }
        void append_to(std::string& out) const;
    };
    struct Deferred {
        size_t first, count; // the place, in saved_
        std::function<void(LoadContext&)> fix;
    };
    const Segment* place_begin() const { return restored_ ? saved_.data() + restored_first_ : stack_.data(); }
    size_t place_size() const { return restored_ ? restored_count_ : stack_.size(); }

    Scene& scene_;
    std::string file_;
    std::vector<Segment> stack_;
    std::vector<Segment> saved_; // the places of deferred fixes, one after another
    std::vector<Deferred> deferred_;
    bool restored_ = false; // a fix is running: the place is its saved one
    size_t restored_first_ = 0, restored_count_ = 0;
    Object* root_ = nullptr;
};

// How references are written: as scene paths for dumps, or relative to a subtree that is being copied.
struct SaveContext {
    Object* copy_root = nullptr; // set while copying a live object
    std::string object_ref(const Object* o) const;
};

template <class T, class Enable = void>
struct Codec;

// Values that can hold references to objects, components or templates have a Codec with `read_refs`: it
// reads only the references from the data, into a value whose other parts are already set. A copy of a
// template takes such a value as its prepared form holds it, then resolves its own references.
template <class V>
concept HoldsRefs = requires(const json& j, V& v, LoadContext& c) { Codec<V>::read_refs(j, v, c); };

struct PlainNumber {};

// The plain kinds (codec.cpp).
template <>
struct Codec<int> {
    static constexpr const char* kind = "int";
    static void read(const json& j, int& v, LoadContext& c);
    static void write(const int& v, const SaveContext&, json& out) { json_set(out, v); }
};

template <>
struct Codec<float> {
    static constexpr const char* kind = "float";
    static void read(const json& j, float& v, LoadContext& c);
    static void write(const float& v, const SaveContext&, json& out) { json_set(out, v); }
};

template <>
struct Codec<double> {
    static constexpr const char* kind = "double";
    static void read(const json& j, double& v, LoadContext& c);
    static void write(const double& v, const SaveContext&, json& out) { json_set(out, v); }
};

template <>
struct Codec<bool> {
    static constexpr const char* kind = "bool";
    static void read(const json& j, bool& v, LoadContext& c);
    static void write(const bool& v, const SaveContext&, json& out) { json_set(out, v); }
};

template <>
struct Codec<std::string> {
    static constexpr const char* kind = "text";
    static void read(const json& j, std::string& v, LoadContext& c);
    static void write(const std::string& v, const SaveContext&, json& out) { json_set(out, v); }
};

template <>
struct Codec<Vec2> {
    static constexpr const char* kind = "vec2";
    static void read(const json& j, Vec2& v, LoadContext& c);
    static void write(const Vec2& v, const SaveContext&, json& out) { json_set(out, v); }
};

template <>
struct Codec<Vec3> {
    static constexpr const char* kind = "vec3";
    static void read(const json& j, Vec3& v, LoadContext& c);
    static void write(const Vec3& v, const SaveContext&, json& out) { json_set(out, v); }
};

template <>
struct Codec<Color> {
    static constexpr const char* kind = "color";
    static void read(const json& j, Color& v, LoadContext& c);
    static void write(const Color& v, const SaveContext&, json& out);
};

template <>
struct Codec<Sprite> {
    static constexpr const char* kind = "sprite";
    static void read(const json& j, Sprite& v, LoadContext& c);
    static void write(const Sprite& v, const SaveContext&, json& out) { v ? json_set(out, v->name) : json_set_null(out); }
};

template <>
struct Codec<Material> {
    static constexpr const char* kind = "material";
    static void read(const json& j, Material& v, LoadContext& c);
    static void write(const Material& v, const SaveContext&, json& out) { v ? json_set(out, v->name) : json_set_null(out); }
};

template <>
struct Codec<const Template*> {
    static constexpr const char* kind = "template";
    static void read(const json& j, const Template*& v, LoadContext& c);
    static void read_refs(const json& j, const Template*& v, LoadContext& c) { read(j, v, c); }
    static void write(const Template* const& v, const SaveContext&, json& out);
};

template <>
struct Codec<Ref<Object>> {
    static constexpr const char* kind = "object";
    // (In loader.cpp: a handle to an object is read and written where Object is a whole type.)
    static void read(const json& j, Ref<Object>& v, LoadContext& c);
    static void read_refs(const json& j, Ref<Object>& v, LoadContext& c) { read(j, v, c); }
    static void write(const Ref<Object>& v, const SaveContext& s, json& out);
};

const TypeInfo& type_info_by_name_or_fail(const std::string& name, LoadContext& c);
std::string component_type_name(const Component* c);
Object* component_object(const Component* c);
void write_component_ref(const Component* v, const SaveContext& s, json& out); // loader.cpp

// A reference to a component: "path/to/object:TypeName", or just the object path when the field's own
// type says which component is meant.
template <class T>
struct Codec<Ref<T>, std::enable_if_t<std::is_base_of_v<Component, T>>> {
    static constexpr const char* kind = "component";
    static void read(const json& j, Ref<T>& v, LoadContext& c);
    static void read_refs(const json& j, Ref<T>& v, LoadContext& c) { read(j, v, c); }
    static void write(const Ref<T>& v, const SaveContext& s, json& out) { write_component_ref(v.get(), s, out); }
};

template <class T>
struct Codec<std::vector<T>> {
    static constexpr const char* kind = "array";
    static void read(const json& j, std::vector<T>& v, LoadContext& c) {
        if (!json_is_array(j)) c.expected("an array", j);
        v.clear();
        v.resize(json_size(j));
        for (size_t i = 0; i < v.size(); ++i) {
            c.push(std::string("[").append(std::to_string(i)).append("]"));
            Codec<T>::read(json_at(j, i), v[i], c);
            c.pop();
        }
    }
    static void read_refs(const json& j, std::vector<T>& v, LoadContext& c)
        requires HoldsRefs<T>
    {
        for (size_t i = 0; i < json_size(j) && i < v.size(); ++i) {
            c.push(std::string("[").append(std::to_string(i)).append("]"));
            Codec<T>::read_refs(json_at(j, i), v[i], c);
            c.pop();
        }
    }
    static void write(const std::vector<T>& v, const SaveContext& s, json& out) {
        json_set_array(out);
        for (auto& e : v) Codec<T>::write(e, s, json_push(out));
    }
};

// Enumerations list their names; scene data may give the name or the number.
template <class E>
struct EnumNames; // specialise with: static constexpr std::array<const char*, N> names

template <class E>
struct Codec<E, std::enable_if_t<std::is_enum_v<E>>> {
    static constexpr const char* kind = "enum";
    static void read(const json& j, E& v, LoadContext& c) {
        const auto& names = EnumNames<E>::names;
        if (json_is_number_integer(j)) {
            int64_t x = json_int64(j);
            if (x < 0 || x >= static_cast<int64_t>(names.size())) c.expected("one of the enumeration's values", j);
            v = static_cast<E>(x);
            return;
        }
        if (json_is_string(j))
            for (size_t i = 0; i < names.size(); ++i)
                if (json_text(j) == names[i]) {
                    v = static_cast<E>(i);
                    return;
                }
        std::string all;
        for (auto* n : names) all += (all.empty() ? "" : ", ") + std::string(n);
        c.expected("one of " + all, j);
    }
    static void write(const E& v, const SaveContext&, json& out) {
        auto i = static_cast<size_t>(v);
        if (i < EnumNames<E>::names.size()) json_set(out, EnumNames<E>::names[i]);
        else json_set(out, static_cast<int>(v));
    }
};

// Plain records (a nested table of fields inside a component) describe their fields with a FieldList.
template <class R>
class FieldList {
public:
    struct Field {
        std::string name;
        std::string kind;
        std::function<void(R&, const json&, LoadContext&)> read;
        std::function<void(const R&, const SaveContext&, json&)> write;
        std::function<void(R&, const json&, LoadContext&)> read_refs; // empty: the field holds no references
    };

    template <class V>
    FieldList& field(std::string name, V R::*member) {
        std::function<void(R&, const json&, LoadContext&)> refs;
        if constexpr (HoldsRefs<V>)
            refs = [member](R& r, const json& j, LoadContext& c) { Codec<V>::read_refs(j, r.*member, c); };
        fields_.push_back({std::move(name), Codec<V>::kind,
                           [member](R& r, const json& j, LoadContext& c) { Codec<V>::read(j, r.*member, c); },
                           [member](const R& r, const SaveContext& s, json& out) { Codec<V>::write(r.*member, s, out); },
                           std::move(refs)});
        return *this;
    }
    const std::vector<Field>& fields() const { return fields_; }

    void read_all(R& r, const json& j, LoadContext& c) const {
        if (!json_is_object(j)) c.expected("an object of fields", j);
        json_for_each_member(j, [&](const std::string& key, const json& value) {
            const Field* f = find(key);
            c.push("field '", key, "'");
            if (!f) c.fail("no such field");
            f->read(r, value, c);
            c.pop();
        });
    }
    // The references among the fields `j` sets, read as read_all reads them (the data was read before).
    void read_refs_all(R& r, const json& j, LoadContext& c) const {
        if (!json_is_object(j)) return;
        json_for_each_member(j, [&](const std::string& key, const json& value) {
            const Field* f = find(key);
            if (!f || !f->read_refs) return;
            c.push("field '", key, "'");
            f->read_refs(r, value, c);
            c.pop();
        });
    }
    void write_all(const R& r, const SaveContext& s, json& out) const {
        json_set_object(out);
        for (auto& f : fields_) f.write(r, s, json_member(out, f.name));
    }
    const Field* find(const std::string& name) const {
        for (auto& f : fields_)
            if (f.name == name) return &f;
        return nullptr;
    }

private:
    std::vector<Field> fields_;
};

template <class R>
struct Codec<R, std::enable_if_t<std::is_class_v<R> && requires(FieldList<R>& l) { R::describe(l); }>> {
    static constexpr const char* kind = "record";
    static const FieldList<R>& list() {
        static FieldList<R> l = [] {
            FieldList<R> x;
            R::describe(x);
            return x;
        }();
        return l;
    }
    static void read(const json& j, R& v, LoadContext& c) { list().read_all(v, j, c); }
    static void read_refs(const json& j, R& v, LoadContext& c) { list().read_refs_all(v, j, c); }
    static void write(const R& v, const SaveContext& s, json& out) { list().write_all(v, s, out); }
};

} // namespace eng
