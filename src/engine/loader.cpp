// Scene data in JSON: objects with components and children, templates, assets, includes and object
// references by path. Also the reverse (live objects to JSON) for copies.
#include "engine/loader.h"

#include "engine/component.h"
#include "engine/json_file.h"
#include "engine/log.h"
#include "engine/scene.h"

#include <fstream>
#include <functional>
#include <sstream>

namespace eng {

// ---------------------------------------------------------------- load context

void LoadContext::Segment::append_to(std::string& out) const {
    // A segment keeps its pieces apart and they are joined here, when a message needs them: "field
    // '", "speed" and "'" read as field 'speed'. An object gives the path it has at this moment.
    if (object) {
        out += "object '";
        out += object->path();
        out += "'";
    } else if (pre) {
        out += pre;
        out += mid;
        out += post;
    } else {
        out += text;
    }
}

std::string LoadContext::where() const {
    // Nested objects each push their full path; only the innermost one is worth naming.
    std::string w = file_;
    bool first = true;
    const Segment* seg = place_begin();
    size_t n = place_size();
    for (size_t i = 0; i < n; ++i) {
        // An object directly followed by another object is skipped. With the places Menu,
        // Menu/Play and a component, the text names the file, then object 'Menu/Play', then the
        // component.
        if (i + 1 < n && seg[i].is_object() && seg[i + 1].is_object()) continue;
        w += first ? ": " : ", ";
        seg[i].append_to(w);
        first = false;
    }
    return w;
}

// Always throws. The checks in this file rely on that: the code after a failed check goes on as if
// the value were good.
void LoadContext::fail(const std::string& message) const { throw LoadError(where() + ": " + message); }

void LoadContext::expected(const std::string& what, const json& got) const {
    std::string g = got.dump();
    // A long value is cut to 57 characters plus the dots, 60 in all, so a whole subtree cannot
    // flood the message.
    if (g.size() > 60) g = g.substr(0, 57) + "...";
    fail("expected " + what + ", got " + g);
}

// Queues a fix together with a copy of the current place, because stack_ will have been popped by
// the time the fix runs. The copy is a stretch of n segments in saved_ that begins at first.
// Whatever the fix refers to must stay alive and in place until run_deferred().
void LoadContext::defer(std::function<void(LoadContext&)> fix) {
    size_t first = saved_.size(), n = place_size();
    if (restored_) {
        // A fix that defers another: the place is a stretch of saved_ itself, which may move as it grows.
        saved_.reserve(saved_.size() + n);
        for (size_t i = 0; i < n; ++i) saved_.push_back(saved_[restored_first_ + i]);
    } else {
        saved_.insert(saved_.end(), stack_.begin(), stack_.end());
    }
    deferred_.push_back({first, n, std::move(fix)});
}

// Runs the fixes in the order they were deferred, those added on the way included. If one throws,
// both queues stay as they are until reset() empties them.
void LoadContext::run_deferred() {
    for (size_t i = 0; i < deferred_.size(); ++i) { // a fix may defer more
        // Moved out before the call: a fix that defers another can make deferred_ grow and move
        // its elements while it is still running.
        std::function<void(LoadContext&)> fix = std::move(deferred_[i].fix);
        // From here the place is the saved stretch, so an error names the spot where the fix was
        // deferred, not the end of the load.
        restored_ = true;
        restored_first_ = deferred_[i].first;
        restored_count_ = deferred_[i].count;
        try {
            fix(*this);
        } catch (...) {
            restored_ = false;
            throw;
        }
        restored_ = false;
    }
    deferred_.clear();
    saved_.clear();
}

// Keeps the first count fixes and forgets the rest. Stretches lie in saved_ in the same order as
// their fixes, so cutting saved_ where the first dropped one began removes just the segments no
// longer needed.
void LoadContext::drop_deferred(size_t count) {
    if (count >= deferred_.size()) return;
    saved_.resize(deferred_[count].first);
    deferred_.resize(count);
}

// Makes the context ready for another file, also after a load that threw halfway. With root_
// cleared, "." and "./" paths fail until a root is set again.
void LoadContext::reset(const std::string& file) {
    file_ = file;
    stack_.clear();
    saved_.clear();
    deferred_.clear();
    restored_ = false;
    root_ = nullptr;
}

// Takes four forms: "." for the root, "./a/b" down from the root, "%handle:slot:gen" for a live
// object, and otherwise a scene path. It never returns null; a path that leads nowhere fails the
// load.
Object* LoadContext::resolve_object(const std::string& path) {
    Object* o = nullptr;
    if (path == ".") {
        o = root_;
    } else if (path.rfind("./", 0) == 0) {
        if (!root_) fail("relative path '" + path + "' outside a template");
        o = root_;
        std::string_view rest = std::string_view(path).substr(2);
        // Segment by segment, as getline would cut them (a trailing '/' adds no empty segment).
        while (o && !rest.empty()) {
            size_t slash = rest.find('/');
            std::string_view seg = rest.substr(0, slash);
            rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
            // A segment can be a child index, as object_ref() writes them: "./$0/$2" is the third
            // child of the root's first child. An index past the last child gives null, which ends
            // the loop and fails below.
            if (size_t idx = 0; child_index_segment(seg, idx))
                o = idx < static_cast<size_t>(o->child_count()) ? o->child(static_cast<int>(idx)) : nullptr;
            else
                o = o->find_child(seg);
        }
    } else if (path.rfind("%handle:", 0) == 0) {
        // Written by a live copy for references that point outside the copied subtree.
        unsigned slot = 0, gen = 0;
        // The doubled percent sign matches the single one in the text: "%handle:12:3" gives slot
        // 12 and generation 3.
        std::sscanf(path.c_str(), "%%handle:%u:%u", &slot, &gen);
        o = dynamic_cast<Object*>(HandleTable::lookup(slot, gen));
    } else {
        o = scene_.find(path);
    }
    if (!o) fail("no object at path '" + path + "'");
    return o;
}

// Splits "path:Type" at the last colon, so "Hud/Coins:Label" looks for a Label on Hud/Coins.
// Without a type in the text, the wanted type supplies the name; with neither, the load fails.
Component* LoadContext::resolve_component(const std::string& path, const TypeInfo* want) {
    std::string obj_path = path, type_name;
    if (auto colon = path.rfind(':'); colon != std::string::npos && path.rfind("%handle:", 0) != 0) {
        obj_path = path.substr(0, colon);
        type_name = path.substr(colon + 1);
    } else if (path.rfind("%handle:", 0) == 0) {
        // "%handle:slot:gen:Type"
        auto last = path.rfind(':');
        // Position 8 is just past "%handle:", so this finds the colon between slot and generation.
        // If it is also the last colon, no type follows: "%handle:12:3" has none,
        // "%handle:12:3:Label" has one.
        auto first_two = path.find(':', 8);
        if (last != first_two) {
            obj_path = path.substr(0, last);
            type_name = path.substr(last + 1);
        }
    }
    Object* o = resolve_object(obj_path);
    if (type_name.empty()) {
        if (!want) fail("'" + path + "' must name the component type after a colon");
        type_name = want->name;
    }
    Component* c = o->get_component(type_name);
    // When the name finds nothing, the wanted type is looked for by its TypeInfo address. If
    // several components match, the last one is taken.
    if (!c && want) {
        for (auto& comp : o->components())
            if (&comp->type() == want) c = comp.get();
    }
    if (!c) fail("object '" + obj_path + "' has no " + type_name);
    return c;
}

// The leading "#" is optional: "#Coin" and "Coin" name the same template.
const Template* LoadContext::resolve_template(const std::string& name) {
    std::string n = name.rfind('#', 0) == 0 ? name.substr(1) : name;
    const Template* t = scene_.find_template(n);
    if (!t) fail("no template named '" + n + "'");
    return t;
}

// Writes the text that resolve_object() reads back. o must not be null; the codec for object
// references checks that first. With no copy_root set, the result is the plain scene path.
std::string SaveContext::object_ref(const Object* o) const {
    if (copy_root) {
        // Inside the copied subtree: a relative path by child index; outside: the object itself.
        std::vector<int> idx;
        const Object* x = o;
        // Climbs from o and notes sibling indexes from the inside out, then writes them reversed:
        // 2 and then 0 become "./$0/$2", and the root itself is ".". If the climb runs out of
        // parents first, o lies outside the copy. Indexes stay exact where siblings share a name.
        while (x && x != copy_root) {
            idx.push_back(x->sibling_index());
            x = x->parent();
        }
        if (x == copy_root) {
            std::string p = ".";
            for (auto it = idx.rbegin(); it != idx.rend(); ++it) p += "/$" + std::to_string(*it);
            return p == "." ? "." : "./" + p.substr(2);
        }
        return "%handle:" + std::to_string(o->handle_slot()) + ":" + std::to_string(o->handle_generation());
    }
    return o->path();
}

// ---------------------------------------------------------------- codecs that need the scene

void Codec<Color>::read(const json& j, Color& v, LoadContext& c) {
    if (j.is_string()) {
        const std::string& s = j.get_ref<const std::string&>();
        if (s.size() == 7 || s.size() == 9) {
            if (s[0] == '#') {
                // Two hex digits become 0 to 1: "#ff8000" gives 1, about 0.502, and 0, with alpha
                // 1 unless a fourth pair is there. stoi throws when it finds no number; the empty
                // catch then lets control fall to expected() with v unchanged.
                auto hex = [&](size_t i) { return std::stoi(s.substr(i, 2), nullptr, 16) / 255.0f; };
                try {
                    v = {hex(1), hex(3), hex(5), s.size() == 9 ? hex(7) : 1.0f};
                    return;
                } catch (...) {
                }
            }
        }
        c.expected("a colour [r, g, b, a] or \"#rrggbb\"", j);
    }
    if (!j.is_array() || j.size() < 3 || j.size() > 4) c.expected("a colour [r, g, b, a] or \"#rrggbb\"", j);
    for (auto& e : j)
        if (!e.is_number()) c.expected("a colour [r, g, b, a]", j);
    // Alpha starts at 1, so a list of three numbers is opaque.
    v = {0, 0, 0, 1};
    Codec<float>::read(j[0], v.r, c);
    Codec<float>::read(j[1], v.g, c);
    Codec<float>::read(j[2], v.b, c);
    if (j.size() == 4) Codec<float>::read(j[3], v.a, c);
}

// Null means no sprite. The name is looked up at once, not deferred, so the scene's assets have to
// be in place before any object is read.
void Codec<Sprite>::read(const json& j, Sprite& v, LoadContext& c) {
    if (j.is_null()) {
        v = nullptr;
        return;
    }
    if (!j.is_string()) c.expected("a sprite name", j);
    // Read where it lies: names are read on every copy of a template, and a copy of a long one allocates.
    const std::string& name = j.get_ref<const std::string&>();
    v = c.scene().sprite(name);
    if (!v) c.fail("no sprite named '" + name + "' in the scene's assets");
}

// Follows the sprite rules: null clears the field, and a name the scene lacks fails the load.
void Codec<Material>::read(const json& j, Material& v, LoadContext& c) {
    if (j.is_null()) {
        v = nullptr;
        return;
    }
    if (!j.is_string()) c.expected("a material name", j);
    const std::string& name = j.get_ref<const std::string&>();
    v = c.scene().material(name);
    if (!v) c.fail("no material named '" + name + "' in the scene's assets");
}

void Codec<Ref<Object>>::read(const json& j, Ref<Object>& v, LoadContext& c) {
    if (j.is_null()) {
        v = nullptr;
        return;
    }
    if (!j.is_string()) c.expected("an object path", j);
    // Deferred because the path may name an object that is built later. The fix holds references
    // to both the field and the JSON text, so neither may move or be destroyed before
    // run_deferred().
    c.defer([&v, &j](LoadContext& cc) { v = cc.resolve_object(j.get_ref<const std::string&>()); });
}

void Codec<Ref<Object>>::write(const Ref<Object>& v, const SaveContext& s, json& out) {
    out = v ? json(s.object_ref(v.get())) : json(nullptr);
}

// Writes "path:Type", the form resolve_component() splits again, for example "./$0:Label".
void write_component_ref(const Component* v, const SaveContext& s, json& out) {
    if (!v) out = nullptr;
    else out = s.object_ref(component_object(v)) + ":" + component_type_name(v);
}

void Codec<const Template*>::read(const json& j, const Template*& v, LoadContext& c) {
    if (j.is_null()) {
        v = nullptr;
        return;
    }
    if (!j.is_string()) c.expected("a template name (\"#Name\")", j);
    // Templates may refer to each other in any order: resolve once all are known.
    c.defer([&v, &j](LoadContext& cc) { v = cc.resolve_template(j.get_ref<const std::string&>()); });
}

// Puts back the "#" that resolve_template() takes off.
void Codec<const Template*>::write(const Template* const& v, const SaveContext&, json& out) {
    out = v ? json("#" + v->name) : json(nullptr);
}

// ---------------------------------------------------------------- objects

void SceneLoader::compute_active(Object* o, bool parent_active) {
    // Worked out from the top down: an object is active only when its own flag and those of its
    // ancestors are set. The children need this object's new result, so it is stored before they
    // are visited.
    o->active_in_hierarchy_ = parent_active && o->active_self_;
    for (auto& ch : o->children_) compute_active(ch.get(), o->active_in_hierarchy_);
}

namespace {
// A single number is a shorthand: a scale of 2 becomes (2, 2, 2), while a rotation of 90 becomes
// (0, 0, 90). A position given as one number likewise sets only z.
Vec3 read_vec3_or_scalar(const json& j, LoadContext& c, bool scalar_is_uniform) {
    if (j.is_number()) {
        float f = 0;
        Codec<float>::read(j, f, c);
        return scalar_is_uniform ? Vec3{f, f, f} : Vec3{0, 0, f};
    }
    Vec3 v;
    Codec<Vec3>::read(j, v, c);
    return v;
}
} // namespace

// Sets what data holds and leaves absent keys alone. That lets build_object() run it twice on one
// object, template first: the placement's tag, layer, active flag, position, rotation and scale
// then win, while its components and children are added after the template's.
void SceneLoader::apply_object_keys(Object* o, const json& data, LoadContext& c, std::vector<Object*>& created, int depth) {
    // One pass over the keys, each kept where it lies: every copy of a template comes through here, and
    // looking each key up again in the object's map (whether it is there, then its value) was most of what
    // a copy cost. The checks and their messages come in the same order as ever.
    const json *tag = nullptr, *layer = nullptr, *active = nullptr, *position = nullptr, *rotation = nullptr,
               *scale = nullptr, *components = nullptr, *children = nullptr;
    for (auto it = data.begin(); it != data.end(); ++it) {
        const std::string& k = it.key();
        const json* v = &it.value();
        if (k == "position") position = v;
        else if (k == "components") components = v;
        else if (k == "children") children = v;
        else if (k == "rotation") rotation = v;
        else if (k == "scale") scale = v;
        else if (k == "tag") tag = v;
        else if (k == "layer") layer = v;
        else if (k == "active") active = v;
        else if (k != "name" && k != "template" && k != "comment") c.fail("unknown object key '" + k + "'");
    }
    if (tag) {
        if (!tag->is_string()) c.expected("a tag text", *tag);
        o->set_tag(tag->get_ref<const std::string&>());
    }
    if (layer) {
        int l = 0;
        c.push("layer");
        Codec<int>::read(*layer, l, c);
        if (l < 0 || l > 31) c.fail("layer must be 0 to 31");
        c.pop();
        o->set_layer(l);
    }
    if (active) {
        if (!active->is_boolean()) c.expected("true or false for 'active'", *active);
        // Only the object's own flag; whether it is active within its parents is worked out by
        // compute_active().
        o->active_self_ = active->get<bool>();
    }
    c.push("position");
    if (position) o->local_position_ = read_vec3_or_scalar(*position, c, false);
    c.pop();
    c.push("rotation");
    if (rotation) o->local_rotation_ = read_vec3_or_scalar(*rotation, c, false);
    c.pop();
    c.push("scale");
    if (scale) o->local_scale_ = read_vec3_or_scalar(*scale, c, true);
    c.pop();
    o->forget_world_placement(); // worked out while it was built (a component's creation step): stale now
    if (components) {
        const json& comps = *components;
        if (!comps.is_array()) c.expected("a list of components", comps);
        // One allocation for the list, not one per doubling: copies are made all through play.
        o->components_.reserve(o->components_.size() + comps.size());
        for (size_t i = 0; i < comps.size(); ++i) {
            const json& cj = comps[i];
            const json *type_j = nullptr, *fields = nullptr, *enabled = nullptr;
            const std::string* unknown = nullptr; // the first key that is none of these, told of below
            if (cj.is_object())
                for (auto it = cj.begin(); it != cj.end(); ++it) {
                    const std::string& k = it.key();
                    if (k == "type") type_j = &it.value();
                    else if (k == "fields") fields = &it.value();
                    else if (k == "enabled") enabled = &it.value();
                    else if (k != "comment" && !unknown) unknown = &k;
                }
            // An entry that is not an object leaves type_j null and is refused here as well. An
            // unknown key waits a few lines more, so that its message can name the component.
            if (!type_j || !type_j->is_string()) c.expected("{\"type\": name, \"fields\": {...}}", cj);
            const std::string& tn = type_j->get_ref<const std::string&>();
            c.push("component ", tn, "");
            const TypeInfo& type = type_info_by_name_or_fail(tn, c);
            if (!type.factory) c.fail("component type '" + tn + "' cannot be placed by scene data");
            if (unknown) c.fail("unknown component key '" + *unknown + "' (fields go under \"fields\")");
            Component* comp = o->add_component(type);
            if (enabled) {
                if (!enabled->is_boolean()) c.expected("true or false for 'enabled'", *enabled);
                comp->enabled_ = enabled->get<bool>();
            }
            if (fields) {
                const json& fj = *fields;
                if (!fj.is_object()) c.expected("an object of fields", fj);
                for (auto it = fj.begin(); it != fj.end(); ++it) {
                    const FieldInfo* f = type.find_field(it.key());
                    // Pushed before the check, so the message for an unknown field names its place
                    // too.
                    c.push("field '", it.key(), "'");
                    if (!f) c.fail(tn + " has no field '" + it.key() + "'");
                    // Passes the value where it lies in the document. A reference field keeps
                    // pointing at it until its deferred fix has run.
                    f->read(*comp, it.value(), c);
                    c.pop();
                }
            }
            c.pop();
        }
    }
    if (children) {
        const json& ch = *children;
        if (!ch.is_array()) c.expected("a list of child objects", ch);
        o->children_.reserve(o->children_.size() + ch.size());
        // Children are built depth first in list order, which fixes their sibling indexes and so
        // what "$0", "$1" and so on mean in relative paths.
        for (auto& cd : ch) build_object(*o->scene(), cd, o, c, created, depth + 1);
    }
}

// Checks an object's data before anything is made from it, and picks its name: its own, then the
// fallback if there is no "name" key at all, then the name in the template's data, then the
// template's own name, and last "Object". So {"template": "#Coin"} becomes "Coin" when neither a
// fallback nor the template's data names it. base comes out null without a template.
std::string SceneLoader::begin_object(const json& data, LoadContext& c, size_t made, int depth,
                                      const std::string* fallback_name, const Template*& base) {
    // This is what ends a template that contains itself: each round is at least one level deeper,
    // and level 65 fails.
    if (depth > 64) c.fail("objects nested more than 64 deep (a template that contains itself?)");
    // Templates of copies of templates multiply: 8 copies of 8 copies, 8 deep, are 16 million objects.
    if (made >= kMaxObjectsPerLoad)
        c.fail("more than " + std::to_string(kMaxObjectsPerLoad) + " objects in one load (templates that fan out?)");
    if (!data.is_object()) c.expected("an object", data);
    auto name_it = data.find("name");
    bool has_name = name_it != data.end();
    if (has_name && !name_it->is_string()) c.expected("a text for 'name'", *name_it);
    std::string name = has_name ? name_it->get<std::string>() : std::string();
    if (name.empty() && fallback_name && !has_name) name = *fallback_name;
    base = nullptr;
    if (auto t = data.find("template"); t != data.end()) {
        if (!t->is_string()) c.expected("a template name", *t);
        base = c.resolve_template(t->get_ref<const std::string&>());
        if (name.empty()) name = base->data->value("name", base->name);
    }
    if (name.empty()) name = "Object";
    return name;
}

// Makes an empty object and hands its ownership to the parent's list, or to the scene's roots when
// parent is null. The raw pointer stays good when that list grows, since only the owning pointers
// move. The object's place is pushed here and left for the caller to pop.
Object* SceneLoader::add_object(Scene& scene, const std::string& name, Object* parent, LoadContext& c,
                                std::vector<Object*>& created) {
    auto up = std::make_unique<Object>(&scene, name);
    Object* o = up.get();
    o->parent_ = parent;
    auto& list = parent ? parent->children_ : scene.roots_;
    list.push_back(std::move(up));
    created.push_back(o);
    c.push_object(o);
    return o;
}

Object* SceneLoader::build_object(Scene& scene, const json& data, Object* parent, LoadContext& c,
                                  std::vector<Object*>& created, int depth, const std::string* fallback_name) {
    const Template* base = nullptr;
    // begin_object() runs as an argument, so its checks pass before any object exists. After that,
    // a failure leaves the objects made so far in the tree, and created lists them, parents before
    // children.
    Object* o = add_object(scene, begin_object(data, c, created.size(), depth, fallback_name, base), parent, c, created);
    // A placed template: its own data first, then what this placement sets or adds. The data is read where
    // it lies (the name and template keys are only checked there), never copied.
    if (base) apply_object_keys(o, *base->data, c, created, depth);
    apply_object_keys(o, data, c, created, depth);
    c.pop();
    return o;
}

// ---------------------------------------------------------------- prepared templates

PreparedComponent::PreparedComponent() = default;
PreparedComponent::PreparedComponent(PreparedComponent&&) noexcept = default;
PreparedComponent::~PreparedComponent() = default;

// The same checks as build_object and apply_object_keys, in a form that keeps what they read. Their
// messages matter less here: a template that fails them is copied from its data, which tells the error.
void SceneLoader::prepare_object(PreparedObject& out, const json& data, LoadContext& c, size_t& count, int depth,
                                 const std::string* fallback_name) {
    const Template* base = nullptr;
    out.name = begin_object(data, c, count, depth, fallback_name, base);
    // count stands in for created.size(): it goes up once for each object, nested ones included,
    // so the limit on objects is checked without building any.
    ++count;
    // The template's part is kept apart from the placement's own part, because build_prepared()
    // has to apply them one after the other.
    if (base) {
        out.base = std::make_unique<PreparedKeys>();
        prepare_keys(*out.base, *base->data, c, count, depth);
    }
    prepare_keys(out.own, data, c, count, depth);
}

void SceneLoader::prepare_keys(PreparedKeys& out, const json& data, LoadContext& c, size_t& count, int depth) {
    const json* children = nullptr;
    for (auto it = data.begin(); it != data.end(); ++it) {
        const std::string& k = it.key();
        const json& v = it.value();
        if (k == "position") out.position = read_vec3_or_scalar(v, c, false);
        else if (k == "rotation") out.rotation = read_vec3_or_scalar(v, c, false);
        else if (k == "scale") out.scale = read_vec3_or_scalar(v, c, true);
        else if (k == "children") children = &v;
        else if (k == "tag") {
            if (!v.is_string()) c.expected("a tag text", v);
            // Points into the template's data, as the field values kept further down do: the data
            // must outlive the prepared form and stay unchanged.
            out.tag = &v.get_ref<const std::string&>();
        } else if (k == "layer") {
            int l = 0;
            Codec<int>::read(v, l, c);
            if (l < 0 || l > 31) c.fail("layer must be 0 to 31");
            out.layer = l;
        } else if (k == "active") {
            if (!v.is_boolean()) c.expected("true or false for 'active'", v);
            out.active = v.get<bool>();
        } else if (k == "components") {
            if (!v.is_array()) c.expected("a list of components", v);
            for (const json& cj : v) {
                if (!cj.is_object()) c.expected("a component", cj);
                // The reference holds through this pass of the loop: nothing else is added to
                // out.components until the next entry.
                PreparedComponent& pc = out.components.emplace_back();
                const json *type_j = nullptr, *fields = nullptr;
                for (auto ct = cj.begin(); ct != cj.end(); ++ct) {
                    const std::string& ck = ct.key();
                    if (ck == "type") type_j = &ct.value();
                    else if (ck == "fields") fields = &ct.value();
                    else if (ck == "enabled") {
                        if (!ct.value().is_boolean()) c.expected("true or false for 'enabled'", ct.value());
                        pc.enabled = ct.value().get<bool>();
                    } else if (ck != "comment") c.fail("unknown component key");
                }
                if (!type_j || !type_j->is_string()) c.expected("a component type", cj);
                pc.type_name = type_j->get_ref<const std::string&>();
                pc.type = &type_info_by_name_or_fail(type_j->get_ref<const std::string&>(), c);
                if (!pc.type->factory) c.fail("a component type scene data cannot place");
                // A component that belongs to no object. It only holds the values read below, for
                // the copies to take over.
                pc.source.reset(pc.type->factory());
                if (!fields) continue;
                if (!fields->is_object()) c.expected("an object of fields", *fields);
                for (auto ft = fields->begin(); ft != fields->end(); ++ft) {
                    const FieldInfo* f = pc.type->find_field(ft.key());
                    if (!f) c.fail("no such field");
                    // A field whose reading defers a fix holds a reference: each copy resolves its own.
                    size_t deferred = c.deferred_count();
                    f->read(*pc.source, ft.value(), c);
                    using How = PreparedField::How;
                    // Chooses how a copy gets this field. Without a copy function it is read from
                    // JSON each time. If reading deferred nothing, as with a sprite, the value
                    // read here can be copied. If it deferred a fix, the field holds references:
                    // it is copied and only the references are read again where read_refs exists,
                    // otherwise it is read whole.
                    How how = !f->copy                             ? How::read
                              : c.deferred_count() == deferred     ? How::copy
                              : f->read_refs                       ? How::copy_then_refs
                                                                   : How::read;
                    // The fixes queued by this trial read would write into pc.source, so they are
                    // dropped; each copy defers its own.
                    c.drop_deferred(deferred);
                    pc.fields.push_back({f, &ft.value(), ft.key(), how});
                    if (how != How::copy) pc.reads_again = true;
                }
            }
        } else if (k != "name" && k != "template" && k != "comment") c.fail("unknown object key");
    }
    // Children wait until the loop is over: nlohmann::json walks keys in sorted order, which would
    // put "children" before "components". This way components come first, as in
    // apply_object_keys().
    if (children) {
        if (!children->is_array()) c.expected("a list of child objects", *children);
        out.children.reserve(children->size());
        for (const json& cd : *children) prepare_object(out.children.emplace_back(), cd, c, count, depth + 1, nullptr);
    }
}

// Throws LoadError when the data breaks a rule. The template's name serves as the fallback for a
// root without a "name" key, and the objects are counted up in p->objects.
std::unique_ptr<PreparedTemplate> SceneLoader::prepare(const Template& t, LoadContext& c) {
    auto p = std::make_unique<PreparedTemplate>();
    prepare_object(p->root, *t.data, c, p->objects, 0, &t.name);
    return p;
}

// Does for prepared data what apply_object_keys() does for JSON, in the same order but without its
// checks, which prepare_keys() has made. A key that was absent is unset here and leaves the object
// as it is.
void SceneLoader::apply_prepared_keys(Object* o, const PreparedKeys& k, LoadContext& c, std::vector<Object*>& created) {
    if (k.tag) o->set_tag(*k.tag);
    if (k.layer) o->set_layer(*k.layer);
    if (k.active) o->active_self_ = *k.active;
    if (k.position) o->local_position_ = *k.position;
    if (k.rotation) o->local_rotation_ = *k.rotation;
    if (k.scale) o->local_scale_ = *k.scale;
    o->forget_world_placement();
    if (!k.components.empty()) {
        o->components_.reserve(o->components_.size() + k.components.size());
        for (const PreparedComponent& pc : k.components) {
            Component* comp = o->add_component(*pc.type);
            if (pc.enabled) comp->enabled_ = *pc.enabled;
            // The place is only pushed when some field reads JSON again, since plain copies have
            // no error to report.
            if (pc.reads_again) c.push("component ", pc.type_name, "");
            for (const PreparedField& f : pc.fields) {
                // The copy has to come first: read_refs() then replaces the references that came
                // over from the source with ones that belong to this object.
                if (f.how != PreparedField::How::read) f.info->copy(*comp, *pc.source);
                if (f.how == PreparedField::How::copy) continue;
                c.push("field '", f.key, "'");
                if (f.how == PreparedField::How::read) f.info->read(*comp, *f.value, c);
                else f.info->read_refs(*comp, *f.value, c);
                c.pop();
            }
            if (pc.reads_again) c.pop();
        }
    }
    if (!k.children.empty()) {
        o->children_.reserve(o->children_.size() + k.children.size());
        for (const PreparedObject& child : k.children) build_prepared(*o->scene(), child, o, c, created);
    }
}

Object* SceneLoader::build_prepared(Scene& scene, const PreparedObject& p, Object* parent, LoadContext& c,
                                    std::vector<Object*>& created) {
    Object* o = add_object(scene, p.name, parent, c, created);
    // The same order as in build_object(): the template's part, then the placement's own, so that
    // the latter wins.
    if (p.base) apply_prepared_keys(o, *p.base, c, created);
    apply_prepared_keys(o, p.own, c, created);
    c.pop();
    return o;
}

// Writes an object and everything below it under the keys apply_object_keys() reads, so the result
// can be built again. Values are written out even when they equal the defaults.
json SceneLoader::serialize_object(const Object* o, const SaveContext& s) {
    json j = json::object();
    j["name"] = o->name();
    j["tag"] = o->tag();
    j["layer"] = o->layer();
    j["active"] = o->active_self();
    Vec3 p = o->local_position(), r = o->local_rotation(), sc = o->local_scale();
    j["position"] = json::array({p.x, p.y, p.z});
    j["rotation"] = json::array({r.x, r.y, r.z});
    j["scale"] = json::array({sc.x, sc.y, sc.z});
    json comps = json::array();
    for (auto& c : o->components()) {
        // A type without a factory is left out, because apply_object_keys() would refuse it when
        // the copy is built.
        if (!c->type().factory) continue;
        json cj = {{"type", c->type().name}, {"enabled", c->enabled()}};
        json fields = json::object();
        // Indexing by name creates the entry as null, and the field then writes its value straight
        // into it.
        for (auto& f : c->type().fields) f.write(*c, s, fields[f.name]);
        cj["fields"] = fields;
        comps.push_back(cj);
    }
    j["components"] = comps;
    json children = json::array();
    // Children keep their order, so the index paths written by object_ref() lead to the same
    // children in the copy.
    for (int i = 0; i < o->child_count(); ++i) children.push_back(serialize_object(o->child(i), s));
    j["children"] = children;
    return j;
}

// ---------------------------------------------------------------- scene files

json read_json_file(const std::string& path, std::string* error) {
    // Turns the bool of the three-argument reader into a value: null stands for failure, with the
    // reason in *error. The default JsonLimits apply.
    json out;
    if (!eng::read_json_file(path, out, error)) return nullptr;
    return out;
}

// Merges one scene document into m, its includes first. What a file says itself therefore comes
// after what it includes: its templates and objects are added behind theirs, and its assets and
// settings win over theirs. Any problem throws a LoadError that names the file.
void merge_scene_doc(const json& doc, const std::string& file, MergedScene& m, int depth, std::vector<std::string>& stack) {
    auto fail = [&](const std::string& msg) { throw LoadError(file + ": " + msg); };
    if (depth > 16) fail("includes nested too deep");
    if (!doc.is_object()) fail("a scene file must hold a JSON object");
    for (auto it = doc.begin(); it != doc.end(); ++it) {
        const std::string& k = it.key();
        if (k != "include" && k != "templates" && k != "objects" && k != "assets" && k != "settings" && k != "comment")
            fail("unknown top-level key '" + k + "'");
    }
    if (doc.contains("include")) {
        if (!doc["include"].is_array()) fail("'include' must be a list of file names");
        // Includes are relative to the including file: "scenes/main.json" gives "scenes/". Without
        // a slash, npos + 1 wraps to 0 and the folder is empty.
        std::string dir = file.substr(0, file.find_last_of('/') + 1);
        for (auto& inc : doc["include"]) {
            if (!inc.is_string()) fail("'include' must be a list of file names");
            std::string path = dir + inc.get<std::string>();
            // The stack holds the files being merged right now, so two files may both include a
            // third, but a file may not lead back to itself. Paths are compared as text; a loop
            // that spells them differently ends at the depth limit.
            for (auto& s : stack)
                if (s == path) fail("include cycle through " + path);
            std::string err;
            json sub = read_json_file(path, &err);
            if (sub.is_null()) fail("include: " + err);
            stack.push_back(path);
            merge_scene_doc(sub, path, m, depth + 1, stack);
            stack.pop_back();
        }
    }
    if (doc.contains("templates")) {
        const json& t = doc["templates"];
        if (!t.is_object()) fail("'templates' must map template names to objects");
        // The file name travels with each template, as it does with each object below, because the
        // merged lists mix entries from several files.
        for (auto it = t.begin(); it != t.end(); ++it) m.templates.push_back({{"name", it.key()}, {"data", it.value()}, {"file", file}});
    }
    if (doc.contains("objects")) {
        if (!doc["objects"].is_array()) fail("'objects' must be a list");
        for (auto& o : doc["objects"]) m.objects.push_back({{"data", o}, {"file", file}});
    }
    if (doc.contains("assets")) {
        if (!doc["assets"].is_object()) fail("'assets' must be an object");
        for (auto it = doc["assets"].begin(); it != doc["assets"].end(); ++it) {
            if (!it.value().is_object()) fail("assets." + it.key() + " must be an object");
            // Merged entry by entry within each kind: a sprite "coin" here replaces an included
            // "coin", while the other included sprites stay.
            for (auto a = it.value().begin(); a != it.value().end(); ++a) m.assets[it.key()][a.key()] = a.value();
        }
    }
    if (doc.contains("settings")) {
        if (!doc["settings"].is_object()) fail("'settings' must be an object");
        // A JSON merge patch: nested objects are merged key by key, other values replace what was
        // there, and a null removes the key.
        m.settings.merge_patch(doc["settings"]);
    }
}

} // namespace eng
