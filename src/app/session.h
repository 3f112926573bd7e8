// The program's outer loop as an object: the frames played on a started game (and its window, when
// there is one) and the frame observers that act around each frame: the script, the replay player, the
// autopilot, the screenshot, the recorder, the kept replays, the saves check and the state dump.
// run_main makes one from the options and calls step() until it is false, then finish(); the browser's
// page calls step() once an animation frame instead (app/web_front).
#pragma once

#include <array>
#include <atomic>
#include <memory>
#include <string>

namespace swerve {

class Autopilot;
class FrontEnd;
class Game;
class KeptReplays;
class ReplayPlayer;
class ReplayRecorder;
class Script;
class Session;

// Something that acts around a session's frames. Each hook is called on every observer the session
// has, in the session's one order (Session::Slot).
class FrameObserver {
public:
    virtual ~FrameObserver() = default;
    enum class Ready { Frame, Skip, Stop };
    // Before a frame: Frame plays one, Skip ends this pass without a frame (a script line acted and
    // asked for none), Stop ends the loop.
    virtual Ready ready(Session&) { return Ready::Frame; }
    // The frame's length is `dt` (a replay sets its recorded one).
    virtual void before_frame(Session&, float& dt) { (void)dt; }
    // After the game's frame, before the window presents it.
    virtual void after_frame(Session&, float dt) { (void)dt; }
    // Once, after the first frame is counted and the day's road has begun.
    virtual void first_frame(Session&) {}
    // After each frame is counted (Session::frame() says how many were played): false ends the loop.
    virtual bool counted(Session&) { return true; }
    // The loop has ended: before the game quits, then after it has.
    virtual void finish(Session&) {}
    virtual void after_quit(Session&) {}
};

class Session {
public:
    // The observers, in the order every hook walks them: this list is the one place where that order
    // lives. The replay and the autopilot never play together (the command line refuses it).
    enum Slot {
        Script,      // steps the script between frames (a line may take frames, or none)
        Replay,      // the recorded frame lengths and input; checks the recorded states, its verdict
        Autopilot,   // the bot: acts before each frame, reads the road after it, its summary at the end
        Screenshot,  // the last frame as a picture, before the recording's last hash is taken
        Recorder,    // --record: the frames and their input into a replay file
        KeptReplays, // the window's own recording, for the replays of its crashes it keeps
        Saves,       // headless: a run none of whose saves could be written fails
        Dump,        // the state dump, once the game has quit
        kSlots
    };

    // Made before the game, so that what the observers own (the replay's tapes) outlives the game's
    // teardown. `limit`: frames to play (-1: no limit). `signal`: set when a signal asks the program to end.
    Session(long limit, const std::atomic<int>* signal);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;
    void observe(Slot slot, std::unique_ptr<FrameObserver> observer);
    // The started game the frames are played on, and its window (null: headless). Before step().
    void begin(Game& game, FrontEnd* window);

    // One pass of the loop. In order:
    //  1. the loop's own ends: a signal, the game asking to quit, the frame limit;
    //  2. each observer's ready (a Skip ends the pass without a frame, a Stop ends the loop);
    //  3. the window takes its events and gives the frame's length; each observer's before_frame;
    //  4. the game's frame (Game::frame: the scene's frame, the overlays, the sound, a scene swap);
    //  5. each observer's after_frame; the window draws and presents; the frame is counted;
    //  6. after the first: the day's road begins, each observer's first_frame;
    //  7. each observer's counted (a false ends the loop).
    // False when the loop has ended.
    bool step();
    // Ends the session: each observer's finish, the game quits (the manager commits), each observer's
    // after_quit. The exit code: 0; 1 when anything failed; 128 + the signal that ended the run.
    int finish();

    Game& game() const { return *game_; }
    FrontEnd* window() const { return window_; }
    long frame() const { return frame_; }
    // Marks the session failed (exit code 1).
    void fail() { rc_ = 1; }
    int rc() const { return rc_; }
    // A failure as one line on standard error, unless the log has just said the same (it shows there too).
    static void report(const std::string& error);

private:
    long limit_;
    const std::atomic<int>* signal_;
    Game* game_ = nullptr;
    FrontEnd* window_ = nullptr;
    long frame_ = 0;
    int rc_ = 0;
    std::array<std::unique_ptr<FrameObserver>, kSlots> observers_;
};

// The observers, each owning what it drives.
std::unique_ptr<FrameObserver> script_observer(std::unique_ptr<Script> script);
// `rerecording`: the replay is being written again (--record): it goes on past a mismatch and gives no verdict.
std::unique_ptr<FrameObserver> replay_observer(std::unique_ptr<ReplayPlayer> player, bool rerecording);
std::unique_ptr<FrameObserver> autopilot_observer(std::unique_ptr<Autopilot> bot);
std::unique_ptr<FrameObserver> screenshot_observer(std::string file);
std::unique_ptr<FrameObserver> recorder_observer(std::unique_ptr<ReplayRecorder> recorder);
// Keeps the replays of the session's crashes until it is kKeptSessionFrames long (then says so in the log).
std::unique_ptr<FrameObserver> kept_replays_observer(std::unique_ptr<ReplayRecorder> recording,
                                                     std::unique_ptr<KeptReplays> kept);
std::unique_ptr<FrameObserver> saves_observer();
std::unique_ptr<FrameObserver> dump_observer(std::string file);

} // namespace swerve
