// Script checks: `expect VALUE-KEY OP LITERAL` on global values, `expect-pref KEY OP LITERAL` on the
// committed preference store, `expect-log OP COUNT "TEXT"` on how often a log line was written.
// `expect-ads requests|shows KIND OP N` (KIND banner, interstitial or rewarded_video),
// `expect-event NAME [PARAM OP LITERAL]` and `expect-submission OP LITERAL|VALUE-KEY` on what the
// analytics and game-services stand-ins received.
// A check that does not hold stops the script with an error naming the line.
#include "app/game.h"
#include "app/script.h"
#include "engine/log.h"
#include "sdk/sdk.h"
#include "values/Util_GlobalValues.h"

#include <cmath>
#include <optional>

namespace swerve {
namespace {

struct Operand {
    std::optional<double> number;
    std::optional<std::string> text;
};

bool compare(const Operand& a, const std::string& op, const Operand& b, std::string* why) {
    if (a.number && b.number) {
        double x = *a.number, y = *b.number;
        if (op == "==") return x == y;
        if (op == "!=") return x != y;
        if (op == "<") return x < y;
        if (op == "<=") return x <= y;
        if (op == ">") return x > y;
        if (op == ">=") return x >= y;
    } else if (a.text && b.text) {
        if (op == "==") return *a.text == *b.text;
        if (op == "!=") return *a.text != *b.text;
    } else {
        *why = "cannot compare a number with a text";
        return false;
    }
    *why = "unknown comparison '" + op + "' (==, !=, <, <=, >, >=)";
    return false;
}

std::optional<Operand> literal(const std::string& w) {
    eng::Arg a;
    if (!parse_literal(w, a)) return std::nullopt;
    Operand o;
    if (auto* i = std::get_if<int>(&a)) o.number = *i;
    else if (auto* f = std::get_if<float>(&a)) o.number = *f;
    else if (auto* b = std::get_if<bool>(&a)) o.number = *b ? 1 : 0;
    else if (auto* t = std::get_if<std::string>(&a)) o.text = *t;
    return o;
}

std::string show(const Operand& o) { return o.number ? std::to_string(*o.number) : "\"" + o.text.value_or("") + "\""; }

void check(ScriptContext& c, const Operand& have, const std::string& what) {
    auto& w = c.line.words;
    auto want = literal(w[3]);
    if (!want) {
        c.error = "bad literal '" + w[3] + "'";
        return;
    }
    std::string why;
    bool ok = compare(have, w[2], *want, &why);
    if (!why.empty()) c.error = why;
    else if (!ok) c.error = "expectation failed: " + what + " is " + show(have) + ", not " + w[2] + " " + w[3];
}

[[maybe_unused]] const bool registered = [] {
    ScriptCommands::add("expect", "expect VALUE-KEY OP LITERAL", [](ScriptContext& c) {
        auto& w = c.line.words;
        if (w.size() != 4) {
            c.error = "wrong number of words";
            return;
        }
        auto it = Util_GlobalValues::gValues.find(w[1]);
        if (it == Util_GlobalValues::gValues.end()) {
            c.error = "no global value '" + w[1] + "'";
            return;
        }
        Operand have;
        const GValue& v = it->second.value;
        if (auto* i = Util_GlobalValues::As_Int(v)) have.number = *i;
        else if (auto* f = Util_GlobalValues::As_Float(v)) have.number = *f;
        else if (auto* b = Util_GlobalValues::As_Bool(v)) have.number = *b ? 1 : 0;
        else have.text = Util_GlobalValues::To_Text(v);
        check(c, have, w[1]);
    });
    ScriptCommands::add("expect-pref", "expect-pref KEY OP LITERAL", [](ScriptContext& c) {
        auto& w = c.line.words;
        if (w.size() != 4) {
            c.error = "wrong number of words";
            return;
        }
        for (auto& e : c.game.prefs().committed_entries()) {
            if (e.key != w[1]) continue;
            Operand have;
            if (e.kind == eng::PrefEntry::Kind::Int) have.number = static_cast<double>(e.i);
            else if (e.kind == eng::PrefEntry::Kind::Float) have.number = static_cast<float>(e.f);
            else have.text = e.s;
            check(c, have, "saved " + w[1]);
            return;
        }
        c.error = "expectation failed: nothing saved under '" + w[1] + "'";
    });
    ScriptCommands::add("expect-log", "expect-log OP COUNT \"TEXT\"", [](ScriptContext& c) {
        auto& w = c.line.words;
        if (w.size() != 4 || w[3].size() < 2 || w[3].front() != '"') {
            c.error = "wrong words";
            return;
        }
        std::string text = w[3].substr(1, w[3].size() - 2);
        Operand have;
        have.number = static_cast<double>(eng::Log::count(text));
        auto want = literal(w[2]);
        std::string why;
        if (!want || !want->number) {
            c.error = "expected a count";
            return;
        }
        bool ok = compare(have, w[1], *want, &why);
        if (!why.empty()) c.error = why;
        else if (!ok) c.error = "expectation failed: \"" + text + "\" was logged " + show(have) + " times, not " + w[1] + " " + w[2];
    });
    ScriptCommands::add("expect-event", "expect-event NAME [PARAM OP LITERAL]", [](ScriptContext& c) {
        auto& w = c.line.words;
        if (w.size() != 2 && w.size() != 5) {
            c.error = "wrong number of words";
            return;
        }
        nlohmann::json events = sdk::dump_state()["analytics"].value("events", nlohmann::json::array());
        const nlohmann::json* last = nullptr;
        for (auto& e : events)
            if (e.value("name", "") == w[1]) last = &e;
        if (!last) {
            c.error = "expectation failed: no analytics event \"" + w[1] + "\" reached the sink";
            return;
        }
        if (w.size() == 2) return;
        for (auto& p : last->value("params", nlohmann::json::array())) {
            if (p.value("name", "") != w[2]) continue;
            Operand have;
            if (p["value"].is_number()) have.number = p["value"].get<double>();
            else have.text = p["value"].is_string() ? p["value"].get<std::string>() : p["value"].dump();
            auto want = literal(w[4]);
            if (!want) {
                c.error = "bad literal '" + w[4] + "'";
                return;
            }
            std::string why;
            bool ok = compare(have, w[3], *want, &why);
            if (!why.empty()) c.error = why;
            else if (!ok)
                c.error = "expectation failed: " + w[1] + "." + w[2] + " (" + p.value("type", "") + ") is " + show(have) +
                          ", not " + w[3] + " " + w[4];
            return;
        }
        c.error = "expectation failed: the last \"" + w[1] + "\" has no parameter \"" + w[2] + "\"";
    });
    ScriptCommands::add("expect-ads", "expect-ads requests|shows KIND OP N", [](ScriptContext& c) {
        auto& w = c.line.words;
        if (w.size() != 5 || (w[1] != "requests" && w[1] != "shows")) {
            c.error = "wrong words";
            return;
        }
        Operand have;
        have.number = 0;
        for (auto& r : sdk::dump_state()["ads"].value(w[1], nlohmann::json::array()))
            if (r.value("kind", "") == w[2]) *have.number += 1;
        auto want = literal(w[4]);
        if (!want || !want->number) {
            c.error = "expected a count";
            return;
        }
        std::string why;
        bool ok = compare(have, w[3], *want, &why);
        if (!why.empty()) c.error = why;
        else if (!ok) c.error = "expectation failed: " + show(have) + " " + w[2] + " " + w[1] + ", not " + w[3] + " " + w[4];
    });
    ScriptCommands::add("expect-submission", "expect-submission OP LITERAL|VALUE-KEY", [](ScriptContext& c) {
        auto& w = c.line.words;
        if (w.size() != 3) {
            c.error = "wrong number of words";
            return;
        }
        nlohmann::json subs = sdk::dump_state()["games"].value("submissions", nlohmann::json::array());
        if (subs.empty()) {
            c.error = "expectation failed: no leaderboard submission";
            return;
        }
        Operand have;
        have.number = subs.back().value("score", 0.0);
        Operand want;
        if (auto lit = literal(w[2])) {
            want = *lit;
        } else {
            // A global value, cut toward zero the way scores are submitted.
            auto it = Util_GlobalValues::gValues.find(w[2]);
            const float* f = it == Util_GlobalValues::gValues.end() ? nullptr : Util_GlobalValues::As_Float(it->second.value);
            const int32_t* i = it == Util_GlobalValues::gValues.end() ? nullptr : Util_GlobalValues::As_Int(it->second.value);
            if (!f && !i) {
                c.error = "'" + w[2] + "' is neither a literal nor a number value";
                return;
            }
            want.number = f ? std::trunc(static_cast<double>(*f)) : *i;
        }
        std::string why;
        bool ok = compare(have, w[1], want, &why);
        if (!why.empty()) c.error = why;
        else if (!ok) c.error = "expectation failed: the last submission is " + show(have) + ", not " + w[1] + " " + show(want);
    });
    return true;
}();

} // namespace
} // namespace swerve
