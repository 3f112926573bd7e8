/*
 * Turns the text of a script into numbered lines of words and runs them through one table of named
 * handlers. Script::load does the splitting; Script::step takes line after line, gives the handler
 * a fresh context and reads back from it whether to fail, quit, repeat the line or hand frames to
 * the caller. The remaining functions turn words into typed values and compare them for the check
 * commands. A handler has to be in the table before step meets its name.
 */
#include "app/script.h"

#include "engine/files.h"

#include "app/game.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <fstream>
#include <sstream>

namespace swerve {
namespace {

struct Entry {
    std::string usage;
    ScriptCommand fn;
};

// Built on first use, so handlers can be added from the initializers of globals in other source
// files, whatever order those run in.
std::map<std::string, Entry>& table() {
    static std::map<std::string, Entry> t;
    return t;
}

// A quote opens a quoted word only at the word's start: `say "a b"` gives two words, while `x"a
// b"` is cut at the blank. A quote left open takes the rest of the line.
std::vector<std::string> split_words(const std::string& text) {
    std::vector<std::string> out;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
        if (i >= text.size()) break;
        size_t start = i;
        if (text[i] == '"') {
            ++i;
            while (i < text.size() && text[i] != '"') ++i;
            if (i < text.size()) ++i;
        } else {
            while (i < text.size() && !std::isspace(static_cast<unsigned char>(text[i]))) ++i;
        }
        out.push_back(text.substr(start, i - start));
    }
    return out;
}

} // namespace

void ScriptCommands::add(const std::string& name, std::string usage, ScriptCommand fn) {
    table()[name] = {std::move(usage), std::move(fn)};
}

const ScriptCommand* ScriptCommands::find(const std::string& name) {
    auto it = table().find(name);
    return it == table().end() ? nullptr : &it->second.fn;
}

std::string ScriptCommands::usage(const std::string& name) {
    auto it = table().find(name);
    return it == table().end() ? std::string() : it->second.usage;
}

// The order decides the type: 5 is an int, 5.0 and 1e3 are floats, and 99999999999, too large for
// an int, falls through to float. `out` is left alone when nothing fits.
bool parse_literal(const std::string& w, eng::Arg& out) {
    if (w == "true" || w == "false") {
        out = w == "true";
        return true;
    }
    if (w.size() >= 2 && w.front() == '"' && w.back() == '"') {
        out = w.substr(1, w.size() - 2);
        return true;
    }
    int i = 0;
    auto r = std::from_chars(w.data(), w.data() + w.size(), i);
    // The whole word has to be used up: for 1.5 the int parse stops at the dot and the float parse
    // takes over.
    if (r.ec == std::errc() && r.ptr == w.data() + w.size()) {
        out = i;
        return true;
    }
    float f = 0;
    auto rf = std::from_chars(w.data(), w.data() + w.size(), f);
    if (rf.ec == std::errc() && rf.ptr == w.data() + w.size()) {
        out = f;
        return true;
    }
    return false;
}

std::optional<double> parse_number(const std::string& word) {
    eng::Arg a;
    if (!parse_literal(word, a)) return std::nullopt;
    if (auto* i = std::get_if<int>(&a)) return *i;
    if (auto* f = std::get_if<float>(&a)) return *f;
    return std::nullopt;
}

std::optional<double> parse_seconds(const std::string& word) {
    auto s = parse_number(word);
    if (!s || !(*s >= 0 && *s <= kMaxScriptSeconds)) return std::nullopt; // NaN fails both
    return s;
}

// Sets exactly one of number and text, and expect_compare picks its kind of comparison by which
// one it is. true becomes 1 here, while parse_number refuses it.
std::optional<CheckValue> parse_check_literal(const std::string& word) {
    eng::Arg a;
    if (!parse_literal(word, a)) return std::nullopt;
    CheckValue v;
    if (auto* i = std::get_if<int>(&a)) v.number = *i;
    else if (auto* f = std::get_if<float>(&a)) v.number = *f;
    else if (auto* b = std::get_if<bool>(&a)) v.number = *b ? 1 : 0;
    else if (auto* t = std::get_if<std::string>(&a)) v.text = *t;
    else return std::nullopt;
    return v;
}

std::string CheckValue::shown() const {
    if (!number) return std::string("\"").append(text.value_or("")).append("\"");
    std::ostringstream os;
    os << *number;
    return os.str();
}

