// Script commands on the UI: `click OBJECT-PATH` presses a control (down, up and click),
// `click-if-shown OBJECT-PATH` presses it only while it is shown (for scripts that run on any saved
// state, where a question may or may not come up), and `key down|up NAME` sends a key to the scene's key bindings. The UI tree goes into state dumps as "ui".
#include "app/game.h"
#include "app/script.h"
#include "engine/key_bindings.h"
#include "engine/ui_system.h"

#include <nlohmann/json.hpp>

namespace swerve {
namespace {

[[maybe_unused]] const bool registered = [] {
    ScriptCommands::add("click", "click OBJECT-PATH", [](ScriptContext& c) {
        auto& w = c.line.words;
        if (w.size() != 2) {
            c.error = "wrong number of words";
            return;
        }
        eng::Object* o = find_object(c, w[1]);
        if (!o) return;
        std::string why;
        if (!c.game.scene().ensure_system<eng::UISystem>().press(o, &why)) c.error = "cannot click '" + w[1] + "': " + why;
    });
    ScriptCommands::add("click-if-shown", "click-if-shown OBJECT-PATH", [](ScriptContext& c) {
        auto& w = c.line.words;
        if (w.size() != 2) {
            c.error = "wrong number of words";
            return;
        }
        eng::Object* o = find_object(c, w[1]);
        if (!o || !o->active_in_hierarchy()) return;
        std::string why;
        if (!c.game.scene().ensure_system<eng::UISystem>().press(o, &why)) c.error = "cannot click '" + w[1] + "': " + why;
    });
    ScriptCommands::add("key", "key down|up NAME", [](ScriptContext& c) {
        auto& w = c.line.words;
        if (w.size() != 3 || (w[1] != "down" && w[1] != "up")) {
            c.error = "expected down or up and a key name";
            return;
        }
        if (!eng::is_key_name(w[2])) {
            c.error = "unknown key '" + w[2] + "'";
            return;
        }
        c.game.scene().ensure_system<eng::UISystem>().key(w[2], w[1] == "down");
    });
    add_dump_section("ui", [](Game& g) { return g.scene().ensure_system<eng::UISystem>().read_out(); });
    return true;
}();

} // namespace
} // namespace swerve
