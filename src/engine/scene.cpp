/*
 * Runs a scene: owns the object tree, calls component hooks in a fixed order, and builds copies of
 * templates. Objects hang in roots_ or in their parent's children_, which own them; components_,
 * updating_, stepping_ and the start queue hold plain pointers, so flush_destroyed purges those
 * lists before it frees anything. A new object passes through begin_lifecycle (awake, enable,
 * start number), then run_starts, and only then joins the per-frame lists through refresh_lists.
 * frame() drives physics, input, starts, updates, delayed calls, routines, posted work and
 * destruction in that order. Loads and copies build the whole tree and resolve its references
 * before the first awake(), so a failed build can be dropped without hooks.
 */
#include "engine/scene.h"

#include "engine/component.h"
#include "engine/loader.h"
#include "engine/log.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <filesystem>
#include <functional>

namespace eng {
namespace {
// scene() and time() dereference this without a check, so a scene must exist before either is
// called. The first scene built takes the place; later ones take it through make_current(), which
// frame(), load_json() and the destructor call.
Scene* g_current = nullptr;
}

// The JSON is shared and const, so copying a Template, as load_json does with the whole map,
// shares the document instead of duplicating it.
Template::Template(std::string name_, json data_, std::string file_)
    : name(std::move(name_)), data(std::make_shared<const json>(std::move(data_))), file(std::move(file_)) {}

json SceneSystem::dump() const { return nullptr; }

// Becomes current only if no other scene is. The reserved sizes are starting capacities, not
// limits; they spare reallocation during the first frames.
Scene::Scene() : settings_(std::make_unique<json>(json::object())) {
    if (!g_current) g_current = this;
    components_.reserve(1024);
    updating_.reserve(512);
    stepping_.reserve(512);
    start_queue_.reserve(256);
    start_later_.reserve(64);
    invokes_.reserve(256);
    routines_.reserve(64);
    destroy_queue_.reserve(64);
    destroy_components_.reserve(16);
    doomed_.reserve(64);
}

Scene::~Scene() {
    // A scene that goes away takes its objects with it: their disable and destroyed hooks still run.
    make_current();
    // destroy_now runs hooks and marks but frees nothing, so a hook of a later root can still
    // reach objects of an earlier one. Memory goes only after the routine frames have been
    // destroyed.
    for (auto& r : roots_) destroy_now(r.get());
    for (auto& r : routines_)
        if (r.handle) r.handle.destroy();
    routines_.clear();
    ahead_.clear(); // never live: nothing of theirs has started
    for (auto& r : roots_) r.reset(); // front to back, as Object's own lists go
    roots_.clear();
    systems_.clear();
    // Checked again because a hook run above may have made another scene current.
    if (g_current == this) g_current = nullptr;
}

Scene* Scene::current() { return g_current; }
void Scene::make_current() { g_current = this; }
Scene& scene() { return *g_current; }
Time& time() { return g_current->time(); }

// ---------------------------------------------------------------- objects

bool child_index_segment(std::string_view seg, size_t& index) {
    // A segment such as "$12" gives index 12. "$" alone, "$1a", "$-1" and a number too large for
    // size_t give false, and find() then treats the segment as a name.
    if (seg.size() < 2 || seg[0] != '$') return false;
    auto r = std::from_chars(seg.data() + 1, seg.data() + seg.size(), index);
    return r.ec == std::errc() && r.ptr == seg.data() + seg.size();
}

// The returned pointer does not own: the parent's children_, or roots_ without a parent, holds the
// object. It is live at once and takes its active state from the parent, while no component hook
// is involved yet.
Object* Scene::create_object(const std::string& name, Object* parent) {
    auto o = std::make_unique<Object>(this, name);
    Object* raw = o.get();
    raw->live_ = true;
    raw->parent_ = parent;
    raw->active_in_hierarchy_ = parent ? parent->active_in_hierarchy() : true;
    if (parent)
        parent->children_.push_back(std::move(o));
    else
        roots_.push_back(std::move(o));
    return raw;
}

// Walks one segment at a time: "A/$0/B" takes the first root named A, its first child, then that
// child's first child named B. There is no backtracking to a second A if the rest fails. Names
// skip objects waiting for destruction; indices count them.
Object* Scene::find(const std::string& path) const {
    if (path.empty()) return nullptr;
    size_t pos = 0;
    const Object* cur = nullptr;
    std::string_view all(path);
    // The bound is inclusive so that a trailing slash yields one last, empty segment, which
    // matches only an object with an empty name.
    while (pos <= path.size()) {
        size_t slash = path.find('/', pos);
        std::string_view seg = all.substr(pos, slash == std::string::npos ? std::string::npos : slash - pos);
        const auto& list = cur ? cur->children_ : roots_;
        const Object* next = nullptr;
        if (size_t idx = 0; child_index_segment(seg, idx)) {
            if (idx < list.size()) next = list[idx].get();
        } else {
            for (auto& o : list)
                if (o->name() == seg && !o->destroy_pending()) {
                    next = o.get();
                    break;
                }
        }
        if (!next) return nullptr;
        cur = next;
        if (slash == std::string::npos) break;
        pos = slash + 1;
    }
    return const_cast<Object*>(cur);
}

// Null for an unknown name. The pointer goes into templates_, and the same address is the key in
// prepared_ and ahead_.
const Template* Scene::find_template(const std::string& name) const {
    auto it = templates_.find(name);
    return it == templates_.end() ? nullptr : &it->second;
}

void Scene::add_template(Template t) {
    std::string n = t.name;
    // A template of the same name is overwritten in place and keeps its address, so a prepared
    // form or a stocked copy made from the old data would otherwise be found and used for the new
    // one.
    prepared_.clear();
    drop_built_ahead();
    templates_[n] = std::move(t);
}

static size_t count_tree(const Object* o) {
    size_t n = 1;
    for (int i = 0; i < o->child_count(); ++i) n += count_tree(o->child(i));
    return n;
}

size_t Scene::object_count() const {
    size_t n = 0;
    for (auto& r : roots_) n += count_tree(r.get());
    return n;
}

Sprite Scene::sprite(const std::string& name) const {
    auto it = sprites_.find(name);
    return it == sprites_.end() ? nullptr : it->second;
}
Material Scene::material(const std::string& name) const {
    auto it = materials_.find(name);
    return it == materials_.end() ? nullptr : it->second;
}
// Puts a new asset under the name instead of changing the old one, so whoever still holds the
// earlier Sprite keeps it unchanged. Prepared forms and stocked copies are dropped so that later
// copies are made after the change.
void Scene::add_sprite(const std::string& name, Color tint, std::string file, float slice) {
    prepared_.clear();
    drop_built_ahead();
    sprites_[name] = std::make_shared<SpriteAsset>(SpriteAsset{name, tint, std::move(file), slice});
}
void Scene::add_material(const std::string& name, Color color) {
    prepared_.clear();
    drop_built_ahead();
    materials_[name] = std::make_shared<MaterialAsset>(MaterialAsset{name, color});
}

// ---------------------------------------------------------------- lifecycle

void Scene::add_component_in_order(Component* c) {
    // Numbers only grow and are appended here, which keeps components_ sorted by order_. The
    // binary searches in updating_ and stepping_ rely on these numbers being unique.
    c->order_ = ++component_seq_;
    components_.push_back(c);
}

void Scene::queue_start(Component* c) {
    // The flag keeps a component in at most one of start_queue_ and start_later_, however often
    // refresh_lists asks.
    if (c->start_queued_) return;
    c->start_queued_ = true;
    // With the cursor at 7, a component of start order 5 enabled by that start() is put aside for
    // the next pass, while one of order 9 goes into the heap and starts in this pass.
    if (starting_ && c->start_order_ < start_cursor_) {
        start_later_.push_back(c); // the pass is beyond it already, as a scan in order would be
        return;
    }
    start_queue_.push_back(c);
    std::push_heap(start_queue_.begin(), start_queue_.end(), start_later);
}

// Heap order: the smallest start order on top.
bool Scene::start_later(const Component* a, const Component* b) { return a->start_order_ > b->start_order_; }
bool Scene::by_order(const Component* a, const Component* b) { return a->order_ < b->order_; }

// Brings a component's list membership in line with its state; call it after anything that changes
// whether it is active, enabled or started. Repeated calls change nothing. Before start() it can
// only be queued for starting; afterwards it joins or leaves the per-frame lists.
void Scene::refresh_lists(Component* c) {
    bool live = c->awoken_ && !c->destroy_pending_ && c->is_active_and_enabled();
    if (!c->started_) {
        // A start order of 0 means its creation steps are still running. Without this test,
        // enabling it from its own awake() would queue it before it has a place in the order.
        if (live && c->start_order_ != 0) queue_start(c);
        return;
    }
    if (live == c->listed_) return;
    if (live) {
        c->listed_ = true;
        // Inserted by creation order, not appended: a component that is disabled and enabled again
        // returns to its old place among the others.
        if (c->calls_update_) updating_.insert(std::lower_bound(updating_.begin(), updating_.end(), c, by_order), c);
        if (c->calls_fixed_update_) stepping_.insert(std::lower_bound(stepping_.begin(), stepping_.end(), c, by_order), c);
    } else {
        unlist(c);
    }
}

void Scene::unlist(Component* c) {
    if (!c->listed_) return;
    c->listed_ = false;
    // Out of the lists it joined (its type's calls never change).
    auto leave = [c](std::vector<Component*>& list) {
        // Needs the list sorted by order_. The search finds the only place where c can be, and the
        // comparison covers the case that it is not there.
        auto it = std::lower_bound(list.begin(), list.end(), c, by_order);
        if (it != list.end() && *it == c) list.erase(it);
    };
    if (c->calls_update_) leave(updating_);
    if (c->calls_fixed_update_) leave(stepping_);
}

template <class Fn>
void Scene::for_each_listed(std::vector<Component*>& list, Fn&& fn) {
    // In creation order, as the list stands when each call comes: one that joins behind the walk waits
    // for the next pass, one that joins ahead of it is called in this one.
    for (size_t i = 0; i < list.size(); ++i) {
        Component* c = list[i];
        fn(c);
        // The call may have changed the list before or at this slot, so the walk finds its place
        // again by order. With orders 2, 5, 8 and the walk at 5 (i = 1), inserting 3 gives 2, 3,
        // 5, 8; upper_bound returns 3, i becomes 2, and the loop goes on to 8. If the result is
        // index 0, i wraps round and the increment brings it back to 0.
        if (i >= list.size() || list[i] != c)
            i = static_cast<size_t>(std::upper_bound(list.begin(), list.end(), c, by_order) - list.begin()) - 1;
    }
}

void Scene::component_created(Component* c) {
    // A component added at run time is created at once, and starts before its first per-frame call.
    add_component_in_order(c);
    // Set before awake() so that toggling the component inside awake() already reaches its enable
    // hooks. notify_enable below then ignores a state it has already reported.
    c->awoken_ = true;
    c->awake();
    if (c->is_active_and_enabled()) notify_enable(c, true);
    // Given only after awake and enabling; until then the zero keeps refresh_lists from queueing
    // the start.
    c->start_order_ = ++start_seq_;
    refresh_lists(c);
}

void Scene::begin_lifecycle(const std::vector<Object*>& created) {
    std::vector<Component*> comps;
    begin_lifecycle(created, comps);
}

// comps is the caller's buffer, emptied and refilled here, so repeated copies can reuse its
// memory. It must not be a buffer that a copy made from one of these hooks would also fill.
void Scene::begin_lifecycle(const std::vector<Object*>& created, std::vector<Component*>& comps) {
    // All creation steps first (in scene order), then enabling, so that enabling sees every awake.
    comps.clear();
    // The components are gathered before any hook runs. One added by an awake() is not in comps,
    // and the loops below do not visit it.
    for (Object* o : created) {
        o->live_ = true;
        for (auto& c : o->components_) comps.push_back(c.get());
    }
    // All of them are numbered before the first awake(), so a component created inside one comes
    // later in update order than this whole group.
    for (Component* c : comps) add_component_in_order(c);
    for (Component* c : comps)
        if (!c->destroy_pending_) {
            c->awoken_ = true;
            c->awake();
        }
    for (Component* c : comps)
        if (!c->destroy_pending_ && c->is_active_and_enabled()) notify_enable(c, true);
    // Start numbers come last, after all enabling. A component created inside one of these awakes
    // already has its number from its own creation, so it starts before this group although it
    // updates after it.
    for (Component* c : comps) {
        c->start_order_ = ++start_seq_;
        refresh_lists(c);
    }
}

// Keeps on_enable and on_disable strictly alternating for each component. The flag changes before
// the hook, so a hook that toggles the component again is seen as a new change and not lost.
void Scene::notify_enable(Component* c, bool enable) {
    if (enable == c->enable_notified_) return;
    c->enable_notified_ = enable;
    if (enable)
        c->on_enable();
    else
        c->on_disable();
}

void Scene::object_activation_changed(Object* o, bool now_active) {
    // The size is read again each round because hooks may add components to this object.
    for (size_t i = 0; i < o->components_.size(); ++i) {
        Component* c = o->components_[i].get();
        // Components not yet awake are left to their creation steps, which read the active state
        // themselves.
        if (!c->awoken_) continue;
        if (c->enabled_) notify_enable(c, now_active);
        c->on_active_changed();
        refresh_lists(c);
    }
}

// The lists change before the hook runs. On an inactive object, or before awake(), no hook is
// called; the enabled flag is read later, when the object becomes active or creation reaches the
// component.
void Scene::component_enabled_changed(Component* c) {
    refresh_lists(c);
    if (!c->awoken_ || !c->object()->active_in_hierarchy()) return;
    notify_enable(c, c->enabled_);
}

void Scene::run_starts() {
    // In start order; a component created by a first-frame step starts in the same pass, after the ones
    // before it; one made startable behind the pass waits for the next.
    starting_ = true;
    start_cursor_ = 0;
    // A stop request ends the pass between two starts and leaves the rest in the queue.
    while (!start_queue_.empty() && !stop_requested()) {
        std::pop_heap(start_queue_.begin(), start_queue_.end(), start_later);
        Component* c = start_queue_.back();
        start_queue_.pop_back();
        c->start_queued_ = false;
        // Dropping it here loses nothing: start_queued_ is already clear, so refresh_lists queues
        // it again, with the same start order, once it becomes active and enabled.
        if (c->started_ || c->destroy_pending_ || !c->is_active_and_enabled()) continue; // queued again when it can start
        start_cursor_ = c->start_order_;
        // Set before start() so that an enable or disable inside it works on the per-frame lists
        // instead of queueing a second start.
        c->started_ = true;
        c->start();
        // Joins the per-frame lists now, so run_updates in this same frame already calls update()
        // on it.
        refresh_lists(c);
    }
    starting_ = false;
    // These kept start_queued_ set while they waited, so they go straight into the heap and not
    // through queue_start, which would ignore them.
    for (Component* c : start_later_) {
        start_queue_.push_back(c);
        std::push_heap(start_queue_.begin(), start_queue_.end(), start_later);
    }
    start_later_.clear();
}

void Scene::run_updates() {
    // Components that start or come back during this pass wait for the next, unless they are ahead of it.
    for_each_listed(updating_, [](Component* c) {
        // Tested before each call: after a stop request the walk runs to its end without calling
        // anyone.
        if (!stop_requested()) c->update();
    });
}

void Scene::run_physics_step() {
    // Code in fixed_update() that reads delta_time gets the fixed step; the frame's own value is
    // put back for the rest of the frame. The systems step after every fixed_update() call, so
    // what those calls set is there for the step.
    float saved = time_.delta_time;
    time_.delta_time = time_.fixed_delta_time;
    for_each_listed(stepping_, [](Component* c) { c->fixed_update(); });
    for (auto* s : system_order_) s->physics_step(time_.fixed_delta_time);
    time_.delta_time = saved;
}

// ---------------------------------------------------------------- the frame

void Scene::frame(float unscaled_dt) {
    make_current();
    time_.unscaled_delta = unscaled_dt;
    time_.unscaled_time += unscaled_dt;
    time_.delta_time = unscaled_dt * time_.time_scale;
    time_.time += time_.delta_time;
    ++time_.frame_count;
    // The copy limit and its single log message count per frame.
    copied_this_frame_ = 0;
    copy_limit_logged_ = false;

    // 1. Physics steps due: per-step calls, world step, then the contacts of that step.
    if (auto_simulation) {
        // The clock is read only when timing was asked for.
        auto t0 = time_physics ? std::chrono::steady_clock::now() : std::chrono::steady_clock::time_point{};
        time_.fixed_accumulator += time_.delta_time;
        int steps = 0;
        // With a fixed step of 0.02 and a frame of 0.05, two steps run and 0.01 stays for the next
        // frame. A time scale of 0 adds nothing, so no new steps fall due.
        while (time_.fixed_accumulator >= time_.fixed_delta_time && steps < time_.max_steps_per_frame) {
            time_.fixed_accumulator -= time_.fixed_delta_time;
            run_physics_step();
            ++steps;
        }
        // At the limit the remaining time is thrown away; carried over, one slow frame would force
        // extra steps on the frames after it.
        if (steps == time_.max_steps_per_frame) time_.fixed_accumulator = 0;
        if (time_physics) physics_seconds_ = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    // 2. This frame's platform input.
    for (auto* s : system_order_) s->input();
    // 3. First-frame steps.
    run_starts();
    // 4. Per-frame calls.
    run_updates();
    // 5. Delayed calls, then routines.
    run_invokes();
    // Runs after updates and delayed calls. A routine started by either has already run to its
    // first wait and is not resumed before the next frame.
    run_routines();
    // 6. Work posted from other threads.
    main_queue_.drain(time_.unscaled_time);
    // 7. End-of-frame destruction.
    flush_destroyed();
}

// ---------------------------------------------------------------- delayed calls

void Scene::schedule_invoke(Component* c, std::string_view op, float delay, float interval, bool repeat) {
    // The operation is looked up when the call is scheduled, so a wrong name is reported here,
    // with the object that asked, and not when the delay is over.
    const OpInfo* info = c->type().find_op(std::string(op), ArgKind::none);
    if (!info) {
        Log::error("Delayed call of unknown operation '" + std::string(op) + "' on " + c->type().name, c->object());
        return;
    }
    if (info->arg != ArgKind::none) {
        Log::error("Delayed call of '" + std::string(op) + "' needs an argument; delayed calls pass none", c->object());
        return;
    }
    // Due on scaled time: the delay stretches when time slows down and stands still at a time
    // scale of 0. The sequence number decides between calls due at the same moment and marks which
    // ones existed before a pass.
    invokes_.push_back({Ref<Component>(c), info, static_cast<double>(time_.time) + delay, interval, repeat, invoke_seq_++});
}

// An empty op cancels every delayed call of the component. Entries are only cleared, not erased,
// because a callee may cancel while run_invokes is working with indices into the list.
void Scene::cancel_invokes(Component* c, std::string_view op) {
    for (auto& inv : invokes_)
        if (inv.target.get() == c && (op.empty() || inv.op->name == op)) inv.target = nullptr;
}

bool Scene::has_invoke(const Component* c, std::string_view op) const {
    for (auto& inv : invokes_)
        if (inv.target.get() == c && (op.empty() || inv.op->name == op)) return true;
    return false;
}

void Scene::run_invokes() {
    // Only calls that existed when the pass began run in it; a call scheduled now with delay 0 runs
    // at the next pass. Each entry is cleared (or moved on) before it runs, so the callee may reschedule.
    uint64_t pass_seq = invoke_seq_;
    double now = time_.time;
    for (;;) {
        size_t best = invokes_.size();
        for (size_t i = 0; i < invokes_.size(); ++i) {
            const Invoke& inv = invokes_[i];
            // Skips entries added or moved on during this pass, cancelled ones, and those not yet
            // due. Among the rest the earliest due time wins, then the lower sequence number.
            if (inv.seq >= pass_seq || !inv.target || inv.due > now) continue;
            if (best == invokes_.size() || inv.due < invokes_[best].due ||
                (inv.due == invokes_[best].due && inv.seq < invokes_[best].seq))
                best = i;
        }
        if (best == invokes_.size()) break;
        // A copy, since the callee may schedule more calls and make the vector reallocate.
        Invoke inv = invokes_[best];
        if (inv.repeat) {
            // Counted from the due time, not from now, so the rhythm does not drift. With an
            // interval of 1, a call due at 2 that runs at 5.3 is next due at 3; it catches up by
            // one call per pass.
            invokes_[best].due = inv.due + inv.interval;
            invokes_[best].seq = invoke_seq_++; // runs again at a later pass, never twice in one
        } else {
            invokes_[best].target = nullptr;
        }
        if (Component* c = inv.target.get(); c && !c->destroy_pending_) inv.op->call(c, Arg{});
    }
    std::erase_if(invokes_, [](const Invoke& i) { return !i.target; });
}

// ---------------------------------------------------------------- routines

void Scene::start_routine(Component* owner, Routine r) {
    // Takes the coroutine frame over from the Routine; from here the scene must destroy it. The
    // body runs at once up to its first wait, so one that finishes there never enters routines_.
    Routine::Handle h = r.release();
    if (!h) return;
    RoutineEntry e{Ref<Component>(owner), h, 0, 0};
    bool finished = false;
    resume_routine(e, finished);
    if (!finished) routines_.push_back(e);
}

// Runs the routine to its next wait or its end. At the end the frame is destroyed and the handle
// cleared, which is how the lists recognise a finished entry.
void Scene::resume_routine(RoutineEntry& e, bool& finished) {
    e.handle.resume();
    if (e.handle.done()) {
        e.handle.destroy();
        e.handle = nullptr;
        finished = true;
        return;
    }
    RoutineWait w = e.handle.promise().wait;
    // At least one frame always passes, even for a wait of 0 seconds. In frame 10 at time 2.0, a
    // wait of 0.5 seconds gives frame 11 and time 2.5, and both must be reached. Other kinds of
    // wait depend on the frame alone.
    e.resume_frame = time_.frame_count + 1;
    e.resume_time = w.kind == RoutineWait::Kind::Seconds ? time_.time + static_cast<double>(w.seconds) : 0;
}

void Scene::run_routines() {
    // The count is fixed first: routines started during the pass are appended behind it and left
    // alone until the next frame.
    size_t n = routines_.size();
    for (size_t i = 0; i < n; ++i) {
        RoutineEntry& e = routines_[i];
        if (!e.handle) continue;
        Component* owner = e.owner.get();
        if (!owner || owner->destroy_pending_) {
            e.handle.destroy();
            e.handle = nullptr;
            continue;
        }
        if (time_.frame_count < e.resume_frame || time_.time < e.resume_time) continue;
        RoutineEntry copy = e; // resuming may start routines, which may grow the vector
        bool finished = false;
        resume_routine(copy, finished);
        // Writes back the new wait or the cleared handle. The index still fits because starting a
        // routine only appends, and erasing waits until the loop is over.
        routines_[i] = copy;
    }
    std::erase_if(routines_, [](const RoutineEntry& e) { return !e.handle; });
}

// ---------------------------------------------------------------- destruction

void Scene::destroy(Object* o) {
    if (!o || o->destroy_pending_) return;
    // Marked now, removed at the end of the frame: the rest of the frame still sees the object.
    o->mark_destroy_pending();
    destroy_queue_.emplace_back(o);
}

// Unlike an object, the component is not marked here: it keeps getting its calls until the end of
// the frame. It may be queued twice; flush_destroyed skips the second entry.
void Scene::destroy(Component* c) {
    if (!c) return;
    destroy_components_.emplace_back(c);
}

// Runs the disable and destroy hooks for a whole subtree, children before their parent and the
// last child first. It frees nothing; the caller removes the object from its owning list
// afterwards.
void Scene::destroy_now(Object* o) {
    if (!o->live_) return; // already gone with an ancestor earlier in this flush
    // Cleared before the hooks, so reaching the same object again from one of them returns at
    // once.
    o->live_ = false;
    for (int i = o->child_count() - 1; i >= 0; --i) destroy_now(o->child(i));
    for (auto& c : o->components_) {
        // A component that never woke, or was destroyed on its own earlier in the flush, gets no
        // hooks here. on_disable comes only if on_enable was reported before.
        if (c->awoken_ && !c->destroy_pending_) {
            if (c->enable_notified_) notify_enable(c.get(), false);
            c->on_destroy();
        }
        c->destroy_pending_ = true;
        unlist(c.get());
    }
    for (auto* s : system_order_) s->on_object_destroyed(o);
}

// Works in stages: hooks for components, hooks for objects, purging the plain pointer lists,
// destroying routine frames, and last freeing components and then objects. The purge reads
// destroy_pending_ through the pointers, so it must come before any freeing.
void Scene::flush_destroyed() {
    if (destroy_queue_.empty() && destroy_components_.empty()) return;
    std::vector<Object*>& doomed = doomed_; // kept between frames, so a pool's return allocates nothing
    doomed.clear();
    // Walked by index because hooks may queue more components and make the vector grow.
    for (size_t i = 0; i < destroy_components_.size(); ++i) {
        Component* c = destroy_components_[i].get();
        if (!c || c->destroy_pending_) continue;
        if (c->awoken_) {
            if (c->enable_notified_) notify_enable(c, false);
            c->on_destroy();
        }
        c->destroy_pending_ = true;
        unlist(c);
    }
    for (size_t i = 0; i < destroy_queue_.size(); ++i) { // hooks may destroy more; the loop sees them
        Object* o = destroy_queue_[i].get();
        if (!o) continue;
        // An object below one already in doomed would be freed together with it, leaving a
        // dangling pointer in the list. If the child was queued before its parent, both are kept,
        // and the child is removed first, while its parent still exists.
        bool under_doomed = false;
        for (Object* p = o->parent_; p; p = p->parent_)
            if (std::find(doomed.begin(), doomed.end(), p) != doomed.end()) under_doomed = true;
        destroy_now(o);
        if (!under_doomed) doomed.push_back(o);
    }
    std::erase_if(components_, [](Component* c) { return c->destroy_pending_; });
    std::erase_if(updating_, [](Component* c) { return c->destroy_pending_; });
    std::erase_if(stepping_, [](Component* c) { return c->destroy_pending_; });
    std::erase_if(start_queue_, [](Component* c) { return c->destroy_pending_; });
    // Erasing from the middle breaks the heap order that run_starts needs, so it is built again.
    std::make_heap(start_queue_.begin(), start_queue_.end(), start_later);
    // Routine frames go while their owners' memory still exists, since destroying a frame runs the
    // destructors of its locals.
    for (auto& r : routines_) {
        Component* owner = r.owner.get();
        if (r.handle && (!owner || owner->destroy_pending_)) {
            r.handle.destroy();
            r.handle = nullptr;
        }
    }
    std::erase_if(routines_, [](const RoutineEntry& e) { return !e.handle; });
    // Erasing from the object's list is what frees the component. It happens before the objects
    // go, because c->object_ is needed to find that list.
    for (size_t i = 0; i < destroy_components_.size(); ++i) {
        Component* c = destroy_components_[i].get();
        if (!c) continue;
        auto& list = c->object_->components_;
        std::erase_if(list, [c](auto& u) { return u.get() == c; });
    }
    destroy_components_.clear();
    for (Object* o : doomed) {
        // Any object among `doomed` may already have gone with an ancestor removed before it.
        auto& list = o->parent_ ? o->parent_->children_ : roots_;
        std::erase_if(list, [o](auto& u) { return u.get() == o; });
    }
    destroy_queue_.clear();
    doomed.clear();
    std::erase_if(invokes_, [](const Invoke& i) { return !i.target; });
}

// ---------------------------------------------------------------- application lifecycle

void Scene::for_each_component(const std::function<void(Component*)>& fn) {
    // Visits disabled and inactive components as well. The count is fixed first, so components
    // created by these calls are not visited, and indexing survives a reallocation.
    size_t n = components_.size();
    for (size_t i = 0; i < n; ++i)
        if (!components_[i]->destroy_pending_) fn(components_[i]);
}

void Scene::application_pause(bool paused) {
    for_each_component([&](Component* c) { c->on_application_pause(paused); });
}
void Scene::application_focus(bool focused) {
    for_each_component([&](Component* c) { c->on_application_focus(focused); });
}
void Scene::application_quit() {
    for_each_component([](Component* c) { c->on_application_quit(); });
    // Set after the hooks, which can therefore still see the flag as they found it.
    time_.quit_requested = true;
}

// ---------------------------------------------------------------- loading and copying

namespace {
// One flag for the whole process, not for each scene. It is atomic so that another thread can set
// it; relaxed order is enough because no other data is handed over with it.
std::atomic<bool> g_stop{false};
}

void Scene::request_stop() { g_stop.store(true, std::memory_order_relaxed); }
bool Scene::stop_requested() { return g_stop.load(std::memory_order_relaxed); }
void Scene::clear_stop() { g_stop.store(false, std::memory_order_relaxed); }

// True only after a successful preparation; a template not tried yet and one that failed both give
// false.
bool Scene::copies_prepared(const Template* t) const {
    auto it = prepared_.find(t);
    return it != prepared_.end() && it->second;
}

const PreparedTemplate* Scene::prepared_form(const Template& t, LoadContext& c) {
    // The empty entry goes in first, so a failed preparation is remembered as null and not tried
    // again until prepared_ is cleared. When it does prepare, c is left labelled with the
    // template's file, so a caller must reset it before building.
    auto [it, fresh] = prepared_.try_emplace(&t);
    if (fresh) {
        c.reset(t.file);
        try {
            it->second = SceneLoader::prepare(t, c);
        } catch (const std::exception&) { // copied from its data, which tells what is wrong each time
            it->second = nullptr;
        }
    }
    return it->second.get();
}

// The common path for all copies. Takes a stocked copy if there is one, else builds from the
// prepared form, else from the JSON. Returns null, with the reason logged at most once per frame
// for a refusal, when the copy is refused or fails; otherwise the root is already in its parent's
// list and its awake and enable steps have run.
Object* Scene::instantiate_json(const json& data, Object* parent, std::initializer_list<std::string_view> label,
                               const std::string* fallback_name, const Template* t) {
    // A runaway loop in scene data (a pool or a stack asked for millions) meets this, not the memory limit.
    if (copied_this_frame_ >= kMaxCopiedPerFrame || stop_requested()) {
        if (!copy_limit_logged_)
            Log::error(stop_requested() ? "Copy refused: the game is stopping"
                                        : "Copy refused: more than " + std::to_string(kMaxCopiedPerFrame) +
                                              " objects copied in one frame (scene data asking for too many?)");
        copy_limit_logged_ = true;
        return nullptr;
    }
    ++copied_this_frame_;
    // Picked before the depth goes up: an outer copy uses set 0, and a copy made from one of its
    // hooks uses set 1, so it cannot overwrite the lists that the outer one is still walking.
    CopyBuffers& buf = copy_buffers_at_depth();
    // Lowers the depth again on every way out, including the early returns and exceptions.
    struct Depth {
        size_t& d;
        explicit Depth(size_t& depth) : d(depth) { ++d; }
        ~Depth() { --d; }
    } depth(copy_depth_);
    if (t)
        if (Object* root = take_built_ahead(*t, parent, buf)) return root;
    buf.label.clear();
    for (std::string_view part : label) buf.label += part;
    LoadContext& c = buf.context;
    const PreparedTemplate* prepared = t ? prepared_form(*t, c) : nullptr;
    c.reset(buf.label);
    std::vector<Object*>& created = buf.created;
    created.clear();
    Object* root = nullptr;
    try {
        root = prepared ? SceneLoader::build_prepared(*this, prepared->root, parent, c, created)
                        : SceneLoader::build_object(*this, data, parent, c, created, 0, fallback_name);
        c.set_root(root);
        c.run_deferred();
        built(created);
    } catch (const std::exception& e) { // LoadError, or a JSON value of an unexpected kind
        Log::error(std::string("Copy failed: ") + e.what());
        // Set only when the build itself has returned. If a reference or on_built() fails after
        // that, the tree leaves its list and is freed before any awake().
        if (root) {
            auto& list = parent ? parent->children_ : roots_;
            std::erase_if(list, [root](auto& u) { return u.get() == root; });
        }
        return nullptr;
    }
    // Must come before begin_lifecycle, which decides by the active state which components to
    // enable.
    SceneLoader::compute_active(root, parent ? parent->active_in_hierarchy() : true);
    // Both counters grow here because the copy is built and used at once; for stocked copies
    // build_ahead adds to the first and take_built_ahead to the second.
    objects_built_ += created.size();
    objects_copied_ += created.size();
    begin_lifecycle(created, buf.comps);
    created.clear();
    return root;
}

Scene::CopyBuffers& Scene::copy_buffers_at_depth() {
    // Copies happen all through play: their buffers and load context are kept, one set per level of copies
    // made from inside a copy's creation steps.
    if (copy_depth_ == copy_buffers_.size()) copy_buffers_.push_back(std::make_unique<CopyBuffers>(*this));
    // The sets are held by pointer, so the reference an outer copy holds stays valid when a deeper
    // copy makes the vector grow.
    return *copy_buffers_[copy_depth_];
}

// Fills the stock of t towards count copies, building at most `most` in this call, and returns the
// stock's size. With 4 in stock, a count of 8 and a most of 3, it builds 3 and returns 7. No awake
// or enable step runs until a copy is taken.
size_t Scene::build_ahead(const Template* t, size_t count, size_t most) {
    if (!t) return 0;
    AheadStock& stock = ahead_[t];
    while (stock.copies.size() < count && most > 0 && !stock.refused) {
        // Under the same limit as copies made now: scene data asking for millions meets it here too.
        if (copied_this_frame_ >= kMaxCopiedPerFrame || stop_requested()) break;
        ++copied_this_frame_;
        --most;
        CopyBuffers& buf = copy_buffers_at_depth();
        LoadContext& c = buf.context;
        const PreparedTemplate* prepared = prepared_form(*t, c);
        if (!prepared) {
            // Remembered until the stock is dropped, so a template that cannot be built is not
            // tried again on every call.
            stock.refused = true;
            break;
        }
        c.reset(t->file);
        BuiltAhead b;
        Object* root = nullptr;
        try {
            // The entities gathered in b.entities join the scene's slots only when
            // take_built_ahead hands the copy out.
            HandleTable::BuildingAhead waiting(b.entities);
            root = SceneLoader::build_prepared(*this, prepared->root, nullptr, c, b.objects);
            c.set_root(root);
            c.run_deferred();
            built(b.objects);
        } catch (const std::exception&) { // said when a copy is asked for and built then
            stock.refused = true;
        }
        if (root) { // built at the top of the scene, the last there; out of it until taken
            // Searched from the back, where the new root was added. std::next(it).base() turns the
            // reverse iterator into a forward one to the same element, as erase needs.
            auto it = std::find_if(roots_.rbegin(), roots_.rend(), [root](auto& u) { return u.get() == root; });
            b.root = std::move(*it);
            roots_.erase(std::next(it).base());
            b.root->parent_ = nullptr;
        }
        // Comes after the root has been moved into b, so a tree that failed half way is freed with
        // b and does not stay in the scene.
        if (stock.refused) break;
        objects_built_ += b.objects.size();
        stock.copies.push_back(std::move(b));
    }
    return stock.copies.size();
}

size_t Scene::built_ahead(const Template* t) const {
    auto it = ahead_.find(t);
    return it == ahead_.end() ? 0 : it->second.copies.size();
}

// Hands out the newest stocked copy, or null when there is none, and the caller then builds one.
// From here it takes the same last steps as a fresh copy: active state first, then the lifecycle.
Object* Scene::take_built_ahead(const Template& t, Object* parent, CopyBuffers& buf) {
    auto it = ahead_.find(&t);
    if (it == ahead_.end() || it->second.copies.empty()) return nullptr;
    BuiltAhead b = std::move(it->second.copies.back());
    it->second.copies.pop_back();
    // The slots a copy built now would take, in the order it would take them.
    for (Entity* e : b.entities) e->join_scene_slots();
    Object* root = b.root.get();
    root->parent_ = parent;
    (parent ? parent->children_ : roots_).push_back(std::move(b.root));
    // The root was built without a parent, so a world placement worked out then need not hold
    // under the new one.
    root->forget_world_placement();
    SceneLoader::compute_active(root, parent ? parent->active_in_hierarchy() : true);
    objects_copied_ += b.objects.size();
    begin_lifecycle(b.objects, buf.comps);
    return root;
}

// Frees the stocked copies without disable or destroy hooks, as none of them was ever awake.
void Scene::drop_built_ahead() { ahead_.clear(); }

void Scene::built(const std::vector<Object*>& objects) {
    // The component count is read again each round, so components that on_built() adds to the same
    // object are reached too.
    for (Object* o : objects)
        for (size_t i = 0; i < o->components_.size(); ++i) o->components_[i]->on_built();
}


Object* Scene::instantiate(const Template* t, Object* parent) {
    if (!t) {
        Log::error("Cannot copy a missing template");
        return nullptr;
    }
    // The template's name serves as the fallback name. Passing t is what lets the copy use the
    // stock or the prepared form.
    return instantiate_json(*t->data, parent, {t->file, " (template '", t->name, "')"}, &t->name, t);
}

Object* Scene::instantiate(const Object* original, Object* parent) {
    if (!original) {
        Log::error("Cannot copy a missing object");
        return nullptr;
    }
    SaveContext s;
    s.copy_root = const_cast<Object*>(original);
    // The object is written out as scene data and built again from it, so the copy holds what
    // serialization saves. Without a template it uses neither stock nor prepared form.
    json d = SceneLoader::serialize_object(original, s);
    return instantiate_json(d, parent, {"copy of ", original->path()});
}

bool Scene::load_file(const std::string& path, std::string* error) {
    std::string err;
    json doc = read_json_file(path, &err);
    // A null document is how a failed read shows; the scene has not been touched at that point.
    if (doc.is_null()) {
        if (error) *error = err;
        Log::error(err);
        return false;
    }
    return load_json(doc, path, error);
}

namespace {

// A sprite's picture: a file under the data folder (the folder above the scene files), named by a plain
// relative path; scene data cannot point the game at files elsewhere.
std::string picture_path(const json& j, const std::string& scene_file, LoadContext& c) {
    std::string rel;
    Codec<std::string>::read(j, rel, c);
    std::filesystem::path p(rel);
    // Tested by path component, so a file called "a..b.png" passes while "art/../x.png" does not.
    bool plain = !rel.empty() && p.is_relative();
    for (auto& part : p)
        if (part == "..") plain = false;
    if (!plain) c.fail("\"file\" must be a relative path inside the data folder, without '..': '" + rel + "'");
    // Two levels up from the scene file: for "data/scenes/a.json" the root is "data", and
    // "art/x.png" becomes "data/art/x.png".
    std::filesystem::path root = std::filesystem::path(scene_file).parent_path().parent_path();
    std::filesystem::path full = root / p;
    std::error_code ec;
    // The error_code form does not throw, so a path that cannot be examined is reported through
    // c.fail like a missing file.
    if (!std::filesystem::is_regular_file(full, ec)) c.fail("no picture file '" + full.string() + "'");
    return full.string();
}

} // namespace

// Adds the document's assets, templates and objects to what the scene already holds. Everything
// that may fail runs inside the try and is rolled back on an exception; only then are the new
// objects activated and woken.
bool Scene::load_json(const json& doc, const std::string& file_label, std::string* error) {
    make_current();
    MergedScene m;
    // Cheap copies for the rollback: template data, sprites and materials are all held by shared
    // pointers.
    auto saved_templates = templates_;
    auto saved_sprites = sprites_;
    auto saved_materials = materials_;
    // New roots are appended, so everything from this index on belongs to this load.
    size_t roots_before = roots_.size();
    json saved_settings = *settings_;
    std::vector<Object*> created;
    try {
        std::vector<std::string> stack{file_label};
        merge_scene_doc(doc, file_label, m, 0, stack);
        for (auto& [kind, entries] : m.assets.items()) {
            for (auto& [name, a] : entries.items()) {
                LoadContext c(*this, file_label);
                c.push("assets." + kind + "." + name);
                // White unless a colour is given. Only a sprite with a picture file may leave the
                // colour out.
                Color col{1, 1, 1, 1};
                bool picture = kind == "sprites" && a.is_object() && a.contains("file");
                if (!a.is_object() || (!a.contains("color") && !picture)) c.fail("an asset needs a \"color\"");
                if (a.contains("color")) Codec<Color>::read(a["color"], col, c);
                if (kind == "sprites") {
                    std::string file;
                    float slice = 0;
                    if (picture) file = picture_path(a["file"], file_label, c);
                    if (a.contains("slice")) {
                        Codec<float>::read(a["slice"], slice, c);
                        // Written as a negated comparison so that NaN is refused along with
                        // negative numbers.
                        if (!(slice >= 0)) c.fail("\"slice\" must not be negative");
                    }
                    add_sprite(name, col, file, slice);
                }
                else if (kind == "materials")
                    add_material(name, col);
                else
                    c.fail("unknown asset kind (sprites or materials)");
            }
        }
        for (auto& t : m.templates) {
            std::string name = t["name"];
            // A template that was there before the load may be replaced; a name that this load
            // itself introduced may not come a second time.
            if (templates_.count(name) && !saved_templates.count(name))
                throw LoadError(t["file"].get<std::string>() + ": template '" + name + "' is defined twice");
            add_template({name, t["data"], t["file"]});
        }
        saved_settings = *settings_;
        *settings_ = m.settings;
        // Every object exists before any reference is resolved, so a reference may point forward.
        std::vector<std::unique_ptr<LoadContext>> contexts;
        // Each object keeps its own context until all are built, since its unresolved references
        // wait there along with the file name used in messages.
        for (auto& entry : m.objects) {
            contexts.push_back(std::make_unique<LoadContext>(*this, entry["file"].get<std::string>()));
            Object* root = SceneLoader::build_object(*this, entry["data"], nullptr, *contexts.back(), created, 0);
            contexts.back()->set_root(root);
        }
        for (auto& c : contexts) c->run_deferred();
        // Every template must build too, so a broken one fails the load and not a later copy.
        for (auto& t : m.templates) {
            LoadContext c(*this, t["file"].get<std::string>() + " (template '" + t["name"].get<std::string>() + "')");
            std::vector<Object*> scratch;
            // A trial build only: the objects go into scratch and not into created, so they are
            // never woken, and the root is erased again below.
            Object* root = SceneLoader::build_object(*this, t["data"], nullptr, c, scratch, 0);
            c.set_root(root);
            try {
                c.run_deferred();
            } catch (...) {
                std::erase_if(roots_, [root](auto& u) { return u.get() == root; });
                throw;
            }
            std::erase_if(roots_, [root](auto& u) { return u.get() == root; });
        }
        // The systems read the settings once all objects are built but before any is awake. An
        // exception from one still undoes the whole load.
        for (auto* s : system_order_) {
            LoadContext c(*this, file_label);
            c.push("settings");
            s->on_scene_loaded(*settings_, c);
        }
    } catch (const std::exception& e) { // LoadError, or a JSON value of an unexpected kind
        // Cutting the list back removes just the roots of this load. None of them has been awake,
        // so no hooks are owed.
        roots_.resize(roots_before);
        // Both are keyed by template address, and the assignment below replaces the map's entries,
        // so an old key could come to stand for another template.
        prepared_.clear();
    drop_built_ahead();
        templates_ = saved_templates;
        sprites_ = saved_sprites;
        materials_ = saved_materials;
        *settings_ = saved_settings;
        if (error) *error = e.what();
        Log::error(std::string("Scene load failed: ") + e.what());
        return false;
    }
    file_ = file_label;
    // Every template's prepared form now, while the level loads: made on a first copy, it would cost that
    // frame the reading of the whole template.
    LoadContext prep(*this, file_label);
    // A template that cannot be prepared does not fail the load here: prepared_form stores null,
    // and its copies are built from the JSON.
    for (auto& [name, t] : templates_) prepared_form(t, prep);
    for (size_t i = roots_before; i < roots_.size(); ++i) SceneLoader::compute_active(roots_[i].get(), true);
    // Outside the try on purpose of order: once hooks have run, the load is no longer rolled back,
    // so all that can refuse the document comes earlier.
    begin_lifecycle(created);
    return true;
}

} // namespace eng
