// Headless scripts: one command a line, run between fixed frames. Commands are looked up in a table
// that other parts of the game add to (touch, click, key, expect, ads, ...).
#pragma once

#include "engine/value_arg.h"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace eng {
class Object;
class Scene;
} // namespace eng

namespace swerve {

struct ScriptLine {
    int number = 0;
    std::string text;
    std::vector<std::string> words; // split on blanks; "quoted text" stays one word (quotes kept)
};

class Game;

// What a command handler can do: run frames, fail with a message, end the run.
struct ScriptContext {
    Game& game;
    const ScriptLine& line;
    std::string error; // set to stop the script with this message
    int frames_to_run = 0;
    bool quit = false;
    // Set to run one frame and then this line again: the frame goes through the main loop like any
    // other (a recording, the bot and the window see it). `attempt` counts the times the line ran before.
    bool again = false;
    long attempt = 0;
};

using ScriptCommand = std::function<void(ScriptContext&)>;

class ScriptCommands {
public:
    static void add(const std::string& name, std::string usage, ScriptCommand fn);
    static const ScriptCommand* find(const std::string& name);
    static std::string usage(const std::string& name);
};

class Script {
public:
    bool load(const std::string& path, std::string* error);
    bool done() const { return next_ >= lines_.size(); }
    // Runs commands until one asks for frames (returns how many) or the script ends (returns 0).
    // A failing command sets *error to "FILE:LINE: message" and ends the script.
    int step(Game& game, std::string* error, bool* quit);

private:
    std::string path_;
    std::vector<ScriptLine> lines_;
    size_t next_ = 0;
    long attempts_ = 0; // times the current line has asked to run again
};

// Parses a literal the way scene data would give it: integer, float, "text", true/false.
bool parse_literal(const std::string& word, eng::Arg& out);

// Helpers the check commands share.
// A quantity a check reads: a number (bools count as 1 and 0) or a text.
struct CheckValue {
    std::optional<double> number;
    std::optional<std::string> text;
    std::string shown() const;
};
std::optional<double> parse_number(const std::string& word);
// Game time a script may ask to run in one command, as the command line allows: seconds, default
// 10,000,000 (about 116 days); not negative, not NaN or infinite.
constexpr double kMaxScriptSeconds = 1.0e7;
// Seconds within that range, or none.
std::optional<double> parse_seconds(const std::string& word);
std::optional<CheckValue> parse_check_literal(const std::string& word);
// Checks `have OP want_word` (==, !=, <, <=, >, >=; texts only == and !=). When it does not hold, or
// cannot be checked, the script stops with a message naming `what`.
void expect_compare(ScriptContext& c, const CheckValue& have, const std::string& op, const std::string& want_word,
                    const std::string& what);
void expect_compare(ScriptContext& c, double have, const std::string& op, const std::string& want_word,
                    const std::string& what);
// The object at `path`; nullptr (and the script's error set) when there is none.
eng::Object* find_object(ScriptContext& c, const std::string& path);

} // namespace swerve
