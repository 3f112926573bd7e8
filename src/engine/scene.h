// The scene: objects and templates, the lifecycle of components, delayed calls and routines, the
// main-thread queue, end-of-frame destruction, and the one place where the frame order lives.
#pragma once

#include "engine/assets.h"
#include "engine/codec.h"
#include "engine/main_queue.h"
#include "engine/object.h"
#include "engine/routine.h"
#include "engine/time.h"

#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

namespace eng {

// A stored scene object that can be copied into the scene.
struct Template {
    Template() = default;
    Template(std::string name, json data, std::string file); // scene.cpp
    std::string name;
    std::shared_ptr<const json> data; // the object's scene data as read; never changed after
    std::string file;
};
struct PreparedTemplate;

// Engine services that take part in the frame (physics, input, UI). One of each type per scene.
class SceneSystem {
public:
    virtual ~SceneSystem() = default;
    virtual void physics_step(float /*dt*/) {} // world step and contact delivery, after the per-step calls
    virtual void input() {}                    // this frame's platform input
    virtual void on_object_destroyed(Object*) {}
    virtual void on_scene_loaded(const json& /*settings*/, LoadContext&) {}
    virtual json dump() const; // null unless the system has state to show
    virtual const char* dump_key() const { return nullptr; }
};

class Scene {
public:
    Scene();
    ~Scene();
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    // The scene the game code talks to (the one frame loop running now).
    static Scene* current();
    void make_current();

    // Loading. A broken file fails with a message naming file, object path, component and field;
    // nothing of it stays in the scene.
    bool load_file(const std::string& path, std::string* error);
    bool load_json(const json& doc, const std::string& file_label, std::string* error);
    const std::string& file() const { return file_; }
    // Asks the frame loop to put the scene in this file in place of this one after the current frame.
    void request_scene(std::string path) { requested_scene_ = std::move(path); }
    const std::string& requested_scene() const { return requested_scene_; }

    // Limits that keep hostile scene data from hanging a frame: objects one frame may copy into being
    // (default 20,000; the level has about 330 in all), and a stop request (a signal, the window
    // closing) that ends the frame's remaining calls and refuses further copies. Copies past either are
    // refused with a log line and give null, as a failed copy does.
    static constexpr size_t kMaxCopiedPerFrame = 20000;
    static void request_stop(); // safe in a signal handler
    static bool stop_requested();
    static void clear_stop(); // for tests and a new session

    // Objects.
    Object* create_object(const std::string& name, Object* parent = nullptr);
    Object* instantiate(const Template* t, Object* parent = nullptr);
    Object* instantiate(const Object* original, Object* parent = nullptr);
    void destroy(Object* o);
    void destroy(Component* c);
    Object* find(const std::string& path) const;
    const std::vector<std::unique_ptr<Object>>& roots() const { return roots_; }
    const Template* find_template(const std::string& name) const;
    // Whether copies of `t` are being built from its prepared form, not its data.
    bool copies_prepared(const Template* t) const;
    void add_template(Template t);
    size_t object_count() const;
    // Objects built by copies of templates and live objects so far, ahead of need or when copied.
    uint64_t objects_built() const { return objects_built_; }
    // Objects copied into the scene so far, built then or taken from copies built ahead (spawns, for the
    // frame benchmark).
    uint64_t objects_copied() const { return objects_copied_; }

    // Copies built ahead of need, so that the frame that copies a template builds nothing. This builds
    // copies of `t`, at most `most` of them now, until `count` wait, and gives how many wait. The next
    // instantiate(t) takes the copy built last: it joins the scene then, and its creation steps and all
    // that follows run as they would for a copy built in that frame. References from it to objects outside
    // it were resolved when it was built. A template whose copy fails to build is not built ahead again
    // (its copies are then built as they are asked for, and say why they fail). Copies waiting are dropped
    // when a template or an asset changes, as the prepared forms are.
    size_t build_ahead(const Template* t, size_t count, size_t most = SIZE_MAX);
    size_t built_ahead(const Template* t) const;

    // Assets.
    Sprite sprite(const std::string& name) const;
    Material material(const std::string& name) const;
    void add_sprite(const std::string& name, Color tint, std::string file = {}, float slice = 0);
    void add_material(const std::string& name, Color color);

    // Time and the frame.
    Time& time() { return time_; }
    const Time& time() const { return time_; }
    void frame(float unscaled_dt);
    void run_physics_step();
    bool auto_simulation = true;
    // Wall-clock seconds the last frame spent in physics steps (the debug read-out shows it), measured
    // while time_physics is on.
    bool time_physics = true;
    double physics_seconds() const { return physics_seconds_; }
    MainThreadQueue& main_queue() { return main_queue_; }

    // Application lifecycle notifications, sent to every component.
    void application_pause(bool paused);
    void application_focus(bool focused);
    void application_quit();

    // Delayed calls and routines (the component API forwards here).
    void schedule_invoke(Component* c, std::string_view op, float delay, float interval, bool repeat);
    void cancel_invokes(Component* c, std::string_view op = {});
    bool has_invoke(const Component* c, std::string_view op) const;
    void start_routine(Component* owner, Routine r);
    size_t invoke_count() const { return invokes_.size(); }
    size_t routine_count() const { return routines_.size(); }

    // Systems.
    template <class T>
    T* system() const {
        auto it = systems_.find(typeid(T));
        return it == systems_.end() ? nullptr : static_cast<T*>(it->second.get());
    }
    template <class T>
    T& ensure_system() {
        if (auto* s = system<T>()) return *s;
        auto p = std::make_unique<T>(*this);
        T* raw = p.get();
        systems_[typeid(T)] = std::move(p);
        system_order_.push_back(raw);
        return *raw;
    }
    const std::vector<SceneSystem*>& systems() const { return system_order_; }
    const json& settings() const { return *settings_; }

