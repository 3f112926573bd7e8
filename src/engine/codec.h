// Field codecs: how each kind of field reads from scene data and writes back (for state dumps and
// for copying live objects). References are resolved in a second pass, once every object of a load exists.
#pragma once

#include "engine/assets.h"
#include "engine/handle.h"
#include "engine/math.h"

#include <nlohmann/json.hpp>

#include <climits>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace eng {

using json = nlohmann::json;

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

template <>
struct Codec<int> {
    static constexpr const char* kind = "int";
    static void read(const json& j, int& v, LoadContext& c) {
        // Range first: casting a double that does not fit is undefined, and 2^64 does not fit an int64.
        if (j.is_number_unsigned() && j.get<uint64_t>() > uint64_t{INT32_MAX}) c.expected("a 32-bit integer", j);
        if (j.is_number_float()) {
            double d = j.get<double>();
            if (d != std::floor(d)) c.expected("an integer", j);
            if (!(d >= INT32_MIN && d <= INT32_MAX)) c.expected("a 32-bit integer", j);
            v = static_cast<int>(d);
            return;
        }
        if (!j.is_number_integer()) c.expected("an integer", j);
        int64_t x = j.get<int64_t>();
        if (x < INT32_MIN || x > INT32_MAX) c.expected("a 32-bit integer", j);
        v = static_cast<int>(x);
    }
    static json write(const int& v, const SaveContext&) { return v; }
};

template <>
struct Codec<float> {
    static constexpr const char* kind = "float";
    static void read(const json& j, float& v, LoadContext& c) {
        if (!j.is_number()) c.expected("a number", j);
        // A double beyond the float range would arrive as infinity and break whatever uses it.
        double d = j.get<double>();
        if (!(std::fabs(d) <= double{std::numeric_limits<float>::max()})) c.expected("a number a float can hold", j);
        v = static_cast<float>(d);
    }
    static json write(const float& v, const SaveContext&) { return v; }
};

template <>
struct Codec<double> {
    static constexpr const char* kind = "double";
    static void read(const json& j, double& v, LoadContext& c) {
        if (!j.is_number()) c.expected("a number", j);
        v = j.get<double>();
    }
    static json write(const double& v, const SaveContext&) { return v; }
};

template <>
struct Codec<bool> {
    static constexpr const char* kind = "bool";
    static void read(const json& j, bool& v, LoadContext& c) {
        if (!j.is_boolean()) c.expected("true or false", j);
        v = j.get<bool>();
    }
    static json write(const bool& v, const SaveContext&) { return v; }
};

template <>
struct Codec<std::string> {
    static constexpr const char* kind = "text";
    static void read(const json& j, std::string& v, LoadContext& c) {
        if (!j.is_string()) c.expected("a text", j);
        v = j.get_ref<const std::string&>(); // into the field's own buffer, no temporary
    }
    static json write(const std::string& v, const SaveContext&) { return v; }
};

template <>
struct Codec<Vec2> {
    static constexpr const char* kind = "vec2";
    static void read(const json& j, Vec2& v, LoadContext& c) {
        if (!j.is_array() || j.size() != 2 || !j[0].is_number() || !j[1].is_number()) c.expected("[x, y]", j);
        Codec<float>::read(j[0], v.x, c);
        Codec<float>::read(j[1], v.y, c);
    }
    static json write(const Vec2& v, const SaveContext&) { return json::array({v.x, v.y}); }
};

template <>
struct Codec<Vec3> {
    static constexpr const char* kind = "vec3";
    static void read(const json& j, Vec3& v, LoadContext& c) {
        if (!j.is_array() || j.size() < 2 || j.size() > 3) c.expected("[x, y, z]", j);
        for (auto& e : j)
            if (!e.is_number()) c.expected("[x, y, z]", j);
        v = {};
        Codec<float>::read(j[0], v.x, c);
        Codec<float>::read(j[1], v.y, c);
        if (j.size() == 3) Codec<float>::read(j[2], v.z, c);
    }
    static json write(const Vec3& v, const SaveContext&) { return json::array({v.x, v.y, v.z}); }
};

template <>
struct Codec<Color> {
    static constexpr const char* kind = "color";
    static void read(const json& j, Color& v, LoadContext& c);
    static json write(const Color& v, const SaveContext&) { return json::array({v.r, v.g, v.b, v.a}); }
};

template <>
struct Codec<Sprite> {
    static constexpr const char* kind = "sprite";
    static void read(const json& j, Sprite& v, LoadContext& c);
    static json write(const Sprite& v, const SaveContext&) { return v ? json(v->name) : json(nullptr); }
};

template <>
struct Codec<Material> {
    static constexpr const char* kind = "material";
    static void read(const json& j, Material& v, LoadContext& c);
    static json write(const Material& v, const SaveContext&) { return v ? json(v->name) : json(nullptr); }
};

template <>
struct Codec<const Template*> {
    static constexpr const char* kind = "template";
    static void read(const json& j, const Template*& v, LoadContext& c);
    static void read_refs(const json& j, const Template*& v, LoadContext& c) { read(j, v, c); }
    static json write(const Template* const& v, const SaveContext&);
};

