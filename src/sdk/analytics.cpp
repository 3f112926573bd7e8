/*
 * Records game events in a fixed-size ring in memory and appends them as JSON lines to a
 * size-capped log file, and simulates a dependency check that completes after a configured delay.
 * The log_event overloads funnel into receive, which stamps the time, fills a ring slot, formats
 * the line and writes or rotates the sink, all on the caller's thread. The event thread serves
 * just the dependency checks and their continuations. Both paths share one State behind one mutex,
 * and both do nothing but warn until start has run. stop ends the event thread before it closes
 * the sink, and what was recorded stays readable until the next start.
 */
#include "sdk/analytics.h"

#include "engine/files.h"
#include "engine/log.h"
#include "sdk/kept_list.h"

#include <charconv>
#include <cerrno>
#include <cmath>
#include <filesystem>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sdk::analytics {

using nlohmann::json;

namespace {

constexpr size_t kReservedParameters = 4; // the game's events carry one; a longer list takes its own room once

struct KeptEvent {
    std::string name;
    std::vector<Parameter> params;
    double time = 0;
};

// The mutex guards all the fields below. It is not recursive, so helpers ending in _locked expect
// it held, and no continuation may run under it, since a continuation can log an event.
struct State {
    std::mutex mutex;
    bool running = false;
    AnalyticsSettings settings;
    std::string path;
    int sink = -1;          // the sink file, opened for appending: each event is one write of one line
    uint64_t sink_size = 0; // its size in bytes, to know when to rotate it
    bool sink_failed = false;
    // The newest kKeptEntries events, oldest first from `first`. The slots and the line buffer are made
    // once and reused, so logging an event in play allocates nothing once the ring has gone round.
    std::vector<KeptEvent> events;
    size_t first = 0;
    size_t count = 0;
    std::string line;
    KeptList checks;
};

State& state() {
    static State s;
    return s;
}

// Opens the sink for appending. A last line cut short (the game was killed mid-write) is ended, so
// that the next event starts a line of its own and readers can skip the broken one.
int open_sink(const std::string& path, uint64_t& size) {
    std::string why;
    int fd = eng::open_own_file(path, O_WRONLY | O_APPEND | O_CREAT, eng::kPrivateFileMode, &why);
    if (fd < 0) {
        // Other open failures stay quiet here: the caller gets -1, and receive reports the sink
        // once, when the first event cannot be written.
        if (errno == ELOOP || errno == EINVAL) // a link or a pipe where the sink goes
            eng::Log::warning("analytics stand-in: " + why + ", and no events are written");
        return -1;
    }
    struct stat st {};
    // If the size cannot be read it counts as 0, which also skips the check of the last byte
    // below.
    size = ::fstat(fd, &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
    if (size > 0) {
        char last = '\n';
        // The sink descriptor is write-only, so reading the last byte takes a second, read-only
        // one.
        int in = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (in >= 0) {
            // A failed read counts as a finished line, so no stray empty line is added.
            if (::pread(in, &last, 1, static_cast<off_t>(size - 1)) != 1) last = '\n';
            ::close(in);
        }
        // The added newline is counted too, because sink_size must match the file for the rotation
        // test in receive.
        if (last != '\n' && ::write(fd, "\n", 1) == 1) ++size;
    }
    return fd;
}

bool write_line(int fd, const std::string& line) {
    // O_APPEND puts the whole buffer at the end in one go; a short write is finished by hand.
    size_t done = 0;
    while (done < line.size()) {
        ssize_t n = ::write(fd, line.data() + done, line.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

// Call with the lock held. The full file becomes analytics.jsonl.1 (replacing the one before).
bool rotate_locked(State& s) {
    ::close(s.sink);
    s.sink = -1;
    // On failure the sink stays at -1: receive then logs its one error, and events are kept in
    // memory alone until the next start.
    if (::rename(s.path.c_str(), (s.path + ".1").c_str()) != 0) return false;
    s.sink = open_sink(s.path, s.sink_size);
    return s.sink >= 0;
}

json param_json(const Parameter& p) {
    json j{{"name", p.name}};
    // The type string keeps whole doubles apart from integers for readers that treat JSON numbers
    // alike. write_event_line makes the same three-way choice, so a new Value alternative has to
    // be added in both.
    if (auto* i = std::get_if<int64_t>(&p.value)) {
        j["type"] = "int";
        j["value"] = *i;
    } else if (auto* d = std::get_if<double>(&p.value)) {
        j["type"] = "double";
        j["value"] = *d;
    } else {
        j["type"] = "string";
        j["value"] = std::get<std::string>(p.value);
    }
    return j;
}

json event_json(const KeptEvent& e) {
    json params = json::array();
    for (auto& p : e.params)
        params.push_back(param_json(p));
    return json{{"name", e.name}, {"params", std::move(params)}, {"time", e.time}};
}

// The sink's line, written as the JSON library writes the event's object (keys in order, its number
// forms), straight into a reused buffer.
void append_string(std::string& out, std::string_view v) {
    static const char* hex = "0123456789abcdef";
    out += '"';
    for (char ch : v) {
        // Bytes of 0x80 and up are negative where char is signed and would pass the c < 0x20 test
        // below; as unsigned they are copied through unchanged, which keeps UTF-8 text intact.
        auto c = static_cast<unsigned char>(ch);
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20) {
                out += "\\u00";
                out += hex[c >> 4];
                out += hex[c & 15];
            } else {
                out += ch;
            }
        }
    }
    out += '"';
}

void append_double(std::string& out, double v) {
    // JSON has no NaN or infinity. The library writes null for them, and its to_chars accepts
    // finite values only.
    if (!std::isfinite(v)) {
        out += "null";
        return;
    }
    char buf[64];
    char* end = nlohmann::detail::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, static_cast<size_t>(end - buf));
}

void append_int(std::string& out, int64_t v) {
    // The longest int64_t is 20 characters with its minus sign, so the conversion always fits and
    // its error code needs no check.
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, static_cast<size_t>(r.ptr - buf));
}

// Must stay in step with event_json, which builds the same object for events() and dump(). Keys
// are written alphabetically, the order the library's default object gives them. An event jump
// with an int parameter n of 3 at time 1.5 becomes
// {"name":"jump","params":[{"name":"n","type":"int","value":3}],"time":1.5}.
void write_event_line(std::string& out, const KeptEvent& e) {
    out.clear();
    out += "{\"name\":";
    append_string(out, e.name);
    out += ",\"params\":[";
    for (size_t i = 0; i < e.params.size(); ++i) {
        const Parameter& p = e.params[i];
        if (i > 0) out += ',';
        out += "{\"name\":";
        append_string(out, p.name);
        if (auto* n = std::get_if<int64_t>(&p.value)) {
            out += ",\"type\":\"int\",\"value\":";
            append_int(out, *n);
        } else if (auto* d = std::get_if<double>(&p.value)) {
            out += ",\"type\":\"double\",\"value\":";
            append_double(out, *d);
        } else {
            out += ",\"type\":\"string\",\"value\":";
            append_string(out, std::get<std::string>(p.value));
        }
        out += '}';
    }
    out += "],\"time\":";
    append_double(out, e.time);
    out += "}\n";
}

void receive(const std::string& name, const Parameter* parameters, size_t count) {
    // Read before taking the state lock, since now() may lock the event thread's own mutex. Inside
    // an event it yields that event's due time.
    double now = thread().now();
    auto& s = state();
    std::unique_lock lock(s.mutex);
    if (!s.running) {
        lock.unlock();
        eng::Log::warning("analytics stand-in: event " + name + " ignored, the SDK stand-in is not started");
        return;
    }
    // The ring is built by the first event and survives a restart: start resets just first and
    // count, so old slots become unreachable but keep their buffers.
    if (s.events.size() < kKeptEntries) {
        s.events.resize(kKeptEntries);
        for (KeptEvent& k : s.events) k.params.reserve(kReservedParameters);
    }
    // The slot after the newest event. With a full ring of 4 and first at 1, (1 + 4) % 4 is 1, the
    // oldest event's slot; it is overwritten and first moves on to 2.
    size_t slot = (s.first + s.count) % kKeptEntries;
    if (s.count == kKeptEntries) s.first = (s.first + 1) % kKeptEntries;
    else ++s.count;
    KeptEvent& e = s.events[slot];
    e.name.assign(name);
    e.params.assign(parameters, parameters + count);
    e.time = now;
    write_event_line(s.line, e);
    const std::string& line = s.line;
    // With a cap of 1000 and 950 bytes written, a 50-byte line still fits and a 51-byte one
    // rotates first. An empty file is never rotated, so a line longer than the cap gets a file to
    // itself rather than pushing an empty one aside.
    if (s.sink >= 0 && s.sink_size > 0 && s.sink_size + line.size() > s.settings.sink_max_bytes) rotate_locked(s);
    if (s.sink >= 0 && write_line(s.sink, line)) {
        s.sink_size += line.size();
        return;
    }
    if (s.sink_failed) return;
    // Cleared by start, so each run can report a failing sink once. The path is copied so that
    // logging happens after the lock is released.
    s.sink_failed = true; // one line is enough; the in-memory copy goes on
    std::string path = s.path;
    lock.unlock();
    eng::Log::error("analytics stand-in: cannot write " + path);
}

std::vector<json> events_locked(const State& s) {
    std::vector<json> out;
    out.reserve(s.count);
    for (size_t i = 0; i < s.count; ++i)
        out.push_back(event_json(s.events[(s.first + i) % kKeptEntries]));
    return out;
}

} // namespace

