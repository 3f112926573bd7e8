#include "sdk/analytics.h"

#include "engine/log.h"
#include "sdk/kept_list.h"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace sdk::analytics {

using nlohmann::json;

namespace {

struct State {
    std::mutex mutex;
    bool running = false;
    AnalyticsSettings settings;
    std::string path;
    std::string sink_text; // everything the sink file holds, rewritten whole so it is never half-written
    bool sink_failed = false;
    std::vector<json> events; // the newest kKeptEntries
    KeptList checks;
};

// The sink file is rotated once it would pass this size (an hour of play writes about 35 KB).
constexpr size_t kSinkRotateBytes = 64 * 1024;

State& state() {
    static State s;
    return s;
}

// Writes `text` to `path` through a temporary file and a rename. False when the file cannot be written.
bool write_atomically(const std::string& path, const std::string& text) {
    std::string tmp = path + ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        if (!out) return false;
        out << text;
        out.flush();
        if (!out) return false;
    }
    std::error_code ec;
    std::filesystem::rename(tmp, path, ec);
    return !ec;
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
    std::string line = e.dump() + "\n";
    if (s.sink_text.size() + line.size() > kSinkRotateBytes) {
        // The sink file is rotated: the full one is kept beside it as NAME.1 (replacing the one before), and
        // the file starts again, so neither the file nor what is held of it grows without end.
        std::error_code ec;
        std::filesystem::rename(s.path, s.path + ".1", ec);
        s.sink_text.clear();
    }
    s.sink_text += line;
    s.events.push_back(std::move(e));
    if (s.events.size() > kKeptEntries) s.events.erase(s.events.begin());
    if (write_atomically(s.path, s.sink_text) || s.sink_failed) return;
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
    std::string existing;
    if (std::ifstream in(path, std::ios::binary); in) {
        std::ostringstream buf;
        buf << in.rdbuf();
        existing = buf.str();
        if (!existing.empty() && existing.back() != '\n') existing += '\n';
    }
    DependencyStatus unused;
    if (!dependency_status_from_name(settings.dependency_status, unused))
        eng::Log::warning("analytics stand-in: unknown dependency status " + settings.dependency_status +
                          ", checks will report UnavailableOther");
    start_stand_in(state(), thread(), mode, epoch, [&](State& s) {
        s.settings = settings;
        s.path = path;
        s.sink_text = std::move(existing);
        s.sink_failed = false;
        s.events.clear();
        s.checks = json::array();
    });
}

void stop() { stop_stand_in(state(), thread()); }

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
