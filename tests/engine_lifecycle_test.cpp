// The engine's lifecycle rules: creation before first frame, first frame before per-frame calls,
// enable/disable, inactive objects, deferred destruction, delayed calls and routines on scaled time.
#include "engine/log.h"
#include "engine/scene.h"
#include "engine/scene_host.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

std::vector<std::string> g_events;

class Probe : public eng::Component {
public:
    std::string label = "p";
    int updates = 0;
    eng::Ref<eng::Object> other;
    void awake() override { g_events.push_back(label + ".awake"); }
    void start() override { g_events.push_back(label + ".start"); }
    void update() override {
        ++updates;
        g_events.push_back(label + ".update");
    }
    void on_enable() override { g_events.push_back(label + ".enable"); }
    void on_disable() override { g_events.push_back(label + ".disable"); }
    void on_destroy() override { g_events.push_back(label + ".destroy"); }
    void Ping() { g_events.push_back(label + ".ping@" + std::to_string(eng::time().frame_count)); }
    void Spawn() { object()->add_component<Probe>()->label = label + "+"; }
};

ENG_REGISTER_COMPONENT(Probe, t.field("label", &Probe::label); t.field("other", &Probe::other);
                       t.op("Ping", &Probe::Ping););

// A probe that runs a piece of the test inside its own first-frame step or per-frame call.
class Hook : public Probe {
public:
    std::function<void()> on_start, on_update;
    void start() override {
        Probe::start();
        if (on_start) on_start();
    }
    void update() override {
        Probe::update();
        if (auto fn = std::exchange(on_update, nullptr)) fn();
    }
};

ENG_REGISTER_COMPONENT(Hook, );

class LifecycleTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_events.clear();
        eng::Log::clear();
        scene.make_current();
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) scene.frame(1.0f / 60);
    }
    eng::Scene scene;
};

TEST_F(LifecycleTest, LoadedSceneCreatesAllBeforeAnyFirstFrame) {
    ASSERT_TRUE(scene.load_json(nlohmann::json::parse(R"({"objects": [
        {"name": "A", "components": [{"type": "Probe", "fields": {"label": "a"}}]},
        {"name": "B", "components": [{"type": "Probe", "fields": {"label": "b"}}],
         "children": [{"name": "Off", "active": false, "components": [{"type": "Probe", "fields": {"label": "off"}}]}]}
    ]})"), "test", nullptr));
    // Every creation step, then every enabling, before any first frame; the inactive one is created but not enabled.
    EXPECT_EQ(g_events, (std::vector<std::string>{"a.awake", "b.awake", "off.awake", "a.enable", "b.enable"}));
    g_events.clear();
    frames(1);
    EXPECT_EQ(g_events, (std::vector<std::string>{"a.start", "b.start", "a.update", "b.update"}));
    g_events.clear();
    scene.find("B/Off")->set_active(true);
    frames(1);
    EXPECT_EQ(g_events, (std::vector<std::string>{"off.enable", "off.start", "a.update", "b.update", "off.update"}));
}

TEST_F(LifecycleTest, RuntimeComponentStartsBeforeItsFirstUpdate) {
    auto* o = scene.create_object("O");
    auto* p = o->add_component<Probe>();
    EXPECT_EQ(g_events, (std::vector<std::string>{"p.awake", "p.enable"}));
    frames(1);
    EXPECT_EQ(p->updates, 1);
    EXPECT_EQ(g_events.at(2), "p.start");
}

TEST_F(LifecycleTest, DisabledAndInactiveGetNoPerFrameCalls) {
    auto* o = scene.create_object("O");
    auto* p = o->add_component<Probe>();
    frames(1);
    p->set_enabled(false);
    frames(2);
    EXPECT_EQ(p->updates, 1);
    p->set_enabled(true);
    o->set_active(false);
    frames(2);
    EXPECT_EQ(p->updates, 1);
    o->set_active(true);
    frames(1);
    EXPECT_EQ(p->updates, 2);
    // Enable/disable toggles are reported once each, never doubled.
    EXPECT_EQ(std::count(g_events.begin(), g_events.end(), "p.disable"), 2);
    EXPECT_EQ(std::count(g_events.begin(), g_events.end(), "p.enable"), 3);
}

