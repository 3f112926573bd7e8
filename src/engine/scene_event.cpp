// Scene events: calling the listeners that scene data declares, and reading and writing them.
#include "engine/scene_event.h"

#include "engine/component.h"
#include "engine/log.h"
#include "engine/scene.h"

#include <nlohmann/json.hpp>

namespace eng {

// Goes through the scene-data listeners in stored order. `dynamic` is the event's own argument, or
// null when it has none to pass. A listener whose target is gone is skipped silently, one whose
// target lacks the component is logged, and in both cases the loop goes on to the rest.
void SceneEventBase::invoke_persistent(const Arg* dynamic) const {
    for (const auto& l : persistent_) {
        Object* target = l.target.get();
        if (!target) continue; // the listener's object is gone: nothing to call
        // The pointer loses its type here, so it must match the type the operation was looked up
        // in: the object when `type` is null, otherwise that component.
        void* receiver = target;
        if (l.type) {
            Component* comp = target->get_component(*l.type);
            if (!comp) {
                Log::error(l.source + ": " + target->path() + " has no " + l.type->name);
                continue;
            }
            receiver = comp;
        }
        // A constant wins over the event's argument; with neither, the operation gets a default
        // Arg.
        Arg arg = l.constant ? *l.constant : (dynamic ? *dynamic : Arg{});
        call_op(*l.op, receiver, arg, l.source);
    }
}

namespace {
// The JSON form alone decides the kind: 3 becomes an int, 3.0 a float, and an array of 2, 3 or 4
// numbers a Vec2, Vec3 or Color. That kind then takes part in choosing the operation's form.
Arg read_constant(const json& j, LoadContext& c) {
    if (j.is_boolean()) return j.get<bool>();
    if (j.is_number_integer()) return static_cast<int>(j.get<int64_t>());
    if (j.is_number_float()) return j.get<float>();
    if (j.is_string()) return j.get<std::string>();
    if (j.is_array() && j.size() == 2) return Vec2{j[0].get<float>(), j[1].get<float>()};
    if (j.is_array() && j.size() == 3) return Vec3{j[0].get<float>(), j[1].get<float>(), j[2].get<float>()};
    if (j.is_array() && j.size() == 4) return Color{j[0].get<float>(), j[1].get<float>(), j[2].get<float>(), j[3].get<float>()};
    if (j.is_object() && j.contains("sprite")) {
        Sprite s;
        Codec<Sprite>::read(j["sprite"], s, c);
        return s;
    }
    c.expected("an integer, a float, a text, true/false, a vector or {\"sprite\": name}", j);
}

// The target is looked up later, through the context's deferred calls. The callback holds
// references to the listener and the JSON value, so neither may move or be freed before it has
// run.
void defer_target(PersistentListener& pl, const json& target_path, LoadContext& c) {
    c.defer([&pl, &target_path](LoadContext& cc) {
        const std::string& target = target_path.get_ref<const std::string&>();
        Object* o = cc.resolve_object(target);
        if (pl.type && !o->get_component(*pl.type)) cc.fail("target '" + target + "' has no " + pl.type->name);
        pl.target = o;
    });
}

} // namespace

// Binds type, operation and constant at once and leaves only the target for later. Null leaves the
// event as it was, while an empty list clears its listeners.
void read_scene_event(const json& j, SceneEventBase& ev, ArgKind event_arg, LoadContext& c) {
    if (j.is_null()) return;
    if (!j.is_array()) c.expected("a list of listeners", j);
    ev.persistent().clear();
    // Sized once before the loop, because growing the vector later would break the references held
    // by the deferred callbacks.
    ev.persistent().resize(j.size());
    for (size_t i = 0; i < j.size(); ++i) {
        c.push("listener " + std::to_string(i));
        const json& l = j[i];
        if (!l.is_object() || !l.contains("target") || !l.contains("op"))
            c.expected("{\"target\": path, \"component\": type, \"op\": name, \"arg\": value}", l);
        for (auto it = l.begin(); it != l.end(); ++it)
            if (it.key() != "target" && it.key() != "component" && it.key() != "op" && it.key() != "arg")
                c.fail("unknown listener key '" + it.key() + "'");
        PersistentListener& pl = ev.persistent()[i];
        pl.source = c.where();
        std::string comp = l.value("component", "");
        const TypeInfo* type = comp.empty() || comp == "Object" ? nullptr : &type_info_by_name_or_fail(comp, c);
        const TypeInfo& ops = type ? *type : Registry::get().object_type();
        if (!l["op"].is_string()) c.expected("an operation name", l["op"]);
        std::optional<Arg> constant;
        if (l.contains("arg")) constant = read_constant(l["arg"], c);
        // With "arg" present its kind guides the lookup, otherwise the kind the event passes.
        const OpInfo* op = ops.find_op(l["op"].get<std::string>(), constant ? arg_kind_of(*constant) : event_arg);
        if (!op) c.fail(ops.name + " has no operation '" + l["op"].get<std::string>() + "'");
        pl.type = type;
        pl.op = op;
        if (constant) {
            Arg a = *constant, conv;
            if (!convert_arg(a, op->arg, conv))
                c.fail("operation '" + op->name + "' takes " + arg_kind_name(op->arg) + ", the listener gives " +
                       arg_kind_name(arg_kind_of(a)));
            // The converted value is kept, so invoking passes on the result of this conversion and
            // not the value as written.
            pl.constant = conv;
        } else if (op->arg != ArgKind::none && op->arg != event_arg &&
                   !(op->arg == ArgKind::real && event_arg == ArgKind::integer)) {
            // Found out now rather than as an error line at every call.
            c.fail("operation '" + op->name + "' takes " + arg_kind_name(op->arg) + ", the event gives " +
                   arg_kind_name(event_arg) + " (give the listener an \"arg\")");
        }
        if (!l["target"].is_string()) c.expected("a target object path", l["target"]);
        defer_target(pl, l["target"], c);
        c.pop();
    }
}

// Refreshes only targets and sources; type, operation and constant stay as they were. Entries pair
// up by index, so `j` must list the listeners in the order they were read.
void read_scene_event_refs(const json& j, SceneEventBase& ev, LoadContext& c) {
    if (!j.is_array()) return;
    for (size_t i = 0; i < j.size() && i < ev.persistent().size(); ++i) {
        c.push("listener " + std::to_string(i));
        PersistentListener& pl = ev.persistent()[i];
        pl.source = c.where();
        defer_target(pl, j[i]["target"], c);
        c.pop();
    }
}

// An event without listeners is written as an empty list, not null. "component" is left out for
// operations of the object itself, which the reader turns back into a null type.
void write_scene_event(const SceneEventBase& ev, const SaveContext& s, json& out) {
    out = json::array();
    for (auto& l : ev.persistent()) {
        json e = json::object();
        e["target"] = l.target ? json(s.object_ref(l.target.get())) : json(nullptr);
        if (l.type) e["component"] = l.type->name;
        e["op"] = l.op ? l.op->name : "";
        if (l.constant) {
            const Arg& a = *l.constant;
            // Mirrors read_constant: vectors and colours become arrays told apart by length, and a
            // sprite becomes an object holding its name. An empty constant writes no "arg".
            std::visit(
                [&](auto&& v) {
                    using T = std::decay_t<decltype(v)>;
                    if constexpr (std::is_same_v<T, std::monostate>) {
                    } else if constexpr (std::is_same_v<T, Vec2>) e["arg"] = json::array({v.x, v.y});
                    else if constexpr (std::is_same_v<T, Vec3>) e["arg"] = json::array({v.x, v.y, v.z});
                    else if constexpr (std::is_same_v<T, Color>) e["arg"] = json::array({v.r, v.g, v.b, v.a});
                    else if constexpr (std::is_same_v<T, Sprite>) e["arg"] = json{{"sprite", v ? v->name : ""}};
                    else e["arg"] = v;
                },
                a);
        }
        out.push_back(e);
    }
}

} // namespace eng
