// Script commands for driving: `touch down|move|up FINGER X Y` puts a finger on the screen, moves or
// lifts it (screen pixels, origin bottom left); the frame after takes it. `expect-field OBJECT-PATH
// COMPONENT FIELD OP LITERAL` checks a registered field of a component (numbers, bools, texts), so a
// script can see a lane change. A bad line stops the script with an error naming it.
#include "app/game.h"
#include "app/script.h"
#include "engine/input.h"

#include <cmath>
#include <string>
#include <variant>

namespace swerve {
namespace {

bool number(const std::string& w, float& out) {
    eng::Arg a;
    if (!parse_literal(w, a)) return false;
    if (auto* i = std::get_if<int>(&a)) out = static_cast<float>(*i);
    else if (auto* f = std::get_if<float>(&a)) out = *f;
    else return false;
    return std::isfinite(out);
}

bool compare(double have, const std::string& op, double want, bool* known) {
    *known = true;
    if (op == "==") return have == want;
    if (op == "!=") return have != want;
    if (op == "<") return have < want;
    if (op == "<=") return have <= want;
    if (op == ">") return have > want;
    if (op == ">=") return have >= want;
    *known = false;
    return false;
}

[[maybe_unused]] const bool registered = [] {
    ScriptCommands::add("touch", "touch down|move|up FINGER X Y", [](ScriptContext& c) {
        auto& w = c.line.words;
        eng::Arg finger;
        float x = 0, y = 0;
        if (w.size() != 5 || (w[1] != "down" && w[1] != "move" && w[1] != "up")) {
            c.error = "expected down, move or up, then a finger id and a position";
            return;
        }
        if (!parse_literal(w[2], finger) || !std::holds_alternative<int>(finger) || std::get<int>(finger) < 0) {
            c.error = "bad finger '" + w[2] + "' (a finger id: a whole number, 0 or more)";
            return;
        }
        if (!number(w[3], x) || !number(w[4], y)) {
            c.error = "bad position '" + w[3] + " " + w[4] + "' (two numbers, screen pixels)";
            return;
        }
        eng::Input& in = c.game.scene().ensure_system<eng::Input>();
        int id = std::get<int>(finger);
        if (w[1] == "down") in.touch_down(id, {x, y});
        else if (w[1] == "move") in.touch_move(id, {x, y});
        else in.touch_up(id, {x, y});
    });
    ScriptCommands::add("expect-field", "expect-field OBJECT-PATH COMPONENT FIELD OP LITERAL", [](ScriptContext& c) {
        auto& w = c.line.words;
        if (w.size() != 6) {
            c.error = "wrong number of words";
            return;
        }
        eng::Object* o = c.game.scene().find(w[1]);
        if (!o) {
            c.error = "no object at path '" + w[1] + "'";
            return;
        }
        eng::Component* comp = o->get_component(w[2]);
        if (!comp) {
            c.error = "'" + w[1] + "' has no component " + w[2];
            return;
        }
        const eng::FieldInfo* f = comp->type().find_field(w[3]);
        if (!f) {
            c.error = w[2] + " has no field '" + w[3] + "'";
            return;
        }
        nlohmann::json have = f->write(*comp, eng::SaveContext{});
        eng::Arg want;
        if (!parse_literal(w[5], want)) {
            c.error = "bad literal '" + w[5] + "'";
            return;
        }
        std::string shown = w[1] + " " + w[2] + "." + w[3];
        bool ok = false, known = true;
        if (have.is_boolean() && std::holds_alternative<bool>(want)) {
            ok = compare(have.get<bool>(), w[4], std::get<bool>(want), &known);
        } else if (have.is_number() && (std::holds_alternative<int>(want) || std::holds_alternative<float>(want))) {
            double x = std::holds_alternative<int>(want) ? std::get<int>(want) : std::get<float>(want);
            ok = compare(have.get<double>(), w[4], x, &known);
        } else if (have.is_string() && std::holds_alternative<std::string>(want) && (w[4] == "==" || w[4] == "!=")) {
            ok = (have.get<std::string>() == std::get<std::string>(want)) == (w[4] == "==");
        } else {
            c.error = "cannot compare " + shown + " (" + have.dump() + ") with " + w[5];
            return;
        }
        if (!known) c.error = "unknown comparison '" + w[4] + "' (==, !=, <, <=, >, >=)";
        else if (!ok) c.error = "expectation failed: " + shown + " is " + have.dump() + ", not " + w[4] + " " + w[5];
    });
    return true;
}();

} // namespace
} // namespace swerve