TEST_F(LifecycleTest, DestructionWaitsForTheEndOfTheFrameAndTakesChildren) {
    auto* parent = scene.create_object("Parent");
    auto* child = scene.create_object("Child", parent);
    parent->add_component<Probe>()->label = "parent";
    child->add_component<Probe>()->label = "child";
    eng::Ref<eng::Object> ref_child(child);
    frames(1);
    g_events.clear();
    scene.destroy(parent);
    EXPECT_TRUE(ref_child); // still there for the rest of the frame
    frames(1);
    EXPECT_FALSE(ref_child);
    EXPECT_EQ(scene.object_count(), 0u);
    EXPECT_NE(std::find(g_events.begin(), g_events.end(), "child.destroy"), g_events.end());
    EXPECT_NE(std::find(g_events.begin(), g_events.end(), "parent.destroy"), g_events.end());
}

TEST_F(LifecycleTest, DelayedCallsRunOnScaledTimeAndReachDisabledComponents) {
    auto* p = scene.create_object("O")->add_component<Probe>();
    frames(1);
    p->set_enabled(false);
    g_events.clear();
    p->invoke("Ping", 0); // at the next processing of delayed calls: this frame
    p->invoke("Ping", 0.5f);
    frames(1);
    ASSERT_EQ(g_events.size(), 1u);
    EXPECT_EQ(g_events[0], "p.ping@2");
    scene.time().time_scale = 0.001f; // a pause holds delayed calls back
    frames(120);
    EXPECT_EQ(g_events.size(), 1u);
    scene.time().time_scale = 1;
    frames(28);
    EXPECT_EQ(g_events.size(), 1u);
    frames(2);
    EXPECT_EQ(g_events.size(), 2u);
}

TEST_F(LifecycleTest, RepeatingCallsAndCancel) {
    auto* p = scene.create_object("O")->add_component<Probe>();
    p->invoke_repeating("Ping", 0.1f, 0.1f);
    frames(60); // one second: ten calls
    auto pings = [] { return std::count_if(g_events.begin(), g_events.end(), [](auto& e) { return e.find("ping") != std::string::npos; }); };
    EXPECT_NEAR(static_cast<double>(pings()), 10.0, 1.0);
    p->cancel_invoke();
    auto before = pings();
    frames(30);
    EXPECT_EQ(pings(), before);
    // An interval of 0 means once.
    p->invoke_repeating("Ping", 0, 0);
    frames(10);
    EXPECT_EQ(pings(), before + 1);
}

// Each repeat is due one interval after the last one's due time, not after the frame it ran in: frames
// of 1/30 s and an interval of 0.05 s give 60 calls in 3 s; counting from the frames would give 45.
TEST_F(LifecycleTest, RepeatingCallKeepsItsScheduleFromItsDueTime) {
    auto* p = scene.create_object("O")->add_component<Probe>();
    p->invoke_repeating("Ping", 0.05f, 0.05f);
    for (int i = 0; i < 90; ++i) scene.frame(1.0f / 30);
    auto pings = std::count_if(g_events.begin(), g_events.end(), [](auto& e) { return e.find("ping") != std::string::npos; });
    EXPECT_NEAR(static_cast<double>(pings), 60.0, 1.0);
}

TEST_F(LifecycleTest, UnknownDelayedOperationIsAnError) {
    auto* p = scene.create_object("O")->add_component<Probe>();
    p->invoke("Nope", 0);
    EXPECT_EQ(eng::Log::count("Delayed call of unknown operation 'Nope' on Probe"), 1u);
}

eng::Routine counting_routine(std::vector<int>& marks) {
    marks.push_back(eng::time().frame_count);
    co_await eng::wait_frame();
    marks.push_back(eng::time().frame_count);
    co_await eng::wait_seconds(1.0f);
    marks.push_back(eng::time().frame_count);
}

TEST_F(LifecycleTest, RoutinesWaitFramesAndScaledSecondsAndEndWithTheirObject) {
    auto* o = scene.create_object("O");
    auto* p = o->add_component<Probe>();
    std::vector<int> marks;
    frames(1);
    p->start_routine(counting_routine(marks));
    EXPECT_EQ(marks, (std::vector<int>{1}));
    frames(1);
    EXPECT_EQ(marks, (std::vector<int>{1, 2}));
    scene.time().time_scale = 0.5f;
    frames(119);
    EXPECT_EQ(marks.size(), 2u);
    frames(2);
    EXPECT_EQ(marks.size(), 3u);

    std::vector<int> marks2;
    p->start_routine(counting_routine(marks2));
    scene.destroy(o);
    frames(5);
    // The object lives to the end of the frame in which its destruction was asked, and its routine with it.
    EXPECT_EQ(marks2.size(), 2u);
    EXPECT_EQ(scene.routine_count(), 0u);
}

