#include "app/runner.h"

#include "app/autopilot.h"
#include "app/front_end.h"
#include "app/game.h"
#include "app/job_runner.h"
#include "app/script.h"
#include "engine/log.h"

#include <CLI/CLI.hpp>

#include <atomic>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <memory>

namespace swerve {
namespace {

std::atomic<bool> g_stop{false};

void on_signal(int) { g_stop.store(true); }

} // namespace

int run_main(int argc, char** argv) {
    Options o;
    o.scene_file = std::string(SWERVE_DATA_DIR) + "/scenes/gameplay.json";
    o.settings_file = std::string(SWERVE_DATA_DIR) + "/settings.json";
    o.data_dir = default_data_dir();
    CLI::App app{"Swerve: a portrait endless lane-driving game"};
    app.add_flag("--headless", o.headless, "Run without a window, in fixed frames as fast as possible");
    app.add_option("--scene", o.scene_file, "Scene file to run")->capture_default_str();
    app.add_option("--data-dir", o.data_dir, "Where the player's data lives")->capture_default_str();
    app.add_option("--settings", o.settings_file, "Deployment settings file")->capture_default_str();
    app.add_option("--seed", o.seed, "Seed of the shared random generator")->capture_default_str();
    auto* frames = app.add_option("--frames", o.frames, "Stop after this many frames")->check(CLI::NonNegativeNumber);
    app.add_option("--seconds", o.seconds, "Stop after this many seconds of game time")
        ->check(CLI::NonNegativeNumber)
        ->excludes(frames);
    app.add_option("--frame-seconds", o.frame_seconds, "Seconds of unscaled time each frame stands for")
        ->capture_default_str()
        ->check(CLI::Range(0.001f, 1.0f));
    app.add_option("--script", o.script_file, "Script to run, one command a line");
    app.add_option("--dump-state", o.dump_file, "Write the final state as JSON to this file");
    app.add_option("--log-file", o.log_file, "Also write the log to this file");
    app.add_option("--audio-out", o.audio_out_file, "Write what the mixer plays to this WAV file (16-bit stereo, 48 kHz)");
    app.add_option("--screenshot", o.screenshot_file,
                   "Headless: draw the last frame as the player would see it into this 1080 x 1920 PNG");
    AutopilotOptions pilot;
    app.add_flag("--autopilot", pilot.enabled, "Let a bot play: it drives, and presses Play and Restart");
    app.add_option("--runs", pilot.runs, "With the bot: play this many runs back to back, one line each, then a summary")
        ->check(CLI::PositiveNumber);
    app.add_flag("--revive", pilot.revive, "With the bot: take a revive offer when it is free or affordable");
    int jobs = 0;
    app.add_option("--jobs", jobs, "With --runs: spread the runs over this many worker processes, each run a fresh game")
        ->check(CLI::PositiveNumber);
    CLI11_PARSE(app, argc, argv);

    if (pilot.runs > 0 || pilot.revive) pilot.enabled = true;
    // A screenshot is drawn on an image in memory: it never needs a display.
    if (!o.screenshot_file.empty()) o.headless = true;
    o.real_clock = !o.headless;
    if (jobs > 0) {
        o.headless = true;
        o.real_clock = false;
        return run_jobs(o, pilot, jobs, stdout);
    }
    std::signal(SIGINT, on_signal);
    std::signal(SIGTERM, on_signal);

    Game game(o);
    std::string error;
    if (!game.start(&error)) {
        std::fprintf(stderr, "swerve: %s\n", error.c_str());
        return 1;
    }

    if (!o.audio_out_file.empty() && !game.open_audio_out(o.audio_out_file, &error)) {
        std::fprintf(stderr, "swerve: %s\n", error.c_str());
        game.quit();
        return 1;
    }
    std::unique_ptr<FrontEnd> window;
    if (!o.headless) {
        window = FrontEnd::open(game, &error);
        if (!window) {
            std::fprintf(stderr, "swerve: %s\n", error.c_str());
            game.quit();
            return 1;
        }
    }

    Script script;
    bool have_script = !o.script_file.empty();
    if (have_script && !script.load(o.script_file, &error)) {
        std::fprintf(stderr, "swerve: %s\n", error.c_str());
        game.quit();
        return 1;
    }

    std::unique_ptr<Autopilot> bot;
    if (pilot.enabled) bot = std::make_unique<Autopilot>(game, pilot, o.seed, stdout);

    long limit = o.frames >= 0 ? o.frames : o.seconds >= 0 ? std::lround(o.seconds / o.frame_seconds) : -1;
    long frame = 0;
    int rc = 0;
    int pending = 0;
    bool script_quit = false;
    auto reached = [&] { return limit >= 0 && frame >= limit; };
    while (!g_stop.load() && !game.quit_requested() && !reached()) {
        if (have_script && pending == 0) {
            if (script.done()) break;
            std::string serr;
            pending = script.step(game, &serr, &script_quit);
            if (!serr.empty()) {
                eng::Log::error(serr);
                rc = 2;
                break;
            }
            if (script_quit) break;
            if (pending == 0) continue;
        }
        float dt = window ? window->begin_frame() : o.frame_seconds;
        if (bot) bot->before_frame();
        game.frame(dt);
        if (bot) bot->after_frame();
        if (window) window->end_frame();
        ++frame;
        if (bot && bot->done()) break;
        if (pending > 0) --pending;
        if (!have_script && limit < 0 && frame % 36000 == 0) eng::Log::info("still running (" + std::to_string(frame) + " frames)");
    }
    if (bot) bot->print_summary();
    if (!o.screenshot_file.empty() && !game.screenshot(o.screenshot_file, &error)) {
        std::fprintf(stderr, "swerve: %s\n", error.c_str());
        if (!rc) rc = 1;
    }
    // However the run ended (limit, script, error, Ctrl+C, SIGTERM), the application quits: the manager commits.
    game.quit();
    if (!o.dump_file.empty() && !game.write_dump(o.dump_file, &error)) {
        std::fprintf(stderr, "swerve: %s\n", error.c_str());
        return rc ? rc : 1;
    }
    return rc;
}

} // namespace swerve
