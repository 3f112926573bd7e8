// Script commands for driving: `touch down|move|up FINGER X Y` puts a finger on the screen, moves or
// lifts it (screen pixels, origin bottom left); the frame after takes it. `expect-field OBJECT-PATH
// COMPONENT FIELD OP LITERAL` checks a registered field of a component (numbers, bools, texts), so a
// script can see a lane change. A bad line stops the script with an error naming it.
#include "app/game.h"
#include "app/script.h"
#include "engine/input.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <string>
#include <variant>

namespace swerve {
namespace {

bool number(const std::string& w, float& out) {
    auto n = parse_number(w);
    if (!n || !std::isfinite(*n)) return false;
    out = static_cast<float>(*n);
    return true;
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
        eng::Object* o = find_object(c, w[1]);
        if (!o) return;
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
        nlohmann::json have;
        f->write(*comp, eng::SaveContext{}, have);
        CheckValue v;
        if (have.is_boolean()) v.number = have.get<bool>() ? 1 : 0;
        else if (have.is_number()) v.number = have.get<double>();
        else if (have.is_string()) v.text = have.get<std::string>();
        else v.text = have.dump();
        expect_compare(c, v, w[4], w[5], w[1] + " " + w[2] + "." + w[3]);
    });
    return true;
}();

} // namespace
} // namespace swerve