// A pass calls, in creation order, the components that can take the call when their turn comes: one that
// comes back ahead of the pass is called in it, one that comes back behind it waits for the next frame.
TEST_F(LifecycleTest, PerFrameCallsFollowCreationOrderAsComponentsComeAndGo) {
    auto* a = scene.create_object("A")->add_component<Hook>();
    auto* b = scene.create_object("B")->add_component<Hook>();
    auto* c = scene.create_object("C")->add_component<Hook>();
    a->label = "a";
    b->label = "b";
    c->label = "c";
    frames(1);
    c->object()->set_active(false);
    a->object()->set_active(false);
    g_events.clear();
    b->on_update = [&] {
        c->object()->set_active(true); // ahead of the pass
        a->object()->set_active(true); // behind it
        b->object()->set_active(false);
        b->object()->set_active(true); // itself: not called twice
    };
    frames(1);
    EXPECT_EQ(g_events, (std::vector<std::string>{"b.update", "c.enable", "a.enable", "b.disable", "b.enable", "c.update"}));
    g_events.clear();
    frames(1);
    EXPECT_EQ(g_events, (std::vector<std::string>{"a.update", "b.update", "c.update"}));
}

// First-frame steps come in creation order, whatever order the objects were switched on in; one made
// startable by a first-frame step behind the pass starts at the next frame, one ahead of it in this one.
TEST_F(LifecycleTest, FirstFrameStepsComeInCreationOrder) {
    eng::Object* w = scene.create_object("W");
    w->set_active(false);
    auto* wp = w->add_component<Hook>();
    wp->label = "w";
    eng::Object* x = scene.create_object("X");
    x->set_active(false);
    auto* xp = x->add_component<Hook>();
    xp->label = "x";
    eng::Object* y = scene.create_object("Y");
    y->set_active(false);
    auto* yp = y->add_component<Hook>();
    yp->label = "y";
    eng::Object* z = scene.create_object("Z");
    z->set_active(false);
    auto* zp = z->add_component<Hook>();
    zp->label = "z";
    frames(3);
    EXPECT_EQ(xp->updates + yp->updates, 0) << "inactive: never started";
    g_events.clear();
    y->set_active(true);
    x->set_active(true);
    xp->on_start = [&] {
        w->set_active(true); // behind the pass
        z->set_active(true); // ahead of it
    };
    frames(1);
    EXPECT_EQ(g_events, (std::vector<std::string>{"y.enable", "x.enable", "x.start", "w.enable", "z.enable", "y.start",
                                                  "z.start", "x.update", "y.update", "z.update"}));
    g_events.clear();
    frames(1);
    EXPECT_EQ(g_events, (std::vector<std::string>{"w.start", "w.update", "x.update", "y.update", "z.update"}));
}

eng::Routine tagging_routine() {
    co_await eng::wait_frame();
    g_events.push_back("routine");
}

// Within one frame, delayed calls run before routines; among the calls due, the earlier due time goes
// first, and calls due at the same time go in the order they were asked for.
TEST_F(LifecycleTest, DelayedCallsRunByDueTimeThenAskingOrderThenRoutines) {
    std::vector<Probe*> p;
    for (const char* label : {"a", "b", "c"}) {
        p.push_back(scene.create_object(label)->add_component<Probe>());
        p.back()->label = label;
    }
    frames(1);
    p[0]->invoke("Ping", 0.03f);
    p[1]->invoke("Ping", 0.01f);
    p[2]->invoke("Ping", 0.03f); // the same due time as a's, asked for after it
    p[0]->start_routine(tagging_routine());
    g_events.clear();
    scene.frame(0.05f); // one frame long enough for all three calls and the routine's next step
    std::erase_if(g_events, [](const std::string& e) { return e.ends_with(".update"); });
    EXPECT_EQ(g_events, (std::vector<std::string>{"b.ping@2", "a.ping@2", "c.ping@2", "routine"}));
}

class StepCounter : public eng::Component {
public:
    int steps = 0;
    void fixed_update() override { ++steps; }
};

ENG_REGISTER_COMPONENT(StepCounter, );

