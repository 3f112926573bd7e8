// Script commands for whole runs, where the moment of a crash or a screen is the game's to decide:
//   `within SECONDS COMMAND ...`   runs frames until COMMAND (any other command, usually an expect)
//                                  holds, at most SECONDS of frames; fails with COMMAND's last message
//   `expect-active OBJECT-PATH true|false`   the object is (not) active in the hierarchy
//   `mark-position NAME OBJECT-PATH`         remembers where the object is now
//   `expect-position OBJECT-PATH x|y OP NUMBER [since NAME]`   its world x or y, or how far it moved
//                                  along that axis since the mark
//   `expect-written KEY OP LITERAL`          the preference store's working state (written, perhaps not
//                                  yet committed): what a write "with saving" leaves behind
#include "app/game.h"
#include "app/script.h"

#include <cmath>
#include <map>
#include <optional>
#include <string>
#include <variant>

namespace swerve {
namespace {

std::map<std::string, eng::Vec3>& marks() {
    static std::map<std::string, eng::Vec3> m;
    return m;
}

[[maybe_unused]] const bool registered = [] {
    ScriptCommands::add("within", "within SECONDS COMMAND ...", [](ScriptContext& c) {
        auto& w = c.line.words;
        auto secs = w.size() >= 3 ? parse_seconds(w[1]) : std::nullopt;
        if (!secs) {
            c.error = "expected seconds, 0 to " + std::to_string(static_cast<long>(kMaxScriptSeconds)) + ", and a command";
            return;
        }
        const ScriptCommand* inner = ScriptCommands::find(w[2]);
        if (!inner) {
            c.error = "unknown command '" + w[2] + "'";
            return;
        }
        // Only a check can hold or not; a command that runs frames or quits would be lost here.
        if (!w[2].starts_with("expect")) {
            c.error = "within takes a check (an expect command), not '" + w[2] + "'";
            return;
        }
        ScriptLine line{c.line.number, c.line.text, std::vector<std::string>(w.begin() + 2, w.end())};
        ScriptContext ic{c.game, line, {}, 0, false};
        (*inner)(ic);
        if (ic.error.empty()) return;
        if (c.attempt >= c.game.frames_in(*secs) || c.game.quit_requested()) {
            c.error = "not within " + w[1] + " s: " + ic.error;
            return;
        }
        // Not yet: one more frame, through the main loop, and the check again.
        c.again = true;
    });
    ScriptCommands::add("expect-active", "expect-active OBJECT-PATH true|false", [](ScriptContext& c) {
        auto& w = c.line.words;
        if (w.size() != 3 || (w[2] != "true" && w[2] != "false")) {
            c.error = "expected an object path and true or false";
            return;
        }
        eng::Object* o = find_object(c, w[1]);
        if (!o) return;
        bool want = w[2] == "true";
        if (o->active_in_hierarchy() != want)
            c.error = "expectation failed: '" + w[1] + "' is " + (want ? "not active" : "active");
    });
    ScriptCommands::add("mark-position", "mark-position NAME OBJECT-PATH", [](ScriptContext& c) {
        auto& w = c.line.words;
        eng::Object* o = w.size() == 3 ? c.game.scene().find(w[2]) : nullptr;
        if (!o) {
            c.error = w.size() == 3 ? "no object at path '" + w[2] + "'" : "expected a mark name and an object path";
            return;
        }
        marks()[w[1]] = o->position();
    });
    ScriptCommands::add("expect-position", "expect-position OBJECT-PATH x|y OP NUMBER [since NAME]", [](ScriptContext& c) {
        auto& w = c.line.words;
        if ((w.size() != 5 && w.size() != 7) || (w[2] != "x" && w[2] != "y") || (w.size() == 7 && w[5] != "since")) {
            c.error = "wrong words";
            return;
        }
        eng::Object* o = find_object(c, w[1]);
        if (!o) return;
        eng::Vec3 p = o->position();
        std::string what = w[1] + " " + w[2];
        if (w.size() == 7) {
            auto it = marks().find(w[6]);
            if (it == marks().end()) {
                c.error = "no mark '" + w[6] + "'";
                return;
            }
            p = p - it->second;
            what += " since " + w[6];
        }
        expect_compare(c, w[2] == "x" ? p.x : p.y, w[3], w[4], what);
    });
    ScriptCommands::add("expect-written", "expect-written KEY OP LITERAL", [](ScriptContext& c) {
        auto& w = c.line.words;
        if (w.size() != 4) {
            c.error = "wrong number of words";
            return;
        }
        const eng::PrefStore& prefs = c.game.prefs();
        if (!prefs.has_key(w[1])) {
            c.error = "expectation failed: nothing written under '" + w[1] + "'";
            return;
        }
        eng::Arg want;
        if (!parse_literal(w[3], want)) {
            c.error = "bad literal '" + w[3] + "'";
            return;
        }
        if (std::holds_alternative<std::string>(want)) {
            expect_compare(c, CheckValue{std::nullopt, prefs.get_string(w[1], "")}, w[2], w[3], "written " + w[1]);
            return;
        }
        // Ints and floats are stored as such; a key of the other kind reads as the default.
        constexpr int kNoInt = -2147483647;
        int i = prefs.get_int(w[1], kNoInt);
        double have = i != kNoInt ? i : prefs.get_float(w[1], 0);
        expect_compare(c, have, w[2], w[3], "written " + w[1]);
    });
    return true;
}();

} // namespace
} // namespace swerve