const char* dependency_status_name(DependencyStatus status) {
    switch (status) {
    case DependencyStatus::Available:
        return "Available";
    case DependencyStatus::UnavailableDisabled:
        return "UnavailableDisabled";
    case DependencyStatus::UnavailableInvalid:
        return "UnavailableInvalid";
    case DependencyStatus::UnavailableMissing:
        return "UnavailableMissing";
    case DependencyStatus::UnavailablePermission:
        return "UnavailablePermission";
    case DependencyStatus::UnavailableUpdateRequired:
        return "UnavailableUpdateRequired";
    case DependencyStatus::UnavailableUpdating:
        return "UnavailableUpdating";
    case DependencyStatus::UnavailableOther:
        return "UnavailableOther";
    }
    return "UnavailableOther";
}

bool dependency_status_from_name(std::string_view name, DependencyStatus& status) {
    // Relies on the enumerators being contiguous from 0 with UnavailableOther last; one added
    // after it would not be found. Matching is exact, and status is left untouched when nothing
    // matches.
    for (int i = 0; i <= static_cast<int>(DependencyStatus::UnavailableOther); ++i) {
        auto candidate = static_cast<DependencyStatus>(i);
        if (name == dependency_status_name(candidate)) {
            status = candidate;
            return true;
        }
    }
    return false;
}