// A frame longer than the most physics steps a frame may take runs that many and drops the rest: the
// time left over is not carried, so the frames after a hitch step at their own pace, not in bursts.
TEST_F(LifecycleTest, AHitchRunsTheMostStepsAFrameMayTakeAndDropsTheRest) {
    auto* s = scene.create_object("S")->add_component<StepCounter>();
    scene.frame(0.001f); // started
    const int most = scene.time().max_steps_per_frame;
    const float step = scene.time().fixed_delta_time;
    struct Case {
        float seconds;
        int want;
    };
    // Each case starts from an empty accumulator: a hitch's frame, then a plain frame after it.
    for (Case k : {Case{step * (most - 1) + step / 2, most - 1}, Case{step * (most + 1), most}, Case{0.5f, most}}) {
        scene.time().fixed_accumulator = 0;
        s->steps = 0;
        scene.frame(k.seconds);
        EXPECT_EQ(s->steps, k.want) << k.seconds << " s";
        s->steps = 0;
        scene.frame(step * 0.75f); // three quarters of a step: none is owed unless time was carried
        EXPECT_EQ(s->steps, k.want < most ? 1 : 0) << "the frame after " << k.seconds << " s";
    }
}

TEST_F(LifecycleTest, FloatTimeAccumulatesFrameByFrame) {
    // 1/60 s frames summed as 32-bit floats reach 1.0 on the 61st frame, not the 60th.
    float sum = 0;
    int n = 0;
    while (sum < 1.0f) {
        sum += 1.0f / 60;
        ++n;
    }
    EXPECT_EQ(n, 61);
    frames(60);
    EXPECT_LT(scene.time().time, 1.0f);
}

// The scene host swaps only when a frame asked: the old scene's objects hear their end before the new
// file loads, the new scene is current with the old one's clock (its owed physics time dropped), and
// a file that does not load is logged and leaves an empty scene.
TEST(SceneHostTest, SwapsToTheRequestedSceneOnceTheOldOneHasGone) {
    namespace fs = std::filesystem;
    g_events.clear();
    eng::Log::clear();
    fs::path dir = fs::temp_directory_path() / ("swerve-scene-host-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    auto write = [&](const char* name, const char* label) {
        std::ofstream(dir / name) << R"({"objects": [{"name": ")" << label
                                  << R"(", "components": [{"type": "Probe", "fields": {"label": ")" << label << R"("}}]}]})";
    };
    write("a.json", "old");
    write("b.json", "new");
    eng::SceneHost host;
    std::vector<std::string> asked;
    host.path_of = [&](const std::string& requested) {
        asked.push_back(requested);
        return (dir / requested).string();
    };
    host.prepare = [](eng::Scene& s) {
        g_events.push_back(s.roots().empty() && eng::Scene::current() == &s ? "prepare" : "prepare too late");
    };
    host.scene().make_current();
    std::string error;
    ASSERT_TRUE(host.scene().load_file((dir / "a.json").string(), &error)) << error;
    for (int i = 0; i < 5; ++i) host.scene().frame(1.0f / 60);

    eng::Scene* first = &host.scene();
    EXPECT_FALSE(host.swap_if_requested());
    EXPECT_EQ(&host.scene(), first);
    EXPECT_TRUE(asked.empty());

    eng::Time clock = host.scene().time();
    ASSERT_GT(clock.fixed_accumulator, 0) << "five frames of 1/60 s owe part of a 0.02 s step";
    host.scene().request_scene("b.json");
    g_events.clear();
    EXPECT_TRUE(host.swap_if_requested());
    EXPECT_EQ(g_events, (std::vector<std::string>{"old.disable", "old.destroy", "prepare", "new.awake", "new.enable"}));
    EXPECT_EQ(asked, (std::vector<std::string>{"b.json"}));
    EXPECT_EQ(eng::Scene::current(), &host.scene());
    EXPECT_NE(host.scene().find("new"), nullptr);
    EXPECT_EQ(host.scene().find("old"), nullptr);
    EXPECT_EQ(host.scene().time().frame_count, clock.frame_count);
    EXPECT_EQ(host.scene().time().time, clock.time);
    EXPECT_EQ(host.scene().time().fixed_accumulator, 0);
    EXPECT_FALSE(host.swap_if_requested()) << "the new scene asked for nothing";

    host.scene().request_scene("missing.json");
    EXPECT_TRUE(host.swap_if_requested());
    EXPECT_TRUE(host.scene().roots().empty());
    auto lines = eng::Log::lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().level, eng::LogLevel::Error);
    EXPECT_EQ(lines.back().text.rfind("LoadScene: ", 0), 0u) << lines.back().text;
    EXPECT_NE(lines.back().text.find("missing.json"), std::string::npos) << lines.back().text;
    host.close();
    fs::remove_all(dir);
}

} // namespace
