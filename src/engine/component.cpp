/*
 * Forwards a component's requests to the scene of its object, which keeps the delayed calls and
 * routines and is told of enable changes. The component must therefore sit on an object that
 * already has a scene before these are used.
 */
#include "engine/component.h"

#include "engine/object.h"
#include "engine/scene.h"

namespace eng {

Object* component_object(const Component* c) { return c ? c->object() : nullptr; }

Scene& Component::scene() const { return *object_->scene(); }
Time& Component::time() const { return object_->scene()->time(); }

void Component::set_enabled(bool e) {
    // Setting the same value again tells the scene nothing; on a real change the new flag is
    // stored before the scene hears of it.
    if (enabled_ == e) return;
    enabled_ = e;
    object_->scene()->component_enabled_changed(this);
}

bool Component::is_active_and_enabled() const { return enabled_ && object_->active_in_hierarchy(); }

void Component::invoke(std::string_view op, float delay) { scene().schedule_invoke(this, op, delay, 0, false); }

void Component::invoke_repeating(std::string_view op, float delay, float interval) {
    // An interval of 0 means a single call.
    scene().schedule_invoke(this, op, delay, interval, interval > 0);
}

void Component::cancel_invoke() { scene().cancel_invokes(this); }
void Component::cancel_invoke(std::string_view op) { scene().cancel_invokes(this, op); }
bool Component::is_invoking(std::string_view op) const { return scene().has_invoke(this, op); }

void Component::start_routine(Routine routine) { scene().start_routine(this, std::move(routine)); }

} // namespace eng