void DependencyCheck::continue_with(Continuation continuation) {
    if (!continuation) return;
    {
        // complete() sets the flag and takes the list under this same lock, so a continuation is
        // either queued in time to be taken or sees completed_ and schedules itself below. None is
        // lost or run twice.
        std::lock_guard lock(mutex_);
        if (!completed_) {
            continuations_.push_back(std::move(continuation));
            return;
        }
    }
    // The job holds a reference, so the check outlives a caller that lets go of it. This needs the
    // check to be owned by a shared_ptr. If the event thread is not running, the job is dropped
    // and the continuation does not run.
    auto self = shared_from_this();
    thread().schedule_after(0, [self, continuation] { continuation(*self); });
}

bool DependencyCheck::is_completed() const {
    std::lock_guard lock(mutex_);
    return completed_;
}

// Reads UnavailableOther until completion, so is_completed() is what tells a pending check from
// one that ended with that status.
DependencyStatus DependencyCheck::result() const {
    std::lock_guard lock(mutex_);
    return status_;
}

void DependencyCheck::complete(DependencyStatus status) {
    std::vector<Continuation> run;
    {
        std::lock_guard lock(mutex_);
        if (completed_) return;
        completed_ = true;
        status_ = status;
        // The list is taken out so the continuations run without the lock; they can call result()
        // or continue_with() on this check, which would otherwise deadlock.
        run.swap(continuations_);
    }
    for (auto& c : run)
        c(*this);
}

