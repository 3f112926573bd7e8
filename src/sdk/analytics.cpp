#include "sdk/analytics.h"

#include "engine/files.h"
#include "engine/log.h"
#include "sdk/kept_list.h"

#include <cerrno>
#include <filesystem>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sdk::analytics {

using nlohmann::json;

namespace {

struct State {
    std::mutex mutex;
    bool running = false;
    AnalyticsSettings settings;
    std::string path;
    int sink = -1;          // the sink file, opened for appending: each event is one write of one line
    uint64_t sink_size = 0; // its size in bytes, to know when to rotate it
    bool sink_failed = false;
    std::vector<json> events; // the newest kKeptEntries
    KeptList checks;
};

State& state() {
    static State s;
    return s;
}

// Opens the sink for appending. A last line cut short (the game was killed mid-write) is ended, so
// that the next event starts a line of its own and readers can skip the broken one.
int open_sink(const std::string& path, uint64_t& size) {
    int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, static_cast<mode_t>(eng::kPrivateFileMode));
    if (fd < 0) return -1;
    struct stat st {};
    size = ::fstat(fd, &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
    if (size > 0) {
        char last = '\n';
        int in = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (in >= 0) {
            if (::pread(in, &last, 1, static_cast<off_t>(size - 1)) != 1) last = '\n';
            ::close(in);
        }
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
    if (::rename(s.path.c_str(), (s.path + ".1").c_str()) != 0) return false;
    s.sink = open_sink(s.path, s.sink_size);
    return s.sink >= 0;
}

json param_json(const Parameter& p) {
    json j{{"name", p.name}};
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

void receive(const std::string& name, const std::vector<Parameter>& parameters) {
    json params = json::array();
    for (auto& p : parameters)
        params.push_back(param_json(p));
    double now = thread().now();
    auto& s = state();
    std::unique_lock lock(s.mutex);
    if (!s.running) {
        lock.unlock();
        eng::Log::warning("analytics stand-in: event " + name + " ignored, the SDK stand-in is not started");
        return;
    }
    json e{{"name", name}, {"params", std::move(params)}, {"time", now}};
    std::string line = e.dump();
    line += '\n';
    s.events.push_back(std::move(e));
    if (s.events.size() > kKeptEntries) s.events.erase(s.events.begin());
    if (s.sink >= 0 && s.sink_size > 0 && s.sink_size + line.size() > s.settings.sink_max_bytes) rotate_locked(s);
    if (s.sink >= 0 && write_line(s.sink, line)) {
        s.sink_size += line.size();
        return;
    }
    if (s.sink_failed) return;
    s.sink_failed = true; // one line is enough; the in-memory copy goes on
    std::string path = s.path;
    lock.unlock();
    eng::Log::error("analytics stand-in: cannot write " + path);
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
        std::lock_guard lock(mutex_);
        if (!completed_) {
            continuations_.push_back(std::move(continuation));
            return;
        }
    }
    auto self = shared_from_this();
    thread().schedule_after(0, [self, continuation] { continuation(*self); });
}

bool DependencyCheck::is_completed() const {
    std::lock_guard lock(mutex_);
    return completed_;
}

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
        s.checks.push_back(json{{"time", now}, {"due", now + (delay > 0 ? delay : 0)}, {"status", nullptr}});
    }
    thread().schedule_after(delay, [check, status, index] {
        {
            auto& st = state();
            std::lock_guard lock(st.mutex);
            st.checks[index]["status"] = dependency_status_name(status);
        }
        check->complete(status);
    });
    return check;
}

App* App::default_instance() {
    static App app;
    return &app;
}

void log_event(const std::string& name) {
    receive(name, {});
}
void log_event(const std::string& name, const std::string& parameter_name, int32_t value) {
    receive(name, {Parameter(parameter_name, value)});
}
void log_event(const std::string& name, const std::string& parameter_name, int64_t value) {
    receive(name, {Parameter(parameter_name, value)});
}
void log_event(const std::string& name, const std::string& parameter_name, double value) {
    receive(name, {Parameter(parameter_name, value)});
}
void log_event(const std::string& name, const std::string& parameter_name, const std::string& value) {
    receive(name, {Parameter(parameter_name, value)});
}
void log_event(const std::string& name, const std::vector<Parameter>& parameters) {
    receive(name, parameters);
}

std::vector<json> events() {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    return s.events;
}

EventThread& thread() {
    static EventThread t("analytics");
    return t;
}

void start(const AnalyticsSettings& settings, const std::string& data_dir, ClockMode mode,
           std::chrono::steady_clock::time_point epoch) {
    stop();
    std::string path = (std::filesystem::path(data_dir) / "analytics.jsonl").string();
    // The sink is a log: what earlier runs left in it stays, new events are added after it.
    uint64_t size = 0;
    int fd = open_sink(path, size);
    DependencyStatus unused;
    if (!dependency_status_from_name(settings.dependency_status, unused))
        eng::Log::warning("analytics stand-in: unknown dependency status " + settings.dependency_status +
                          ", checks will report UnavailableOther");
    start_stand_in(state(), thread(), mode, epoch, [&](State& s) {
        s.settings = settings;
        s.path = path;
        s.sink = fd;
        s.sink_size = size;
        s.sink_failed = false;
        s.events.clear();
        s.checks = json::array();
    });
}

void stop() {
    auto& s = state();
    stop_stand_in(s, thread());
    std::lock_guard lock(s.mutex);
    if (s.sink >= 0) ::close(s.sink);
    s.sink = -1;
}

std::string sink_path() {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    return s.path;
}

json dump() {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    return json{{"checks", s.checks}, {"events", s.events}, {"sink", s.path}, {"settings", s.settings}};
}

} // namespace sdk::analytics
