/*
 * Holds one TypeInfo per C++ type and a second index by published name, through which text from
 * scene data reaches a type. A caller looks a type up, picks an operation by name and argument
 * kind, then runs it through call_op, which converts the argument first. The built-in object type
 * sits outside both maps, so find and names do not return it.
 */
#include "engine/registry.h"

#include "engine/component.h"
#include "engine/log.h"
#include "engine/object.h"
#include "engine/scene.h"

namespace eng {

const FieldInfo* TypeInfo::find_field(const std::string& n) const {
    for (auto& f : fields)
        if (f.name == n) return &f;
    return nullptr;
}

// An exact kind wins wherever it stands in the list. Otherwise an integer hint prefers a form
// taking a real: with boolean and real forms, in that order, it gets the real one. Null means no
// form has that name.
const OpInfo* TypeInfo::find_op(const std::string& n, ArgKind hint) const {
    const OpInfo* first = nullptr;
    const OpInfo* convertible = nullptr;
    for (auto& o : ops) {
        if (o.name != n) continue;
        if (o.arg == hint) return &o;
        if (!first) first = &o;
        if (!convertible && hint == ArgKind::integer && o.arg == ArgKind::real) convertible = &o;
    }
    return convertible ? convertible : first;
}

Registry& Registry::get() {
    static Registry r;
    return r;
}

Registry::Registry() {
    object_type_.name = "Object";
    object_type_.ops.push_back({"SetActive", ArgKind::boolean, [](void* t, const Arg& a) {
                                    static_cast<Object*>(t)->set_active(std::get<bool>(a));
                                }});
    object_type_.ops.push_back({"Destroy", ArgKind::none, [](void* t, const Arg&) {
                                    auto* o = static_cast<Object*>(t);
                                    o->scene()->destroy(o);
                                }});
    object_type_.ops.push_back({"ToggleActive", ArgKind::none, [](void* t, const Arg&) {
                                    auto* o = static_cast<Object*>(t);
                                    o->set_active(!o->active_self());
                                }});
}

TypeInfo& Registry::info_for(std::type_index t, const std::string& fallback_name) {
    auto& slot = by_type_[t];
    // The slot owns its TypeInfo through a pointer, so references handed out stay valid as more
    // types are added.
    if (!slot) {
        slot = std::make_unique<TypeInfo>();
        slot->name = fallback_name;
    }
    return *slot;
}

const TypeInfo* Registry::find(const std::string& name) const {
    auto it = by_name_.find(name);
    return it == by_name_.end() ? nullptr : it->second;
}

// Filed under the name held now, so the name must be set first; a second type with the same name
// replaces the earlier entry.
void Registry::publish(TypeInfo& info) { by_name_[info.name] = &info; }

std::vector<std::string> Registry::names() const {
    std::vector<std::string> out;
    for (auto& [n, _] : by_name_) out.push_back(n);
    return out;
}

const QueryInfo* TypeInfo::find_query(const std::string& n, ArgKind hint) const {
    const QueryInfo* first = nullptr;
    for (auto& q : queries) {
        if (q.name != n) continue;
        if (q.arg == hint) return &q;
        if (!first) first = &q;
    }
    return first;
}

bool call_op(const OpInfo& op, void* target, const Arg& arg, const std::string& where) {
    Arg converted;
    if (!convert_arg(arg, op.arg, converted)) {
        Log::error(where + ": operation '" + op.name + "' takes " + arg_kind_name(op.arg) + ", got " +
                   arg_kind_name(arg_kind_of(arg)) + (arg_kind_of(arg) == ArgKind::none ? "" : " (" + arg_to_text(arg) + ")"));
        return false;
    }
    // The callables built here and by TypeBuilder read the argument with std::get, which throws on
    // another kind, so they get the converted value.
    op.call(target, converted);
    return true;
}

std::string component_type_name(const Component* c) { return c ? c->type().name : std::string(); }

const TypeInfo& type_info_by_name_or_fail(const std::string& name, LoadContext& c) {
    const TypeInfo* t = Registry::get().find(name);
    // Relies on fail() not returning: t is dereferenced next.
    if (!t) c.fail("unknown component type '" + name + "'");
    return *t;
}

} // namespace eng
