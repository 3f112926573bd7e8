/*
 * Drives a run one frame at a time and lets a set of optional observers steer it. Each step asks
 * them whether a frame may run, lets them change its length, runs the game, then lets them look at
 * the result and end the run. Observers share the Session, through which they reach the game, the
 * frame count and the exit code. The order is observe, begin, step until it returns false, then
 * finish once.
 */
#include "app/session.h"

#include "app/autopilot.h"
#include "app/daily.h"
#ifndef SWERVE_HEADLESS_ONLY
#include "app/front_end.h"
#endif
#include "app/game.h"
#include "app/kept_replays.h"
#include "app/replay.h"
#include "app/script.h"
#include "engine/log.h"
#include "engine/prefs.h"

#include <string>
#include <utility>

namespace swerve {

Session::Session(long limit, const std::atomic<int>* signal) : limit_(limit), signal_(signal) {}

Session::~Session() = default;

// Observers are called by slot, whatever order they were added in; a second one for a slot
// replaces the first, and empty slots stay null.
void Session::observe(Slot slot, std::unique_ptr<FrameObserver> observer) { observers_[slot] = std::move(observer); }

void Session::begin(Game& game, FrontEnd* window) {
    game_ = &game;
    window_ = window;
}

bool Session::step() {
    Game& game = *game_;
    // frame_ counts finished frames: with a limit of 3 they run as 0, 1 and 2, a limit of 0 runs
    // none, and a negative one means no limit.
    if ((signal_ && signal_->load() != 0) || game.quit_requested() || (limit_ >= 0 && frame_ >= limit_)) return false;
    // The first Stop or Skip settles it, and later slots are not asked. Skip comes back as true
    // without a frame, so the caller simply calls again.
    for (auto& o : observers_) {
        if (!o) continue;
        FrameObserver::Ready r = o->ready(*this);
        if (r == FrameObserver::Ready::Stop) return false;
        if (r == FrameObserver::Ready::Skip) return true;
    }
    float dt = game.frame_seconds();
#ifndef SWERVE_HEADLESS_ONLY
    if (window_) dt = window_->begin_frame();
#endif
    for (auto& o : observers_)
        if (o) o->before_frame(*this, dt);
    game.frame(dt);
    // Here frame() is still the index of the frame just run; from first_frame() and counted() on
    // it is the number of frames finished.
    for (auto& o : observers_)
        if (o) o->after_frame(*this, dt);
#ifndef SWERVE_HEADLESS_ONLY
    if (window_) window_->end_frame();
#endif
    ++frame_;
    if (frame_ == 1) {
        daily_after_first_frame(game);
        for (auto& o : observers_)
            if (o) o->first_frame(*this);
    }
    for (auto& o : observers_)
        if (o && !o->counted(*this)) return false;
    // Script is the slot here, not the class. At 1/60 s a frame, 36000 frames make ten minutes.
    if (!observers_[Script] && limit_ < 0 && frame_ % 36000 == 0)
        eng::Log::info("still running (" + std::to_string(frame_) + " frames)");
    return true;
}

int Session::finish() {
    // The game has not quit yet in finish(), which the screenshot and the recording's last hash
    // need; after_quit() comes once the saves have been tried.
    for (auto& o : observers_)
        if (o) o->finish(*this);
    // However the run ended (limit, script, error, Ctrl+C, SIGTERM), the application quits: the manager
    // commits.
    game_->quit();
    for (auto& o : observers_)
        if (o) o->after_quit(*this);
    // The shell's convention for a process that a signal ended, though this one tidied up first.
    if (int sig = signal_ ? signal_->load() : 0) return 128 + sig;
    // Read last, so failures raised in finish() and after_quit() count. A signal takes precedence:
    // SIGINT (2) gives 130.
    return rc_;
}

void Session::report(const std::string& error) {
    auto lines = eng::Log::lines();
    if (!lines.empty() && lines.back().level == eng::LogLevel::Error && lines.back().text == error) return;
    eng::Log::error(error);
}

namespace {

// Spreads a script over frames: a command that asks for 3 sets pending_ to 3, counted() takes it
// down to 0, and only then does ready() run the next command.
class ScriptObserver final : public FrameObserver {
public:
    explicit ScriptObserver(std::unique_ptr<swerve::Script> script) : script_(std::move(script)) {}
    Ready ready(Session& s) override {
        if (pending_ > 0) return Ready::Frame;
        if (script_->done()) return Ready::Stop;
        std::string error;
        bool quit = false;
        pending_ = script_->step(s.game(), &error, &quit);
        if (!error.empty()) {
            eng::Log::error(error);
            s.fail();
            return Ready::Stop;
        }
        if (quit) return Ready::Stop;
        // 0 without an error or a quit means the lines ran out: Skip avoids an extra frame, and
        // the next ready() finds the script done and stops.
        return pending_ == 0 ? Ready::Skip : Ready::Frame;
    }
    bool counted(Session&) override {
        if (pending_ > 0) --pending_;
        return true;
    }

private:
    std::unique_ptr<swerve::Script> script_;
    int pending_ = 0; // frames the current line still takes
};

class ReplayObserver final : public FrameObserver {
public:
    ReplayObserver(std::unique_ptr<ReplayPlayer> player, bool rerecording)
        : player_(std::move(player)), rerecording_(rerecording) {}
    Ready ready(Session& s) override { return player_->done(s.frame()) ? Ready::Stop : Ready::Frame; }
    void before_frame(Session& s, float& dt) override { dt = player_->before_frame(s.game(), s.frame()); }
    // The first frame arrives here as 1, though before_frame() got 0. The player is called before
    // rerecording_ is looked at, so it handles each frame even when its answer no longer matters.
    bool counted(Session& s) override {
        // Re-recording a replay (to update it on purpose) goes on past a mismatch.
        if (player_->after_frame(s.game(), s.frame()) || rerecording_) return true;
        eng::Log::error("replay: " + player_->mismatch());
        s.fail();
        return false;
    }
    // A run that already failed has been reported. One cut short, by a limit or a signal, fails
    // too, since the rest of the replay was not checked.
    void finish(Session& s) override {
        if (s.rc() != 0 || rerecording_) return;
        if (!player_->done(s.frame())) {
            eng::Log::error("replay: stopped after frame " + std::to_string(s.frame()) + " of " +
                            std::to_string(player_->replay().frames));
            s.fail();
        } else {
            eng::Log::info("replay: " + std::to_string(s.frame()) + " frames played, " +
                           std::to_string(player_->checks_passed()) + " state checks matched");
        }
    }
    void after_quit(Session&) override { player_->cleanup(); }

private:
    std::unique_ptr<ReplayPlayer> player_;
    bool rerecording_;
};

// The bot ends the run by being done; its summary is printed from finish(), so it also appears
// after a limit or a signal.
class AutopilotObserver final : public FrameObserver {
public:
    explicit AutopilotObserver(std::unique_ptr<swerve::Autopilot> bot) : bot_(std::move(bot)) {}
    void before_frame(Session&, float&) override { bot_->before_frame(); }
    void after_frame(Session&, float) override { bot_->after_frame(); }
    bool counted(Session&) override { return !bot_->done(); }
    void finish(Session&) override { bot_->print_summary(); }

private:
    std::unique_ptr<swerve::Autopilot> bot_;
};

class ScreenshotObserver final : public FrameObserver {
public:
    explicit ScreenshotObserver(std::string file) : file_(std::move(file)) {}
    void finish(Session& s) override {
        std::string error;
        if (!s.game().screenshot(file_, &error)) {
            Session::report(error);
            s.fail();
        }
    }

private:
    std::string file_;
};

class RecorderObserver final : public FrameObserver {
public:
    explicit RecorderObserver(std::unique_ptr<ReplayRecorder> recorder) : recorder_(std::move(recorder)) {}
    void after_frame(Session& s, float dt) override { recorder_->after_frame(s.game(), dt); }
    void finish(Session& s) override {
        // The recording's last hash is taken before the game quits, as the player saw the last frame.
        std::string error;
        if (!recorder_->finish(s.game(), &error)) {
            Session::report(error);
            s.fail();
        }
    }

private:
    std::unique_ptr<ReplayRecorder> recorder_;
};

// Records the session and offers the recording after every frame. The two objects are let go
// together, so an empty kept_ alone tells that recording has ended; both must be given at the
// start.
class KeptReplaysObserver final : public FrameObserver {
public:
    KeptReplaysObserver(std::unique_ptr<ReplayRecorder> recording, std::unique_ptr<swerve::KeptReplays> kept)
        : recording_(std::move(recording)), kept_(std::move(kept)) {}
    void after_frame(Session& s, float dt) override {
        if (!kept_) return;
        recording_->after_frame(s.game(), dt);
        kept_->after_frame(s.game(), *recording_);
        // frame() is not yet raised here, hence the + 1; the frame that reaches the limit is still
        // recorded.
        if (s.frame() + 1 >= kKeptSessionFrames) {
            eng::Log::info("the session is long: the replays of its further crashes are not kept");
            kept_.reset();
            recording_.reset();
        }
    }
    // Today's best run kept in the same folder is drawn as the daily road's ghost.
    void first_frame(Session&) override {
        if (kept_) load_daily_ghost(kept_->folder());
    }

private:
    std::unique_ptr<ReplayRecorder> recording_;
    std::unique_ptr<swerve::KeptReplays> kept_;
};

class SavesObserver final : public FrameObserver {
public:
    // Headless, nobody sees the notice: a run that saved nothing of what it tried to (a full disk)
    // must not look like a good one.
    void after_quit(Session& s) override {
        const eng::PrefStore& store = s.game().prefs();
        // Some failures are tolerated: 2 of 3 saves failing passes, 3 of 3 fails the run, and a
        // run that tried none passes.
        if (store.commits_tried() > 0 && store.commits_failed() == store.commits_tried()) {
            Session::report("none of the run's " + std::to_string(store.commits_tried()) + " saves to " + store.path() +
                            " could be written; its progress is lost");
            s.fail();
        }
    }
};

class DumpObserver final : public FrameObserver {
public:
    explicit DumpObserver(std::string file) : file_(std::move(file)) {}
    void after_quit(Session& s) override {
        std::string error;
        if (!s.game().write_dump(file_, &error)) {
            Session::report(error);
            s.fail();
        }
    }

private:
    std::string file_;
};

} // namespace

// The observer classes stay private to this file; callers get a FrameObserver that owns what was
// passed in.
std::unique_ptr<FrameObserver> script_observer(std::unique_ptr<Script> script) {
    return std::make_unique<ScriptObserver>(std::move(script));
}
std::unique_ptr<FrameObserver> replay_observer(std::unique_ptr<ReplayPlayer> player, bool rerecording) {
    return std::make_unique<ReplayObserver>(std::move(player), rerecording);
}
std::unique_ptr<FrameObserver> autopilot_observer(std::unique_ptr<Autopilot> bot) {
    return std::make_unique<AutopilotObserver>(std::move(bot));
}
std::unique_ptr<FrameObserver> screenshot_observer(std::string file) {
    return std::make_unique<ScreenshotObserver>(std::move(file));
}
std::unique_ptr<FrameObserver> recorder_observer(std::unique_ptr<ReplayRecorder> recorder) {
    return std::make_unique<RecorderObserver>(std::move(recorder));
}
std::unique_ptr<FrameObserver> kept_replays_observer(std::unique_ptr<ReplayRecorder> recording,
                                                     std::unique_ptr<KeptReplays> kept) {
    return std::make_unique<KeptReplaysObserver>(std::move(recording), std::move(kept));
}
std::unique_ptr<FrameObserver> saves_observer() { return std::make_unique<SavesObserver>(); }
std::unique_ptr<FrameObserver> dump_observer(std::string file) { return std::make_unique<DumpObserver>(std::move(file)); }

} // namespace swerve