template <>
struct Codec<Ref<Object>> {
    static constexpr const char* kind = "object";
    // (In loader.cpp: a handle to an object is read and written where Object is a whole type.)
    static void read(const json& j, Ref<Object>& v, LoadContext& c);
    static void read_refs(const json& j, Ref<Object>& v, LoadContext& c) { read(j, v, c); }
    static json write(const Ref<Object>& v, const SaveContext& s);
};

const TypeInfo& type_info_by_name_or_fail(const std::string& name, LoadContext& c);
std::string component_type_name(const Component* c);
Object* component_object(const Component* c);

// A reference to a component: "path/to/object:TypeName", or just the object path when the field's own
// type says which component is meant.
template <class T>
struct Codec<Ref<T>, std::enable_if_t<std::is_base_of_v<Component, T>>> {
    static constexpr const char* kind = "component";
    static void read(const json& j, Ref<T>& v, LoadContext& c);
    static void read_refs(const json& j, Ref<T>& v, LoadContext& c) { read(j, v, c); }
    static json write(const Ref<T>& v, const SaveContext& s) {
        if (!v) return nullptr;
        return s.object_ref(component_object(v.get())) + ":" + component_type_name(v.get());
    }
};

template <class T>
struct Codec<std::vector<T>> {
    static constexpr const char* kind = "array";
    static void read(const json& j, std::vector<T>& v, LoadContext& c) {
        if (!j.is_array()) c.expected("an array", j);
        v.clear();
        v.resize(j.size());
        for (size_t i = 0; i < j.size(); ++i) {
            c.push(std::string("[").append(std::to_string(i)).append("]"));
            Codec<T>::read(j[i], v[i], c);
            c.pop();
        }
    }
    static void read_refs(const json& j, std::vector<T>& v, LoadContext& c)
        requires HoldsRefs<T>
    {
        for (size_t i = 0; i < j.size() && i < v.size(); ++i) {
            c.push(std::string("[").append(std::to_string(i)).append("]"));
            Codec<T>::read_refs(j[i], v[i], c);
            c.pop();
        }
    }
    static json write(const std::vector<T>& v, const SaveContext& s) {
        json out = json::array();
        for (auto& e : v) out.push_back(Codec<T>::write(e, s));
        return out;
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
        if (j.is_number_integer()) {
            int64_t x = j.get<int64_t>();
            if (x < 0 || x >= static_cast<int64_t>(names.size())) c.expected("one of the enumeration's values", j);
            v = static_cast<E>(x);
            return;
        }
        if (j.is_string())
            for (size_t i = 0; i < names.size(); ++i)
                if (j.get_ref<const std::string&>() == names[i]) {
                    v = static_cast<E>(i);
                    return;
                }
        std::string all;
        for (auto* n : names) all += (all.empty() ? "" : ", ") + std::string(n);
        c.expected("one of " + all, j);
    }
    static json write(const E& v, const SaveContext&) {
        auto i = static_cast<size_t>(v);
        return i < EnumNames<E>::names.size() ? json(EnumNames<E>::names[i]) : json(static_cast<int>(v));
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
        std::function<json(const R&, const SaveContext&)> write;
        std::function<void(R&, const json&, LoadContext&)> read_refs; // empty: the field holds no references
    };

    template <class V>
    FieldList& field(std::string name, V R::*member) {
        std::function<void(R&, const json&, LoadContext&)> refs;
        if constexpr (HoldsRefs<V>)
            refs = [member](R& r, const json& j, LoadContext& c) { Codec<V>::read_refs(j, r.*member, c); };
        fields_.push_back({std::move(name), Codec<V>::kind,
                           [member](R& r, const json& j, LoadContext& c) { Codec<V>::read(j, r.*member, c); },
                           [member](const R& r, const SaveContext& s) { return Codec<V>::write(r.*member, s); },
                           std::move(refs)});
        return *this;
    }
    const std::vector<Field>& fields() const { return fields_; }

    void read_all(R& r, const json& j, LoadContext& c) const {
        if (!j.is_object()) c.expected("an object of fields", j);
        for (auto it = j.begin(); it != j.end(); ++it) {
            const Field* f = find(it.key());
            c.push("field '", it.key(), "'");
            if (!f) c.fail("no such field");
            f->read(r, it.value(), c);
            c.pop();
        }
    }
    // The references among the fields `j` sets, read as read_all reads them (the data was read before).
    void read_refs_all(R& r, const json& j, LoadContext& c) const {
        if (!j.is_object()) return;
        for (auto it = j.begin(); it != j.end(); ++it) {
            const Field* f = find(it.key());
            if (!f || !f->read_refs) continue;
            c.push("field '", it.key(), "'");
            f->read_refs(r, it.value(), c);
            c.pop();
        }
    }
    json write_all(const R& r, const SaveContext& s) const {
        json out = json::object();
        for (auto& f : fields_) out[f.name] = f.write(r, s);
        return out;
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
    static json write(const R& v, const SaveContext& s) { return list().write_all(v, s); }
};

} // namespace eng