void expect_compare(ScriptContext& c, const CheckValue& have, const std::string& op, const std::string& want_word,
                    const std::string& what) {
    auto want = parse_check_literal(want_word);
    if (!want) {
        c.error = "bad literal '" + want_word + "'";
        return;
    }
    static const char* ops[] = {"==", "!=", "<", "<=", ">", ">="};
    // Needed because the chain below takes whatever is left over as >=.
    if (std::find(std::begin(ops), std::end(ops), op) == std::end(ops)) {
        c.error = "unknown comparison '" + op + "' (==, !=, <, <=, >, >=)";
        return;
    }
    bool ok = false;
    if (have.number && want->number) {
        double x = *have.number, y = *want->number;
        ok = op == "==" ? x == y : op == "!=" ? x != y : op == "<" ? x < y : op == "<=" ? x <= y : op == ">" ? x > y : x >= y;
    } else if (have.text && want->text && (op == "==" || op == "!=")) {
        // Holds when being equal is what the operator asks for: with "a" != "b" both sides are
        // false, so the check holds.
        ok = (*have.text == *want->text) == (op == "==");
    } else {
        c.error = "cannot compare " + what + " (" + have.shown() + ") with " + want_word;
        return;
    }
    // step looks for the opening words "expectation failed" and then leaves out the usage; the
    // messages above lack them and get it.
    if (!ok) c.error = "expectation failed: " + what + " is " + have.shown() + ", not " + op + " " + want_word;
}

void expect_compare(ScriptContext& c, double have, const std::string& op, const std::string& want_word,
                    const std::string& what) {
    expect_compare(c, CheckValue{have, std::nullopt}, op, want_word, what);
}

eng::Object* find_object(ScriptContext& c, const std::string& path) {
    eng::Object* o = c.game.scene().find(path);
    if (!o) c.error = "no object at path '" + path + "'";
    return o;
}

bool Script::load(const std::string& path, std::string* error) {
    std::string all;
    if (!eng::read_file_bounded(path, eng::kMaxScriptBytes, &all, error)) return false;
    std::istringstream in(all);
    path_ = path;
    std::string text;
    int n = 0;
    while (std::getline(in, text)) {
        ++n;
        std::string body = text;
        // A '#' starts a comment unless it sits inside a quoted text.
        bool quoted = false;
        for (size_t i = 0; i < body.size(); ++i) {
            if (body[i] == '"') quoted = !quoted;
            if (body[i] == '#' && !quoted) {
                body = body.substr(0, i);
                break;
            }
        }
        auto words = split_words(body);
        // Each line that is kept has at least one word; step reads words[0] without a test.
        if (words.empty()) continue;
        lines_.push_back({n, text, words});
    }
    return true;
}

// Commands that ask for no frames run back to back within one call. After a failure or a quit
// next_ is moved past the end, so done() holds and nothing more runs.
int Script::step(Game& game, std::string* error, bool* quit) {
    while (next_ < lines_.size()) {
        const ScriptLine& line = lines_[next_++];
        const ScriptCommand* cmd = ScriptCommands::find(line.words[0]);
        std::string where = path_ + ":" + std::to_string(line.number) + ": ";
        if (!cmd) {
            *error = where + "unknown command '" + line.words[0] + "'";
            next_ = lines_.size();
            return 0;
        }
        ScriptContext ctx{game, line, {}, 0, false, false, attempts_};
        (*cmd)(ctx);
        if (!ctx.error.empty()) {
            // A check that does not hold was written correctly: the usage would only be noise then.
            std::string usage = ctx.error.rfind("expectation failed", 0) == 0 ? "" : ScriptCommands::usage(line.words[0]);
            *error = where + ctx.error + (usage.empty() ? "" : " (usage: " + usage + ")");
            next_ = lines_.size();
            return 0;
        }
        if (ctx.quit) {
            *quit = true;
            next_ = lines_.size();
            return 0;
        }
        // The line is taken again at the next call with attempt one higher; `within` compares that
        // count with its time limit to know when to give up.
        if (ctx.again) {
            --next_;
            ++attempts_;
            return 1;
        }
        attempts_ = 0;
        if (ctx.frames_to_run > 0) return ctx.frames_to_run;
    }
    return 0;
}

} // namespace swerve
