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

// One line on standard error for a failure, unless the log has just said the same (it shows there too).
void report(const std::string& error) {
    auto lines = eng::Log::lines();
    if (!lines.empty() && lines.back().level == eng::LogLevel::Error && lines.back().text == error) return;
    eng::Log::error(error);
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
    std::unique_ptr<ReplayRecorder> session;
    std::unique_ptr<KeptReplays> kept;
    if (!o.headless && !recorder && !player) {
        session = std::make_unique<ReplayRecorder>(std::string());
        if (session->begin(o, cl.daily, &rerr, false)) kept = std::make_unique<KeptReplays>(o.data_dir);
        else eng::Log::warning("the session is not recorded: " + rerr);
    }

    // The script is read before anything starts: a script that cannot be read is a usage error.
    Script script;
    bool have_script = !o.script_file.empty();
    std::string error;
    if (have_script && !script.load(o.script_file, &error)) {
        std::fprintf(stderr, "swerve: %s\n", error.c_str());
        return 2;
    }

    // Frames for "watch the crash again" are kept where someone may watch: the window, scripts, pictures.
    ReplayView::keepFrames = !o.headless || have_script || !o.screenshot_file.empty();
    Game game(o);
    if (!game.start(&error)) {
        report(error);
        return 1;
    }

    // A run recorded with its sound on plays back with the mixer there (silent): the cues' sources too.
    if (player && player->replay().sound) game.audio();
    if (!o.audio_out_file.empty() && !game.open_audio_out(o.audio_out_file, &error)) {
        report(error);
        game.quit();
        return 1;
    }
#ifdef SWERVE_HEADLESS_ONLY
    // This program has no window: it is the game's headless runner, without the platform's libraries.
    struct NoWindow {
        float begin_frame() { return 0; }
        void end_frame() {}
    };
    std::unique_ptr<NoWindow> window;
#else
    std::unique_ptr<FrontEnd> window;
    if (!o.headless) {
        FrontEnd::Mode mode;
        mode.watch = player != nullptr;
        mode.sound = !player || player->replay().sound;
        window = FrontEnd::open(game, &error, mode);
        if (!window) {
            report(error);
            game.quit();
            return 1;
        }
    }
#endif

    std::unique_ptr<Autopilot> bot;
    if (pilot.enabled) bot = std::make_unique<Autopilot>(game, pilot, o.seed, stdout);

    long limit = o.frames >= 0 ? o.frames : o.seconds >= 0 ? std::lround(o.seconds / o.frame_seconds) : -1;
    long frame = 0;
    int rc = 0;
    int pending = 0;
    bool script_quit = false;
    auto reached = [&] { return limit >= 0 && frame >= limit; };
    // One pass of the loop; false when the loop ends.
    auto step = [&]() -> bool {
        if (g_signal.load() != 0 || game.quit_requested() || reached()) return false;
        if (have_script && pending == 0) {
            if (script.done()) return false;
            std::string serr;
            pending = script.step(game, &serr, &script_quit);
            if (!serr.empty()) {
                eng::Log::error(serr);
                rc = 1;
                return false;
            }
            if (script_quit) return false;
            if (pending == 0) return true;
        }
        if (player && player->done(frame)) return false;
        float dt = window ? window->begin_frame() : o.frame_seconds;
        if (player) dt = player->before_frame(game, frame);
        if (bot) bot->before_frame();
        game.frame(dt);
        if (bot) bot->after_frame();
        if (recorder) recorder->after_frame(game, dt);
        if (kept) {
            session->after_frame(game, dt);
            kept->after_frame(game, *session);
            if (frame + 1 >= kKeptSessionFrames) {
                eng::Log::info("the session is long: the replays of its further crashes are not kept");
                kept.reset();
                session.reset();
            }
        }
        if (window) window->end_frame();
        ++frame;
        if (frame == 1) {
            daily_after_first_frame(game);
            if (kept) load_daily_ghost(kept->folder());
        }
        // Re-recording a replay (to update it on purpose) goes on past a mismatch.
        if (player && !player->after_frame(game, frame) && !recorder) {
            eng::Log::error("replay: " + player->mismatch());
            rc = 1;
            return false;
        }
        if (bot && bot->done()) return false;
        if (pending > 0) --pending;
        if (!have_script && limit < 0 && frame % 36000 == 0)
            eng::Log::info("still running (" + std::to_string(frame) + " frames)");
        return true;
    };
    auto finish = [&]() -> int {
        if (bot) bot->print_summary();
        if (player && rc == 0 && !recorder) {
            if (!player->done(frame)) {
                eng::Log::error("replay: stopped after frame " + std::to_string(frame) + " of " +
                                std::to_string(player->replay().frames));
                rc = 1;
            } else {
                eng::Log::info("replay: " + std::to_string(frame) + " frames played, " +
                               std::to_string(player->checks_passed()) + " state checks matched");
            }
        }
        if (!o.screenshot_file.empty() && !game.screenshot(o.screenshot_file, &error)) {
            report(error);
            if (!rc) rc = 1;
        }
        // The recording's last hash is taken first, as the player saw the last frame.
        if (recorder && !recorder->finish(game, &error)) {
            report(error);
            if (!rc) rc = 1;
        }
        // However the run ended (limit, script, error, Ctrl+C, SIGTERM), the application quits: the manager
        // commits.
        game.quit();
        // Headless, nobody sees the notice: a run that saved nothing of what it tried to (a full disk)
        // must not look like a good one.
        const eng::PrefStore& store = game.prefs();
        if (o.headless && !player && store.commits_tried() > 0 && store.commits_failed() == store.commits_tried()) {
            report("none of the run's " + std::to_string(store.commits_tried()) + " saves to " + store.path() +
                   " could be written; its progress is lost");
            if (!rc) rc = 1;
        }
        if (player) player->cleanup();
        if (!o.dump_file.empty() && !game.write_dump(o.dump_file, &error)) {
            report(error);
            if (!rc) rc = 1;
        }
        // The shell's convention for a process that a signal ended, though this one tidied up first.
        if (int sig = g_signal.load()) return 128 + sig;
        return rc;
    };
#ifdef __EMSCRIPTEN__
    // On a web page the browser's animation frames run the loop; this function's locals stay alive.
    if (window) run_in_page(game, *window, step, finish);
#endif
    while (step()) {
    }
    return finish();
}

} // namespace swerve
