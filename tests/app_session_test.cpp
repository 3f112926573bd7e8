// The session's one order, on the real level: each hook walks the observers in slot order whatever
// order they were added in, a Skip ends a pass without a frame, a Stop or a false count ends the loop,
// the observers finish before the game quits and hear after_quit once it has, and a signal gives
// 128 + its number.
#include "app/game.h"
#include "app/session.h"
#include "engine/log.h"
#include "engine/scene.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using swerve::FrameObserver;
using swerve::Session;

// Writes each hook it hears as "<name>.<hook>" (with the session's frame count) to a shared log.
class Probe final : public FrameObserver {
public:
    Probe(std::string name, std::vector<std::string>& log) : name_(std::move(name)), log_(log) {}
    std::function<Ready(long frame)> on_ready;
    std::function<bool(long frame)> on_counted;

    Ready ready(Session& s) override {
        note("ready", s);
        return on_ready ? on_ready(s.frame()) : Ready::Frame;
    }
    void before_frame(Session& s, float&) override { note("before", s); }
    void after_frame(Session& s, float) override { note("after", s); }
    void first_frame(Session& s) override { note("first", s); }
    bool counted(Session& s) override {
        note("counted", s);
        return on_counted ? on_counted(s.frame()) : true;
    }
    void finish(Session& s) override { note("finish", s); }
    void after_quit(Session& s) override { note("quit", s); }

private:
    void note(const char* hook, Session& s) { log_.push_back(name_ + "." + hook + std::to_string(s.frame())); }
    std::string name_;
    std::vector<std::string>& log_;
};

class SessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        eng::Log::set_console(false);
        dir_ = fs::temp_directory_path() / ("swerve-session-" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        start_game();
    }
    // A fresh game: a session's finish quits the one it played.
    void start_game() {
        game_.reset();
        swerve::Options o;
        o.headless = true;
        o.scene_file = std::string(SWERVE_DATA_DIR) + "/scenes/gameplay.json";
        o.settings_file = std::string(SWERVE_DATA_DIR) + "/settings.json";
        o.data_dir = dir_.string();
        game_ = std::make_unique<swerve::Game>(o);
        std::string error;
        ASSERT_TRUE(game_->start(&error)) << error;
    }
    void TearDown() override {
        game_.reset();
        fs::remove_all(dir_);
    }
    Probe* add(Session& s, Session::Slot slot, const std::string& name) {
        auto p = std::make_unique<Probe>(name, log_);
        Probe* raw = p.get();
        s.observe(slot, std::move(p));
        return raw;
    }
    long scene_frames() const { return static_cast<long>(game_->scene().time().frame_count); }

    fs::path dir_;
    std::unique_ptr<swerve::Game> game_;
    std::vector<std::string> log_;
};

TEST_F(SessionTest, EveryHookWalksTheObserversInTheirSlotsOrder) {
    Session run(2, nullptr);
    // Added out of order: the slots give the order.
    add(run, Session::Dump, "dump");
    add(run, Session::Script, "script");
    add(run, Session::Autopilot, "bot");
    run.begin(*game_, nullptr);
    long before = scene_frames();
    while (run.step()) {
    }
    EXPECT_EQ(run.finish(), 0);
    EXPECT_EQ(scene_frames() - before, 2) << "the limit is two frames";
    const std::vector<std::string> want = {
        "script.ready0",   "bot.ready0",    "dump.ready0",                                       //
        "script.before0",  "bot.before0",   "dump.before0",                                      //
        "script.after0",   "bot.after0",    "dump.after0",                                       //
        "script.first1",   "bot.first1",    "dump.first1",                                       //
        "script.counted1", "bot.counted1",  "dump.counted1",                                     //
        "script.ready1",   "bot.ready1",    "dump.ready1",                                       //
        "script.before1",  "bot.before1",   "dump.before1",                                      //
        "script.after1",   "bot.after1",    "dump.after1",                                       //
        "script.counted2", "bot.counted2",  "dump.counted2",                                     //
        "script.finish2",  "bot.finish2",   "dump.finish2",                                      //
        "script.quit2",    "bot.quit2",     "dump.quit2"};
    EXPECT_EQ(log_, want);
}

TEST_F(SessionTest, ReadyAndCountedEndAPassOrTheLoop) {
    using R = FrameObserver::Ready;
    const struct {
        const char* what;
        R first_ready;        // the script's answer on the first pass (later passes: Frame)
        long stop_counted_at; // the bot's count returns false at this frame (0: never)
        long frames;          // frames played
        int passes;           // passes that returned true before the loop ended
    } cases[] = {
        {"a skip plays no frame, and the next pass does", R::Skip, 0, 3, 4},
        {"a stop ends the loop before any frame", R::Stop, 0, 0, 0},
        {"a false count ends the loop after its frame", R::Frame, 2, 2, 1},
        {"a false count at the limit", R::Frame, 3, 3, 2},
        {"the limit ends it", R::Frame, 0, 3, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        start_game();
        log_.clear();
        Session run(3, nullptr);
        Probe* script = add(run, Session::Script, "script");
        Probe* bot = add(run, Session::Autopilot, "bot");
        bool asked = false;
        script->on_ready = [&](long) {
            R r = asked ? R::Frame : c.first_ready;
            asked = true;
            return r;
        };
        bot->on_counted = [&](long frame) { return frame != c.stop_counted_at; };
        run.begin(*game_, nullptr);
        long before = scene_frames();
        int passes = 0;
        while (run.step()) ++passes;
        EXPECT_EQ(passes, c.passes);
        EXPECT_EQ(run.frame(), c.frames);
        EXPECT_EQ(scene_frames() - before, c.frames) << "the game's own frames";
        // A stop on the script's ready is heard by nobody after it in the pass.
        if (c.first_ready == R::Stop) {
            EXPECT_EQ(log_, (std::vector<std::string>{"script.ready0"}));
        }
        EXPECT_EQ(run.finish(), 0);
    }
}

TEST_F(SessionTest, ASignalEndsTheLoopAndGivesItsNumberPast128) {
    std::atomic<int> signal{0};
    Session run(-1, &signal);
    Probe* bot = add(run, Session::Autopilot, "bot");
    bot->on_counted = [&](long frame) {
        if (frame == 5) signal.store(SIGTERM);
        return true;
    };
    run.begin(*game_, nullptr);
    while (run.step()) {
    }
    EXPECT_EQ(run.frame(), 5);
    EXPECT_EQ(run.finish(), 128 + SIGTERM);
    EXPECT_EQ(log_.back(), "bot.quit5") << "the observers still finish";
}

TEST_F(SessionTest, AFailureGivesOneAndTheFailingObserversLine) {
    Session run(1, nullptr);
    run.observe(Session::Dump, swerve::dump_observer((dir_ / "missing" / "dump.json").string()));
    run.begin(*game_, nullptr);
    while (run.step()) {
    }
    EXPECT_EQ(run.finish(), 1);
    auto lines = eng::Log::lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().level, eng::LogLevel::Error);
    EXPECT_NE(lines.back().text.find("dump.json"), std::string::npos) << lines.back().text;
}

} // namespace
