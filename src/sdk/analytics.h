// Local stand-in for the analytics SDK: an asynchronous dependency check that completes on the
// analytics thread, the default app handle, and event logging in six shapes. Every event that reaches
// it goes to <data_dir>/analytics.jsonl, one JSON object a line appended per event (at the size cap
// the file becomes analytics.jsonl.1 and a new one begins), and to an in-memory copy.
#pragma once

#include "sdk/event_thread.h"
#include "sdk/settings.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace sdk::analytics {

enum class DependencyStatus {
    Available,
    UnavailableDisabled,
    UnavailableInvalid,
    UnavailableMissing,
    UnavailablePermission,
    UnavailableUpdateRequired,
    UnavailableUpdating,
    UnavailableOther,
};
const char* dependency_status_name(DependencyStatus status);
// False when `name` names no status.
bool dependency_status_from_name(std::string_view name, DependencyStatus& status);

// The pending result of a dependency check. Continuations run on the analytics thread when it
// completes; one attached after completion runs at the next opportunity, also on that thread.
class DependencyCheck : public std::enable_shared_from_this<DependencyCheck> {
  public:
    using Continuation = std::function<void(const DependencyCheck&)>;
    void continue_with(Continuation continuation);
    bool is_completed() const;
    DependencyStatus result() const;

    void complete(DependencyStatus status); // called by the stand-in

  private:
    mutable std::mutex mutex_;
    bool completed_ = false;
    DependencyStatus status_ = DependencyStatus::UnavailableOther;
    std::vector<Continuation> continuations_;
};

std::shared_ptr<DependencyCheck> check_and_fix_dependencies_async();

class App {
  public:
    static App* default_instance();
    const std::string& name() const { return name_; }

  private:
    std::string name_ = "[DEFAULT]";
};

struct Parameter {
    using Value = std::variant<int64_t, double, std::string>;
    Parameter(std::string parameter_name, int32_t v) : name(std::move(parameter_name)), value(int64_t{v}) {}
    Parameter(std::string parameter_name, int64_t v) : name(std::move(parameter_name)), value(v) {}
    Parameter(std::string parameter_name, double v) : name(std::move(parameter_name)), value(v) {}
    Parameter(std::string parameter_name, std::string v)
        : name(std::move(parameter_name)), value(std::move(v)) {}
    Parameter(std::string parameter_name, const char* v)
        : name(std::move(parameter_name)), value(std::string(v)) {}
    std::string name;
    Value value;
};

void log_event(const std::string& name);
void log_event(const std::string& name, const std::string& parameter_name, int32_t value);
void log_event(const std::string& name, const std::string& parameter_name, int64_t value);
void log_event(const std::string& name, const std::string& parameter_name, double value);
void log_event(const std::string& name, const std::string& parameter_name, const std::string& value);
void log_event(const std::string& name, const std::vector<Parameter>& parameters);

// The events received so far, each as its sink line's JSON object.
std::vector<nlohmann::json> events();

// Lifecycle, driven by sdk::start / sdk::shutdown (sdk.h).
void start(const AnalyticsSettings& settings, const std::string& data_dir, ClockMode mode,
           std::chrono::steady_clock::time_point epoch);
void stop();
EventThread& thread();
std::string sink_path();
nlohmann::json dump();

} // namespace sdk::analytics
