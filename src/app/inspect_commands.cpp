// Script commands that reach into the running game from outside, for behaviours no player input gets
// at directly:
//   `press down|up OBJECT-PATH`      a held press on a control: down (and the hold that follows), later up
//                                    with its click
//   `set OBJECT-PATH COMPONENT FIELD VALUE`   writes a registered field as scene data would (VALUE in
//                                    scene data's JSON form; a bare word is a text)
//   `query OBJECT-PATH COMPONENT OP [ARG]`    asks an operation with a result; prints it and keeps it in
//                                    the dump as "query"
//   `timescale S`                    the game's time scale
//   `app pause|resume`, `app focus on|off`   the application's lifecycle notifications
//   `expect-dump POINTER OP LITERAL` checks one value of the state dump, by JSON pointer (/audio/pause);
//                                    LITERAL may be null
// The dump gains "audio" (the global volume and pause) here.
#include "app/game.h"
#include "app/script.h"
#include "engine/audio_listener.h"
#include "engine/component.h"
#include "engine/registry.h"
#include "engine/ui_system.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <optional>
#include <string>

namespace swerve {
namespace {

nlohmann::json& last_query() {
    static nlohmann::json q;
    return q;
}

eng::Component* find_component(ScriptContext& c, const std::string& path, const std::string& type) {
    eng::Object* o = find_object(c, path);
    if (!o) return nullptr;
    eng::Component* comp = o->get_component(type);
    if (!comp) c.error = "'" + path + "' has no component " + type;
    return comp;
}

std::optional<double> check_number(const nlohmann::json& j) {
    if (j.is_boolean()) return j.get<bool>() ? 1 : 0;
    if (j.is_number()) return j.get<double>();
    return std::nullopt;
}

[[maybe_unused]] const bool registered = [] {
    ScriptCommands::add("press", "press down|up OBJECT-PATH", [](ScriptContext& c) {
        auto& w = c.line.words;
        if (w.size() != 3 || (w[1] != "down" && w[1] != "up")) {
            c.error = "expected down or up and an object path";
            return;
        }
        eng::Object* o = find_object(c, w[2]);
        if (!o) return;
        auto& ui = c.game.scene().ensure_system<eng::UISystem>();
        std::string why;
        if (!(w[1] == "down" ? ui.press_down(o, &why) : ui.press_up(o, &why)))
            c.error = "cannot press " + w[1] + " '" + w[2] + "': " + why;
    });
    ScriptCommands::add("set", "set OBJECT-PATH COMPONENT FIELD VALUE", [](ScriptContext& c) {
        auto& w = c.line.words;
        if (w.size() < 5) {
            c.error = "wrong number of words";
            return;
        }
        eng::Component* comp = find_component(c, w[1], w[2]);
        if (!comp) return;
        const eng::FieldInfo* f = comp->type().find_field(w[3]);
        if (!f) {
            c.error = w[2] + " has no field '" + w[3] + "'";
            return;
        }
        std::string text = w[4];
        for (size_t i = 5; i < w.size(); ++i) text += " " + w[i];
        nlohmann::json value = nlohmann::json::parse(text, nullptr, false);
        if (value.is_discarded()) value = text; // a bare word: a text, as an enum's name is
        eng::LoadContext ctx(c.game.scene(), "set " + w[1] + " " + w[2]);
        ctx.push("field '" + w[3] + "'");
        try {
            f->read(*comp, value, ctx);
            ctx.run_deferred(); // references resolve against the live scene
        } catch (const std::exception& e) {
            c.error = e.what();
        }
    });
    ScriptCommands::add("query", "query OBJECT-PATH COMPONENT OP [ARG]", [](ScriptContext& c) {
        auto& w = c.line.words;
        if (w.size() != 4 && w.size() != 5) {
            c.error = "wrong number of words";
            return;
        }
        eng::Component* comp = find_component(c, w[1], w[2]);
        if (!comp) return;
        eng::Arg arg, converted;
        if (w.size() == 5 && !parse_literal(w[4], arg)) {
            c.error = "bad argument '" + w[4] + "' (an integer, a float, a \"text\" or true/false)";
            return;
        }
        const eng::QueryInfo* q = comp->type().find_query(w[3], eng::arg_kind_of(arg));
        if (!q) {
            c.error = w[2] + " has no operation with a result named '" + w[3] + "'";
            return;
        }
        if (!eng::convert_arg(arg, q->arg, converted)) {
            c.error = "'" + q->name + "' takes " + eng::arg_kind_name(q->arg) + ", got " + eng::arg_kind_name(eng::arg_kind_of(arg));
            return;
        }
        q->call(comp, converted, last_query());
        std::printf("query %s %s %s: %s\n", w[1].c_str(), w[2].c_str(), w[3].c_str(), last_query().dump().c_str());
    });
    ScriptCommands::add("timescale", "timescale S", [](ScriptContext& c) {
        auto s = c.line.words.size() == 2 ? parse_number(c.line.words[1]) : std::nullopt;
        if (!s || *s < 0) {
            c.error = "expected a time scale (a number, not negative)";
            return;
        }
        c.game.scene().time().time_scale = static_cast<float>(*s);
    });
    ScriptCommands::add("app", "app pause|resume, or app focus on|off", [](ScriptContext& c) {
        auto& w = c.line.words;
        eng::Scene& s = c.game.scene();
        if (w.size() == 2 && (w[1] == "pause" || w[1] == "resume")) s.application_pause(w[1] == "pause");
        else if (w.size() == 3 && w[1] == "focus" && (w[2] == "on" || w[2] == "off")) s.application_focus(w[2] == "on");
        else c.error = "expected 'app pause', 'app resume' or 'app focus on|off'";
    });
    ScriptCommands::add("expect-dump", "expect-dump POINTER OP LITERAL", [](ScriptContext& c) {
        auto& w = c.line.words;
        if (w.size() != 4 || w[1].empty() || w[1][0] != '/') {
            c.error = "expected a JSON pointer (/section/key), a comparison and a literal";
            return;
        }
        nlohmann::json d = c.game.dump();
        nlohmann::json::json_pointer ptr;
        try {
            ptr = nlohmann::json::json_pointer(w[1]);
        } catch (const std::exception&) {
            c.error = "bad JSON pointer '" + w[1] + "'";
            return;
        }
        if (!d.contains(ptr)) {
            c.error = "expectation failed: the dump has nothing at " + w[1];
            return;
        }
        const nlohmann::json& v = d[ptr];
        if (w[3] == "null") {
            if (w[2] != "==" && w[2] != "!=") c.error = "null compares only with == and !=";
            else if (v.is_null() != (w[2] == "==")) c.error = "expectation failed: " + w[1] + " is " + v.dump() + ", not " + w[2] + " null";
            return;
        }
        CheckValue have;
        if (auto n = check_number(v)) have.number = n;
        else if (v.is_string()) have.text = v.get<std::string>();
        else have.text = v.dump();
        expect_compare(c, have, w[2], w[3], w[1]);
    });
    add_dump_section("audio", [](Game&) {
        return nlohmann::json{{"volume", eng::AudioListener::volume}, {"pause", eng::AudioListener::pause}};
    });
    add_dump_section("query", [](Game&) { return last_query(); });
    return true;
}();

} // namespace
} // namespace swerve
