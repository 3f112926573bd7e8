// Script checks on the game's state: `expect VALUE-KEY OP LITERAL` on global values, `expect-pref KEY OP
// LITERAL` on the committed preference store, `expect-log OP COUNT "TEXT"` on how often a log line was
// written, `expect-ads requests|shows KIND OP N` (KIND banner, interstitial or rewarded_video),
// `expect-event NAME [PARAM OP LITERAL]` and `expect-submission OP LITERAL|VALUE-KEY` on what the ads,
// analytics and game-services stand-ins received. A check that does not hold stops the script with an
// error naming the line.
#include "app/game.h"
#include "app/script.h"
#include "engine/log.h"
#include "sdk/sdk.h"
#include "values/Util_GlobalValues.h"

#include <nlohmann/json.hpp>

#include <cmath>

namespace swerve {
namespace {

// Bools become 1 or 0 and join ints and floats as numbers, so a bool is checked against a numeric
// literal. A value that is none of these three is checked as its text.
CheckValue of_value(const GValue& v) {
    CheckValue out;
    if (auto* i = Util_GlobalValues::As_Int(v)) out.number = *i;
    else if (auto* f = Util_GlobalValues::As_Float(v)) out.number = *f;
    else if (auto* b = Util_GlobalValues::As_Bool(v)) out.number = *b ? 1 : 0;
    else out.text = Util_GlobalValues::To_Text(v);
    return out;
}

// A string is taken bare, since dump() would wrap it in quotes and no longer match the literal's
// text. Arrays, objects and null are checked as their JSON text, such as [1,2].
CheckValue of_json(const nlohmann::json& j) {
    CheckValue out;
    if (j.is_boolean()) out.number = j.get<bool>() ? 1 : 0;
    else if (j.is_number()) out.number = j.get<double>();
    else out.text = j.is_string() ? j.get<std::string>() : j.dump();
    return out;
}

// The count includes the command's own name: `expect KEY OP LITERAL` is 4. On a mismatch the error
// is already set, so callers just return.
bool words(ScriptContext& c, size_t n) {
    if (c.line.words.size() == n) return true;
    c.error = "wrong number of words";
    return false;
}

// The lambda runs during static initialisation, which puts the commands in the table before a
// script is read. The bool exists to trigger it, and nothing reads it.
[[maybe_unused]] const bool registered = [] {
    ScriptCommands::add("expect", "expect VALUE-KEY OP LITERAL", [](ScriptContext& c) {
        auto& w = c.line.words;
        if (!words(c, 4)) return;
        auto it = Util_GlobalValues::gValues.find(w[1]);
        if (it == Util_GlobalValues::gValues.end()) {
            c.error = "no global value '" + w[1] + "'";
            return;
        }
        expect_compare(c, of_value(it->second.value), w[2], w[3], w[1]);
    });
    ScriptCommands::add("expect-pref", "expect-pref KEY OP LITERAL", [](ScriptContext& c) {
        auto& w = c.line.words;
        if (!words(c, 4)) return;
        for (auto& e : c.game.prefs().committed_entries()) {
            if (e.key != w[1]) continue;
            CheckValue have;
            // Ints widen to double, while floats pass through float first: a stored 0.1 is
            // compared as about 0.1000000015.
            if (e.kind == eng::PrefEntry::Kind::Int) have.number = static_cast<double>(e.i);
            else if (e.kind == eng::PrefEntry::Kind::Float) have.number = static_cast<float>(e.f);
            else have.text = e.s;
            expect_compare(c, have, w[2], w[3], "saved " + w[1]);
            return;
        }
        c.error = "expectation failed: nothing saved under '" + w[1] + "'";
    });
    ScriptCommands::add("expect-log", "expect-log OP COUNT \"TEXT\"", [](ScriptContext& c) {
        auto& w = c.line.words;
        // words() comes first so that w[3] exists when it is looked at. It may have set an error
        // already, which the line below keeps. The size test rules out a lone quote, for which
        // size() - 2 in the substr would wrap around.
        if (!words(c, 4) || w[3].size() < 2 || w[3].front() != '"') {
            if (c.error.empty()) c.error = "the text must be quoted";
            return;
        }
        std::string text = w[3].substr(1, w[3].size() - 2);
        expect_compare(c, static_cast<double>(eng::Log::count(text)), w[1], w[2], "the count of \"" + text + "\"");
    });
    ScriptCommands::add("expect-ads", "expect-ads requests|shows KIND OP N", [](ScriptContext& c) {
        auto& w = c.line.words;
        if (!words(c, 5)) return;
        if (w[1] != "requests" && w[1] != "shows") {
            c.error = "expected 'requests' or 'shows'";
            return;
        }
        double n = 0;
        // A missing list reads as an empty one, so n stays 0 and a check for zero can still hold.
        for (auto& r : sdk::dump_state()["ads"].value(w[1], nlohmann::json::array()))
            if (r.value("kind", "") == w[2]) n += 1;
        expect_compare(c, n, w[3], w[4], "the number of " + w[2] + " " + w[1]);
    });
    ScriptCommands::add("expect-event", "expect-event NAME [PARAM OP LITERAL]", [](ScriptContext& c) {
        auto& w = c.line.words;
        if (w.size() != 2 && !words(c, 5)) return;
        // Kept in a local because `last` points into it until the end of the command.
        nlohmann::json events = sdk::dump_state()["analytics"].value("events", nlohmann::json::array());
        const nlohmann::json* last = nullptr;
        // The loop runs on after a match, so the latest event of that name wins: of A, B, A it is
        // the third that is checked.
        for (auto& e : events)
            if (e.value("name", "") == w[1]) last = &e;
        if (!last) {
            c.error = "expectation failed: no analytics event \"" + w[1] + "\" reached the sink";
            return;
        }
        if (w.size() == 2) return;
        // Here the first parameter with the name decides, and the return skips the error after the
        // loop.
        for (auto& p : last->value("params", nlohmann::json::array()))
            if (p.value("name", "") == w[2]) {
                expect_compare(c, of_json(p["value"]), w[3], w[4], w[1] + "." + w[2] + " (" + p.value("type", "") + ")");
                return;
            }
        c.error = "expectation failed: the last \"" + w[1] + "\" has no parameter \"" + w[2] + "\"";
    });
    ScriptCommands::add("expect-submission", "expect-submission OP LITERAL|VALUE-KEY", [](ScriptContext& c) {
        auto& w = c.line.words;
        if (!words(c, 3)) return;
        nlohmann::json subs = sdk::dump_state()["games"].value("submissions", nlohmann::json::array());
        // This must come before subs.back(), which is undefined on an empty array.
        if (subs.empty()) {
            c.error = "expectation failed: no leaderboard submission";
            return;
        }
        double have = subs.back().value("score", 0.0);
        std::string want = w[2];
        if (!parse_check_literal(want)) {
            // A global value, cut toward zero the way scores are submitted.
            auto it = Util_GlobalValues::gValues.find(want);
            // An unknown key gives an empty CheckValue, so it fails the number test below just as
            // a text value does. A bool passes, as 1 or 0.
            CheckValue v = it == Util_GlobalValues::gValues.end() ? CheckValue{} : of_value(it->second.value);
            if (!v.number) {
                c.error = "'" + want + "' is neither a literal nor a number value";
                return;
            }
            // 1234.9 becomes "1234" and -2.7 becomes "-2". The result is text because
            // expect_compare takes its right-hand side as a script word.
            want = std::to_string(static_cast<int64_t>(std::trunc(*v.number)));
        }
        expect_compare(c, have, w[1], want, "the last submission");
    });
    return true;
}();

} // namespace
} // namespace swerve
