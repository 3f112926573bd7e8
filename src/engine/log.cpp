#include "engine/log.h"

#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include <deque>

namespace eng {
namespace {

// A run can log a lot (a swipe per lane change); the history keeps the newest lines only.
constexpr size_t kMaxKeptLines = 20000;
// The same line again and again (a loop in scene data) is written this many times in a row, then
// counted, and the count written as one line when something else is logged or the log is flushed.
constexpr size_t kMaxRepeats = 100;

struct LogState {
    std::mutex mutex;
    std::deque<LogLine> kept;
    std::shared_ptr<spdlog::logger> logger;
    bool console = true;
    LogLevel console_min = LogLevel::Info;

    std::shared_ptr<spdlog::sinks::basic_file_sink_mt> file;

    LogLine last{};
    size_t repeats = 0;    // lines equal to `last` written in a row after it
    size_t suppressed = 0; // of those, the ones not written

    void emit(LogLevel level, const std::string& text, const std::string& ctx) {
        kept.push_back({level, text, ctx});
        if (kept.size() > kMaxKeptLines) kept.pop_front();
        auto lvl = level == LogLevel::Info      ? spdlog::level::info
                   : level == LogLevel::Warning ? spdlog::level::warn
                                                : spdlog::level::err;
        if (ctx.empty())
            logger->log(lvl, "{}", text);
        else
            logger->log(lvl, "{} (at {})", text, ctx);
    }
    void flush_repeats() {
        if (suppressed == 0) return;
        emit(last.level, "... repeated " + std::to_string(suppressed) + " more times: " + last.text, last.context);
        suppressed = 0;
    }

    LogState() { rebuild(); }

    void rebuild() {
        std::vector<spdlog::sink_ptr> sinks;
        if (console) {
            auto err = std::make_shared<spdlog::sinks::stderr_sink_mt>();
            err->set_level(console_min == LogLevel::Info      ? spdlog::level::info
                           : console_min == LogLevel::Warning ? spdlog::level::warn
                                                              : spdlog::level::err);
            sinks.push_back(err);
        }
        if (file) sinks.push_back(file);
        logger = std::make_shared<spdlog::logger>("swerve", sinks.begin(), sinks.end());
        logger->set_pattern("[%l] %v");
        logger->set_level(spdlog::level::info);
        logger->flush_on(spdlog::level::info);
    }
};

LogState& state() {
    static LogState s;
    return s;
}

} // namespace

const char* log_level_name(LogLevel level) {
    switch (level) {
    case LogLevel::Info: return "info";
    case LogLevel::Warning: return "warning";
    case LogLevel::Error: return "error";
    }
    return "info";
}

void Log::info(std::string_view text, const Object* context) { write(LogLevel::Info, text, context); }
void Log::warning(std::string_view text, const Object* context) { write(LogLevel::Warning, text, context); }
void Log::error(std::string_view text, const Object* context) { write(LogLevel::Error, text, context); }

void Log::write(LogLevel level, std::string_view text, const Object* context) {
    // The context path is read on the calling thread; only the main thread passes a context.
    std::string ctx = context ? describe_log_context(context) : std::string();
    auto& s = state();
    std::lock_guard lock(s.mutex);
    if (level == s.last.level && text == s.last.text && ctx == s.last.context) {
        if (++s.repeats >= kMaxRepeats) {
            ++s.suppressed;
            return;
        }
    } else {
        s.flush_repeats();
        s.last = {level, std::string(text), ctx};
        s.repeats = 0;
    }
    s.emit(level, std::string(text), ctx);
}

void Log::flush() {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    s.flush_repeats();
    s.repeats = 0;
    s.last = {};
}

bool Log::open_file(const std::string& path) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    try {
        s.file = std::make_shared<spdlog::sinks::basic_file_sink_mt>(path, true);
        s.rebuild();
        return true;
    } catch (const spdlog::spdlog_ex&) {
        return false;
    }
}

void Log::set_console_level(LogLevel least) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    s.console_min = least;
    s.rebuild();
}

void Log::set_console(bool enabled) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    s.console = enabled;
    s.rebuild();
}

std::vector<LogLine> Log::lines() {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    return {s.kept.begin(), s.kept.end()};
}

void Log::clear() {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    s.kept.clear();
    s.last = {};
    s.repeats = s.suppressed = 0;
}

size_t Log::count(std::string_view text) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    size_t n = 0;
    for (auto& l : s.kept)
        if (l.text == text) ++n;
    return n;
}

} // namespace eng
