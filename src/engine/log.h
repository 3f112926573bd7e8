// The engine log: info, warning and error lines, to standard error and an optional log file.
// Safe to write from any thread. Tests capture lines to assert exact texts.
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace eng {

class Object;

enum class LogLevel { Info, Warning, Error };

struct LogLine {
    LogLevel level;
    std::string text;
    std::string context; // path of the context object, empty when none
};

const char* log_level_name(LogLevel level);

// The text that names a context object in a log line (its scene path); defined with the scene objects.
std::string describe_log_context(const Object* context);

class Log {
public:
    static void info(std::string_view text, const Object* context = nullptr);
    static void warning(std::string_view text, const Object* context = nullptr);
    static void error(std::string_view text, const Object* context = nullptr);
    static void write(LogLevel level, std::string_view text, const Object* context = nullptr);

    // Adds a log file next to standard error. Returns false when the file cannot be opened.
    static bool open_file(const std::string& path);
    static void set_console(bool enabled);
    // Standard error shows lines of this level and above; the log file and the kept lines get them all.
    static void set_console_level(LogLevel least);

    // Every line is kept in memory (bounded) so that dumps and tests can read what was logged.
    static std::vector<LogLine> lines();
    static void clear();
    static size_t count(std::string_view text);
    // Writes the count of a repeated line that is still being held back.
    static void flush();
};

} // namespace eng
