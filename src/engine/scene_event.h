// Scene events: multicast events whose listeners come from scene data (target object, component,
// operation, constant argument) or are added at run time. Also the plain callback list of code subscribers.
#pragma once

#include "engine/codec.h"
#include "engine/value_arg.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace eng {

struct OpInfo;
struct TypeInfo;

// One listener set in scene data.
struct PersistentListener {
    Ref<Object> target;
    const TypeInfo* type = nullptr; // nullptr: an operation of the object itself
    const OpInfo* op = nullptr;
    std::optional<Arg> constant;    // absent: pass the event's own argument along
    std::string source;             // where the listener was declared, for error messages
};

class SceneEventBase {
public:
    std::vector<PersistentListener>& persistent() { return persistent_; }
    const std::vector<PersistentListener>& persistent() const { return persistent_; }

protected:
    void invoke_persistent(const Arg* dynamic) const;
    std::vector<PersistentListener> persistent_;
};

// A callback with identity: the same SceneAction can be removed again.
template <class T>
using SceneAction = std::shared_ptr<std::function<void(T)>>;

template <class T>
SceneAction<T> make_action(std::function<void(T)> fn) {
    return std::make_shared<std::function<void(T)>>(std::move(fn));
}

template <class T>
std::optional<Arg> to_event_arg(const T& v) {
    if constexpr (std::is_constructible_v<Arg, T> && !std::is_pointer_v<T>) return Arg(v);
    else return std::nullopt;
}

template <class T = void>
class SceneEvent : public SceneEventBase {
public:
    void add_listener(const SceneAction<T>& a) { runtime_.push_back(a); }
    void remove_listener(const SceneAction<T>& a) {
        for (auto it = runtime_.begin(); it != runtime_.end(); ++it)
            if (*it == a) {
                runtime_.erase(it);
                return;
            }
    }
    void remove_all_listeners() { runtime_.clear(); }
    size_t listener_count() const { return persistent_.size() + runtime_.size(); }

    // Scene-data listeners first, then run-time listeners in the order they were added. A listener
    // that removes itself while the event runs does not disturb the others.
    void invoke(const T& value) const {
        auto arg = to_event_arg(value);
        invoke_persistent(arg ? &*arg : nullptr);
        if (runtime_.empty()) return;
        // The listeners as they were when the event began (kept alive while they run); the snapshot's
        // buffer is kept between calls, and only an event raised again from its own listener makes another.
        std::vector<SceneAction<T>> nested;
        std::vector<SceneAction<T>>& copy = snapshot_busy_ ? nested : snapshot_;
        bool outer = !snapshot_busy_;
        snapshot_busy_ = true;
        copy.assign(runtime_.begin(), runtime_.end());
        for (auto& a : copy)
            if (a && *a) (*a)(value);
        copy.clear();
        if (outer) snapshot_busy_ = false;
    }

private:
    std::vector<SceneAction<T>> runtime_;
    mutable std::vector<SceneAction<T>> snapshot_;
    mutable bool snapshot_busy_ = false;
};

template <>
class SceneEvent<void> : public SceneEventBase {
public:
    using Fn = std::shared_ptr<std::function<void()>>;
    Fn add_listener(std::function<void()> fn) {
        runtime_.push_back(std::make_shared<std::function<void()>>(std::move(fn)));
        return runtime_.back();
    }
    void remove_listener(const Fn& f) {
        for (auto it = runtime_.begin(); it != runtime_.end(); ++it)
            if (*it == f) {
                runtime_.erase(it);
                return;
            }
    }
    size_t listener_count() const { return persistent_.size() + runtime_.size(); }
    void invoke() const {
        invoke_persistent(nullptr);
        if (runtime_.empty()) return;
        std::vector<Fn> nested; // as above: the kept snapshot, or a fresh one when raised from a listener
        std::vector<Fn>& copy = snapshot_busy_ ? nested : snapshot_;
        bool outer = !snapshot_busy_;
        snapshot_busy_ = true;
        copy.assign(runtime_.begin(), runtime_.end());
        for (auto& f : copy) (*f)();
        copy.clear();
        if (outer) snapshot_busy_ = false;
    }

private:
    std::vector<Fn> runtime_;
    mutable std::vector<Fn> snapshot_;
    mutable bool snapshot_busy_ = false;
};

// An ordered list of functions subscribed in code; calling it calls each in subscription order.
template <class... Args>
class CallbackList {
public:
    using Fn = std::function<void(Args...)>;
    void subscribe(Fn fn) { fns_.push_back(std::move(fn)); }
    CallbackList& operator+=(Fn fn) {
        subscribe(std::move(fn));
        return *this;
    }
    bool empty() const { return fns_.empty(); }
    size_t size() const { return fns_.size(); }
    void clear() { fns_.clear(); }
    void operator()(Args... args) const {
        for (size_t i = 0; i < fns_.size(); ++i) fns_[i](args...);
    }

private:
    std::vector<Fn> fns_;
};

// The kind of argument an event passes to a listener without a constant: none for events without one
// or with one that an operation cannot take (GValue).
template <class T>
constexpr ArgKind event_arg_kind() {
    using D = std::remove_cvref_t<T>;
    if constexpr (std::is_same_v<D, int> || std::is_same_v<D, float> || std::is_same_v<D, bool> ||
                  std::is_same_v<D, std::string> || std::is_same_v<D, Vec2> || std::is_same_v<D, Vec3> ||
                  std::is_same_v<D, Color> || std::is_same_v<D, Sprite>)
        return arg_kind_for<D>();
    else return ArgKind::none;
}

// Scene data form of an event: [{"target": "path", "component": "Type", "op": "Name", "arg": value}, ...].
// An operation with several forms is bound by the listener's constant, or else by what the event passes.
void read_scene_event(const json& j, SceneEventBase& ev, ArgKind event_arg, LoadContext& c);
// The listeners' targets (and the places their errors name), for an event already read from `j`.
void read_scene_event_refs(const json& j, SceneEventBase& ev, LoadContext& c);
void write_scene_event(const SceneEventBase& ev, const SaveContext& s, json& out);

template <class T>
struct Codec<SceneEvent<T>> {
    static constexpr const char* kind = "event";
    static void read(const json& j, SceneEvent<T>& v, LoadContext& c) {
        if constexpr (std::is_void_v<T>) read_scene_event(j, v, ArgKind::none, c);
        else read_scene_event(j, v, event_arg_kind<T>(), c);
    }
    static void read_refs(const json& j, SceneEvent<T>& v, LoadContext& c) { read_scene_event_refs(j, v, c); }
    static void write(const SceneEvent<T>& v, const SaveContext& s, json& out) { write_scene_event(v, s, out); }
};

} // namespace eng