std::shared_ptr<DependencyCheck> check_and_fix_dependencies_async() {
    auto check = std::make_shared<DependencyCheck>();
    auto& s = state();
    double now = thread().now();
    double delay = 0;
    DependencyStatus status = DependencyStatus::UnavailableOther;
    size_t index = 0;
    {
        std::unique_lock lock(s.mutex);
        if (!s.running) {
            lock.unlock();
            eng::Log::warning(
                "analytics stand-in: dependency check ignored, the SDK stand-in is not started");
            return check;
        }
        delay = s.settings.dependency_check_seconds;
        if (!dependency_status_from_name(s.settings.dependency_status, status))
            status = DependencyStatus::UnavailableOther;
        index = s.checks.size();
        // The due time repeats the clamping in schedule_after: at time 2, a delay of 1.5 gives 3.5
        // and a delay of -1 gives 2. The status stays null until the job below fills it in.
        s.checks.push_back(json{{"time", now}, {"due", now + (delay > 0 ? delay : 0)}, {"status", nullptr}});
    }
    thread().schedule_after(delay, [check, status, index] {
        {
            auto& st = state();
            std::lock_guard lock(st.mutex);
            st.checks[index]["status"] = dependency_status_name(status);
        }
        // Called after the state lock is released, because continuations may call log_event, which
        // takes it.
        check->complete(status);
    });
    return check;
}

App* App::default_instance() {
    static App app;
    return &app;
}

void log_event(const std::string& name) {
    receive(name, nullptr, 0);
}
void log_event(const std::string& name, const std::string& parameter_name, int32_t value) {
    // A stack parameter is enough, as receive copies it into the ring before returning. The 32-bit
    // value is widened to int64_t, so both integer overloads log the type int.
    Parameter p(parameter_name, value);
    receive(name, &p, 1);
}
void log_event(const std::string& name, const std::string& parameter_name, int64_t value) {
    Parameter p(parameter_name, value);
    receive(name, &p, 1);
}
void log_event(const std::string& name, const std::string& parameter_name, double value) {
    Parameter p(parameter_name, value);
    receive(name, &p, 1);
}
void log_event(const std::string& name, const std::string& parameter_name, const std::string& value) {
    Parameter p(parameter_name, value);
    receive(name, &p, 1);
}
void log_event(const std::string& name, const std::vector<Parameter>& parameters) {
    receive(name, parameters.data(), parameters.size());
}

std::vector<json> events() {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    return events_locked(s);
}

EventThread& thread() {
    static EventThread t("analytics");
    return t;
}

void start(const AnalyticsSettings& settings, const std::string& data_dir, ClockMode mode,
           std::chrono::steady_clock::time_point epoch) {
    // Ends any earlier run first, so its sink is closed before the new one is opened.
    stop();
    std::string path = (std::filesystem::path(data_dir) / "analytics.jsonl").string();
    // The sink is a log: what earlier runs left in it stays, new events are added after it.
    uint64_t size = 0;
    // A failed open does not prevent starting: fd is then -1 and events are kept in memory only.
    int fd = open_sink(path, size);
    DependencyStatus unused;
    // Parsed here just to warn early; the fallback itself is applied by each check.
    if (!dependency_status_from_name(settings.dependency_status, unused))
        eng::Log::warning("analytics stand-in: unknown dependency status " + settings.dependency_status +
                          ", checks will report UnavailableOther");
    start_stand_in(state(), thread(), mode, epoch, [&](State& s) {
        s.settings = settings;
        s.path = path;
        s.sink = fd;
        s.sink_size = size;
        s.sink_failed = false;
        s.first = 0;
        s.count = 0;
        s.line.reserve(512);
        s.checks = json::array();
    });
}

void stop() {
    auto& s = state();
    // Clears running and joins the thread before the sink is closed. receive tests running under
    // the lock, so it cannot write to a closed descriptor. The join happens without the state
    // lock, which a check's job may be waiting for.
    stop_stand_in(s, thread());
    std::lock_guard lock(s.mutex);
    if (s.sink >= 0) ::close(s.sink);
    s.sink = -1;
}

std::string sink_path() {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    // Empty before the first start; after stop it still names the last run's file.
    return s.path;
}

json dump() {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    // Uses events_locked because events() would lock the mutex a second time. One lock for the
    // whole object makes checks and events a snapshot of the same moment.
    return json{{"checks", s.checks}, {"events", events_locked(s)}, {"sink", s.path}, {"settings", s.settings}};
}

} // namespace sdk::analytics