    // Engine-internal: lifecycle bookkeeping used by Object and Component.
    void component_created(Component* c);
    void object_activation_changed(Object* o, bool now_active);
    void component_enabled_changed(Component* c);

private:
    friend class Object;
    friend struct SceneLoader;
    struct Invoke {
        Ref<Component> target;
        const OpInfo* op;
        double due;
        float interval;
        bool repeat;
        uint64_t seq;
    };
    struct RoutineEntry {
        Ref<Component> owner;
        Routine::Handle handle;
        int resume_frame;
        double resume_time;
    };

    // `label`: the parts of the name errors give the copy ("FILE (template 'NAME')").
    // A copy of a template (`t`) is built from its prepared form where it has one.
    Object* instantiate_json(const json& data, Object* parent, std::initializer_list<std::string_view> label,
                             const std::string* fallback_name = nullptr, const Template* t = nullptr);
    // The template's data read once, for its copies: made when a load succeeds, or by the first copy after a
    // template or an asset changed (`c` is used then). Null for a template that can only be copied from its
    // data (one that fails to build, whose copies then report why).
    const PreparedTemplate* prepared_form(const Template& t, LoadContext& c);
    void begin_lifecycle(const std::vector<Object*>& created);
    void begin_lifecycle(const std::vector<Object*>& created, std::vector<Component*>& comps);
    void run_starts();
    void run_updates();
    void run_invokes();
    void run_routines();
    void resume_routine(RoutineEntry& e, bool& finished);
    void flush_destroyed();
    void destroy_now(Object* o);
    void notify_enable(Component* c, bool enable);
    static bool start_later(const Component* a, const Component* b);
    static bool by_order(const Component* a, const Component* b);
    void add_component_in_order(Component* c);
    void queue_start(Component* c);
    void refresh_lists(Component* c);
    void unlist(Component* c);
    template <class Fn>
    static void for_each_listed(std::vector<Component*>& list, Fn&& fn);
    void for_each_component(const std::function<void(Component*)>& fn);

    std::vector<std::unique_ptr<Object>> roots_;
    std::map<std::string, Template> templates_;
    std::map<std::string, Sprite> sprites_;
    std::map<std::string, Material> materials_;
    std::vector<Component*> components_;     // creation order; the order of per-frame calls
    // The started, active and enabled components whose type has a per-frame (per-step) call of its own,
    // in creation order: the frame visits only these. Most components have neither call, so one list of
    // every live component would be walked mostly for nothing.
    std::vector<Component*> updating_;
    std::vector<Component*> stepping_;
    // Components waiting for their first-frame step that are active and enabled, a heap on start order;
    // inactive ones join when they become active, so a pass never looks at pooled objects.
    std::vector<Component*> start_queue_;
    std::vector<Component*> start_later_; // became startable behind the pass under way: the next pass
    uint64_t component_seq_ = 0;
    uint64_t start_seq_ = 0;
    uint64_t start_cursor_ = 0;
    bool starting_ = false;
    std::vector<Invoke> invokes_;
    std::vector<RoutineEntry> routines_;
    std::vector<Ref<Object>> destroy_queue_;
    std::vector<Ref<Component>> destroy_components_;
    std::vector<Object*> doomed_;
    struct CopyBuffers {
        explicit CopyBuffers(Scene& s) : context(s, {}) {}
        LoadContext context;
        std::string label;
        std::vector<Object*> created;
        std::vector<Component*> comps;
    };
    std::vector<std::unique_ptr<CopyBuffers>> copy_buffers_;
    CopyBuffers& copy_buffers_at_depth();
    struct BuiltAhead {
        std::unique_ptr<Object> root;  // in no list, parent none, not live
        std::vector<Object*> objects;  // the tree in building order: the order its creation steps run in
        std::vector<Entity*> entities; // objects and components in the order they were made
    };
    struct AheadStock {
        std::vector<BuiltAhead> copies;
        bool refused = false; // a copy failed to build: none are built ahead
    };
    // Takes a copy built ahead of `t` into the scene under `parent` and begins its lifecycle; null when
    // none waits.
    Object* take_built_ahead(const Template& t, Object* parent, CopyBuffers& buf);
    void drop_built_ahead();
    void built(const std::vector<Object*>& objects); // each component's on_built, in building order
    // Forgotten whenever a template or an asset it may name changes.
    std::map<const Template*, std::unique_ptr<PreparedTemplate>> prepared_;
    size_t copy_depth_ = 0;
    std::map<std::type_index, std::unique_ptr<SceneSystem>> systems_;
    std::vector<SceneSystem*> system_order_;
    std::map<const Template*, AheadStock> ahead_;
    Time time_;
    MainThreadQueue main_queue_;
    std::unique_ptr<json> settings_; // an empty object until a scene file gives some
    std::string file_;
    std::string requested_scene_;
    uint64_t invoke_seq_ = 0;
    uint64_t objects_built_ = 0;
    uint64_t objects_copied_ = 0;
    double physics_seconds_ = 0;
    bool in_invoke_pass_ = false;
    size_t copied_this_frame_ = 0;
    bool copy_limit_logged_ = false;
};

// A path segment "$N" names the child at index N (copies of live objects use them); true when it is one.
bool child_index_segment(std::string_view seg, size_t& index);

// The current scene's clock and scene, for game code.
Scene& scene();
Time& time();

} // namespace eng
