#include "engine/log.h"

#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include <unordered_map>

namespace eng {
namespace {

// A run can log a lot (a swipe per lane change); the history keeps the newest lines only, so that hours
// of play hold no more of it than minutes do.
constexpr size_t kMaxKeptLines = 5000;
constexpr size_t kReservedLineChars = 64; // most lines are shorter; a longer one takes its own room once
// How often each text was written counts every line, not only the kept ones, for this many different texts
// (lines that carry numbers would make the table grow without end); beyond them, the kept lines are counted.
constexpr size_t kMaxCountedTexts = 4096;
// The same line again and again (a loop in scene data) is written this many times in a row, then
// counted, and the count written as one line when something else is logged or the log is flushed.
constexpr size_t kMaxRepeats = 100;

struct LogState {
    std::mutex mutex;
    // A ring of the newest lines: slots are written over in place, so their texts reuse their buffers and
    // a steady stream of lines allocates nothing.
    std::vector<LogLine> ring;
    size_t first = 0; // oldest kept line
    size_t kept = 0;  // lines in the ring
    std::unordered_map<std::string, size_t> counts;

    template <class Fn>
    void for_each_kept(Fn&& fn) const {
        for (size_t i = 0; i < kept; ++i) fn(ring[(first + i) % ring.size()]);
    }
    std::shared_ptr<spdlog::logger> logger;
    bool console = true;
    LogLevel console_min = LogLevel::Info;

    std::shared_ptr<spdlog::sinks::basic_file_sink_mt> file;

    LogLine last{};        // the latest line written, its buffers reused
    size_t repeats = 0;    // lines equal to `last` written in a row after it
    size_t suppressed = 0; // of those, the ones not written

    void emit(LogLevel level, std::string_view text, std::string_view ctx) {
        if (ring.size() < kMaxKeptLines) {
            // Room for a usual line in every slot up front, so that logging in play allocates nothing
            // even before the ring has gone round once.
            ring.resize(kMaxKeptLines);
            for (LogLine& l : ring) l.text.reserve(kReservedLineChars);
        }
        LogLine& slot = ring[(first + kept) % ring.size()];
        if (kept < ring.size())
            ++kept;
        else
            first = (first + 1) % ring.size();
        slot.level = level;
        slot.text.assign(text);
        slot.context.assign(ctx);
        if (auto it = counts.find(slot.text); it != counts.end())
            ++it->second;
        else if (counts.size() < kMaxCountedTexts)
            counts.emplace(slot.text, 1);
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
        s.last.level = level;
        s.last.text.assign(text);
        s.last.context.assign(ctx);
        s.repeats = 0;
    }
    s.emit(level, text, ctx);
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
    std::vector<LogLine> out;
    out.reserve(s.kept);
    s.for_each_kept([&](const LogLine& l) { out.push_back(l); });
    return out;
}

void Log::clear() {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    s.first = s.kept = 0;
    s.counts.clear();
    s.last = {};
    s.repeats = s.suppressed = 0;
}

size_t Log::count(std::string_view text) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    if (auto it = s.counts.find(std::string(text)); it != s.counts.end()) return it->second;
    size_t n = 0;
    s.for_each_kept([&](const LogLine& l) { n += l.text == text ? 1 : 0; });
    return n;
}

} // namespace eng
