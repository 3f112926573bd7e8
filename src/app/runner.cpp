#include "app/runner.h"

#include "app/autopilot.h"
#include "app/command_line.h"
#include "app/daily.h"
#include "flow/DailyRoad.h"
#ifndef SWERVE_HEADLESS_ONLY
#include "app/front_end.h"
#endif
#include "app/game.h"
#include "app/kept_replays.h"
#include "app/replay.h"
#include "app/replay_view.h"
#include "app/script.h"
#include "app/session.h"
#include "app/web_front.h"
#include "engine/log.h"
#include "engine/scratch.h"
#include "engine/scene.h"

#include <atomic>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <memory>

namespace swerve {
namespace {

std::atomic<int> g_signal{0};

// The first Ctrl+C or SIGTERM ends the run cleanly (the player's data is committed); a second one,
// with the default action restored, ends the process at once.
void on_signal(int sig) {
    g_signal.store(sig);
    eng::Scene::request_stop(); // ends a frame that would otherwise never end
    std::signal(sig, eng::Scratch::on_fatal_signal); // the second one: scratch removed, then the end
}

} // namespace

int run_main(int argc, char** argv, const Tools& tools) {
    CommandLine cl;
    ParseOutcome parsed = parse_command_line(argc, argv, cl);
    if (!parsed.run) {
        if (!parsed.output.empty()) std::fputs(parsed.output.c_str(), stdout);
        if (!parsed.error.empty()) {
            std::fprintf(stderr, "swerve: %s\n", parsed.error.c_str());
            if (parsed.exit_code == 2) std::fprintf(stderr, "Run 'swerve --help' for the options.\n");
        }
        return parsed.exit_code;
    }
    Options& o = cl.game;
    AutopilotOptions& pilot = cl.pilot;
    eng::Log::set_console_level(cl.console_level);

    // Scratch folders and files being written are removed whatever signal ends the run.
    eng::Scratch::install_signal_cleanup();
    // A screenshot is drawn on an image in memory: it never needs a display.
    if (!o.screenshot_file.empty()) o.headless = true;
#ifdef SWERVE_HEADLESS_ONLY
    // The headless program runs every command line headless; only watching needs the window.
    if (cl.watch) {
        std::fprintf(stderr, "swerve-headless: --watch needs the window: run it with 'swerve'\n");
        return 2;
    }
    o.headless = true;
#endif
    o.real_clock = !o.headless;
    if (cl.feel_report) return tools.feel_report(o, stdout);
    if (cl.fairness) return tools.fairness(o, stdout, pilot);
    if (pilot.vehicle >= 0) {
        // The level says which vehicles there are: a wrong number is the user's mistake, told before any run.
        std::string verr;
        int count = level_vehicle_count(o, &verr);
        if (count < 0) {
            std::fprintf(stderr, "swerve: %s\n", verr.c_str());
            return 1;
        }
        if (pilot.vehicle >= count) {
            std::fprintf(stderr, "swerve: --vehicle %d: the level has vehicles 0 to %d\nRun 'swerve --help' for the options.\n",
                         pilot.vehicle, count - 1);
            return 2;
        }
    }
    if (cl.simulate) return tools.simulate(o, cl.seed_first, cl.seed_last, cl.jobs, cl.report_dir, stdout, pilot);
    if (!cl.merge_dirs.empty()) return tools.merge(cl.merge_dirs, cl.report_dir, stdout);
    if (cl.jobs > 0) {
        o.headless = true;
        o.real_clock = false;
        return tools.jobs(o, pilot, cl.jobs, stdout);
    }
    std::signal(SIGINT, on_signal);
    std::signal(SIGTERM, on_signal);

    // The session is made first: what its observers own outlives the game (see Session).
    long limit = o.frames >= 0 ? o.frames : o.seconds >= 0 ? std::lround(o.seconds / o.frame_seconds) : -1;
    // (On the heap, as the game below: a web page's frame loop keeps them past this function; see there.)
    auto run_owner = std::make_unique<Session>(limit, &g_signal);
    Session& run = *run_owner;

    // A replay sets the run up as it was recorded; a replay that cannot be read is a usage error.
    std::unique_ptr<ReplayPlayer> player;
    std::unique_ptr<ReplayRecorder> recorder;
    std::string rerr;
    if (!cl.replay_file.empty()) {
        player = std::make_unique<ReplayPlayer>();
        if (!player->load(cl.replay_file, &rerr, !cl.record_file.empty())) {
            std::fprintf(stderr, "swerve: %s\n", rerr.c_str());
            return 2;
        }
        // Headless, or watched in the window (which then keeps its own input to itself); either way on the
        // recorded frame lengths and with the SDK stand-ins on the virtual clock.
        o.headless = !cl.watch;
        o.real_clock = false;
        if (!player->prepare(o, &rerr)) {
            std::fprintf(stderr, "swerve: %s\n", rerr.c_str());
            return 1;
        }
        cl.daily = player->replay().daily;
        cl.today = player->replay().today;
    }
    // A first start in the window (and the browser) is the lesson's; a replay brings its own choice.
    if (!o.headless && !player) o.tutorial = true;
    // The day the game takes for today: the option's, a replay's own, or the clock's; a daily run's day
    // when no other is given, so that its attempts count for that day.
    if (cl.today.empty()) cl.today = !cl.daily.empty() ? cl.daily : today_utc();
    DailyRoad::today = cl.today;
    if (!cl.daily.empty()) use_daily(cl.daily);
    if (!cl.record_file.empty()) {
        recorder = std::make_unique<ReplayRecorder>(cl.record_file);
        if (!recorder->begin(o, cl.daily, &rerr)) {
            std::fprintf(stderr, "swerve: %s\n", rerr.c_str());
            return 1;
        }
    }
    // The window records every session for the replays of its crashes it keeps (hashed only there).
    if (!o.headless && !recorder && !player) {
        auto recording = std::make_unique<ReplayRecorder>(std::string());
        if (recording->begin(o, cl.daily, &rerr, false))
            run.observe(Session::KeptReplays,
                        kept_replays_observer(std::move(recording), std::make_unique<KeptReplays>(o.data_dir)));
        else eng::Log::warning("the session is not recorded: " + rerr);
    }

    // The script is read before anything starts: a script that cannot be read is a usage error.
    bool have_script = !o.script_file.empty();
    std::string error;
    if (have_script) {
        auto script = std::make_unique<Script>();
        if (!script->load(o.script_file, &error)) {
            std::fprintf(stderr, "swerve: %s\n", error.c_str());
            return 2;
        }
        run.observe(Session::Script, script_observer(std::move(script)));
    }

    // Frames for "watch the crash again" are kept where someone may watch: the window, scripts, pictures.
    ReplayView::keepFrames = !o.headless || have_script || !o.screenshot_file.empty();
    auto game_owner = std::make_unique<Game>(o);
    Game& game = *game_owner;
    if (!game.start(&error)) {
        Session::report(error);
        return 1;
    }

    // A run recorded with its sound on plays back with the mixer there (silent): the cues' sources too.
    if (player && player->replay().sound) game.audio();
    if (!o.audio_out_file.empty() && !game.open_audio_out(o.audio_out_file, &error)) {
        Session::report(error);
        game.quit();
        return 1;
    }
    // The headless program has no window: it is the game's headless runner, without the platform's libraries.
#ifndef SWERVE_HEADLESS_ONLY
    std::unique_ptr<FrontEnd> window;
    if (!o.headless) {
        FrontEnd::Mode mode;
        mode.watch = player != nullptr;
        mode.sound = !player || player->replay().sound;
        window = FrontEnd::open(game, &error, mode);
        if (!window) {
            Session::report(error);
            game.quit();
            return 1;
        }
    }
#endif

    if (pilot.enabled) run.observe(Session::Autopilot, autopilot_observer(std::make_unique<Autopilot>(game, pilot, o.seed, stdout)));
    if (!o.screenshot_file.empty()) run.observe(Session::Screenshot, screenshot_observer(o.screenshot_file));
    bool headless_run = o.headless && !player;
    bool rerecording = player && recorder;
    if (player) run.observe(Session::Replay, replay_observer(std::move(player), rerecording));
    if (recorder) run.observe(Session::Recorder, recorder_observer(std::move(recorder)));
    if (headless_run) run.observe(Session::Saves, saves_observer());
    if (!o.dump_file.empty()) run.observe(Session::Dump, dump_observer(o.dump_file));
#ifdef SWERVE_HEADLESS_ONLY
    run.begin(game, nullptr);
#else
    run.begin(game, window.get());
#ifdef __EMSCRIPTEN__
    // On a web page the browser's animation frames run the loop. run_in_page leaves this function by
    // unwinding it, which runs its locals' destructors (the browser build has native exceptions): what the
    // loop goes on using is let go first, and lives as long as the page.
    if (window) {
        (void)window.release();
        (void)game_owner.release();
        (void)run_owner.release();
        run_in_page(run);
    }
#endif
#endif
    while (run.step()) {
    }
    return run.finish();
}

} // namespace swerve
