// The one base class of every behaviour attached to a scene object, with the engine's call points.
#pragma once

#include "engine/contact.h"
#include "engine/handle.h"
#include "engine/registry.h"
#include "engine/routine.h"

#include <cstdint>
#include <string_view>

namespace eng {

class Object;
class Scene;
struct Time;

class Component : public Entity {
public:
    Component() = default;
    ~Component() override = default;

    Object* object() const { return object_; }
    Scene& scene() const;
    const TypeInfo& type() const { return *type_; }

    bool enabled() const { return enabled_; }
    void set_enabled(bool e);
    bool is_active_and_enabled() const;
    bool started() const { return started_; }

    // Call points. Creation steps of a loaded scene all run before any first-frame step.
    virtual void awake() {}        // at creation
    virtual void start() {}        // at first frame
    virtual void update() {}       // each frame
    virtual void fixed_update() {} // each physics step
    virtual void on_enable() {}
    virtual void on_disable() {}
    virtual void on_destroy() {}
    virtual void on_application_pause(bool) {}
    virtual void on_application_focus(bool) {}
    virtual void on_application_quit() {}
    // Contacts (solid) and overlaps (triggers); they reach disabled components too.
    virtual void on_contact_enter(const Contact&) {}
    virtual void on_contact_stay(const Contact&) {}
    virtual void on_contact_exit(const Contact&) {}
    virtual void on_overlap_enter(const Contact&) {}
    virtual void on_overlap_stay(const Contact&) {}
    virtual void on_overlap_exit(const Contact&) {}
    // UI pointer events on the control this component sits on.
    virtual void on_pointer_down() {}
    virtual void on_pointer_up() {}
    virtual void on_pointer_click() {}
    // The object's transform was set from outside (physics bodies follow it).
    virtual void on_transform_set() {}
    virtual void on_parent_changed() {}
    virtual void on_active_changed() {}
    // Once, when the copy of a template that holds it has been built (ahead of need, or when copied) and
    // its fields are set, before its creation step: for making room it will need later, nothing else.
    virtual void on_built() {}

    // Delayed calls of this component's own operations, by name, on scaled time.
    void invoke(std::string_view op, float delay);
    void invoke_repeating(std::string_view op, float delay, float interval);
    void cancel_invoke();
    void cancel_invoke(std::string_view op);
    bool is_invoking(std::string_view op) const;

    // Resumable routines; they end with their object.
    void start_routine(Routine routine);

protected:
    Time& time() const;

private:
    friend class Object;
    friend class Scene;
    friend struct SceneLoader;
    Object* object_ = nullptr;
    const TypeInfo* type_ = nullptr;
    bool enabled_ = true;
    bool awoken_ = false;
    bool started_ = false;
    bool destroy_pending_ = false;
    bool enable_notified_ = false; // on_enable has been delivered and not yet matched by on_disable
    bool listed_ = false;          // in the scene's lists of components that get per-frame and per-step calls
    bool start_queued_ = false;    // waiting in the scene's queue of first-frame steps
    bool calls_update_ = true;     // its type has a per-frame call of its own (else the frame skips it)
    bool calls_fixed_update_ = true;
    uint64_t order_ = 0;           // creation order: the order of per-frame calls
    uint64_t start_order_ = 0;     // the order of first-frame steps
};

} // namespace eng
