/*
 * Turns argv into a checked CommandLine, or into help or version text, or into an error with an
 * exit code. CLI11 stores paths and flags straight into the result, while numbers and fixed
 * choices wait as text in Raw until finish converts them and refuses combinations that contradict
 * each other. When a script is named, its "#options:" lines are put before the user's words and
 * the whole is parsed a second time. The default paths are filled in last, because until then an
 * empty string means that the option was not given. Exit code 2 marks a usage error, 1 a data
 * folder that could not be found or chosen by default.
 */
#include "app/command_line.h"

#include "app/daily.h"
#include "app/data_paths.h"
#include "app/version.h"
#include "engine/files.h"

#include <CLI/CLI.hpp>

#include <charconv>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>

#include <unistd.h>

namespace swerve {
namespace {

namespace fs = std::filesystem;

// Longest run a --seconds may ask for: about eleven days of game time, far beyond any soak, and small
// enough that its frame count fits comfortably at the shortest frame.
constexpr double kMaxSeconds = 1e6;
// finish reads counts into 64 bits and casts them to int; this bound is what keeps that cast
// exact.
constexpr uint64_t kMaxFrames = std::numeric_limits<int>::max();
// Bounds --runs, --simulate and the width of a --seeds range alike, and also fits an int.
constexpr uint64_t kMaxRuns = 1000000;
constexpr uint64_t kMaxJobs = 256;
constexpr uint64_t kMaxVehicle = 255; // the level says how many it has; this only bounds the number read

// Everything read as text first, so that each number is checked by our rules and named in our words.
struct Raw {
    // An empty string stands for "not given" throughout finish. That holds because parse_once
    // refuses an option given with an empty value, so the two cases cannot be confused.
    std::string seed, frames, seconds, frame_seconds, screen_height, runs, jobs, log_level, format, data, simulate, seeds, bot, vehicle;
    bool quiet = false;
};

// Binds each option to a field of c or raw by reference, so both must outlive the parse. A new
// option whose value needs checking goes to raw and gets its test in finish; one bound directly to
// c is stored as CLI11 reads it.
void build(CLI::App& app, CommandLine& c, Raw& raw) {
    Options& o = c.game;
    // Must come before the options are added, since each takes these defaults when it is created.
    // Taking the last value is what lets the command line override a script: "--seed 5" from the
    // script followed by "--seed 9" from the user gives 9, not an error about a repeated option.
    app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    app.set_version_flag("--version", std::string("swerve ") + build_version());
    app.add_flag("--headless", o.headless, "Run without a window, in fixed frames as fast as possible");
    app.add_option("--data", raw.data,
                   "The game's data folder (scenes, settings, art); default: found beside the binary")
        ->type_name("DIR");
    app.add_option("--scene", o.scene_file, "Scene file to run (default: DATA/scenes/gameplay.json)")
        ->type_name("FILE");
    app.add_option("--data-dir", o.data_dir, "Where the player's data lives (default: $XDG_DATA_HOME/swerve)")
        ->type_name("DIR");
    app.add_option("--settings", o.settings_file, "Deployment settings file (default: DATA/settings.json)")
        ->type_name("FILE");
    app.add_option("--seed", raw.seed, "Seed of the shared random generator, 0 to 2^64-1 (default 1)")
        ->type_name("N");
    // Kept in a variable so that --seconds can name it as excluded. The rule covers the joined
    // words too: a script that sets --frames cannot be run with --seconds on the command line.
    auto* frames = app.add_option("--frames", raw.frames, "Stop after this many frames, 0 to 2147483647")
                       ->type_name("N");
    app.add_option("--seconds", raw.seconds, "Stop after this many seconds of game time, 0 to 1000000")
        ->excludes(frames)
        ->type_name("S");
    app.add_option("--frame-seconds", raw.frame_seconds,
                   "Seconds of unscaled time each frame stands for, 0.001 to 1 (default 1/60)")
        ->type_name("S");
    app.add_option("--script", o.script_file, "Script to run, one command a line")->type_name("FILE");
    app.add_option("--dump-state", o.dump_file,
                   "Write the final state as JSON to this file ('-': standard output)")
        ->type_name("FILE");
    app.add_option("--log-file", o.log_file, "Also write the whole log to this file")->type_name("FILE");
    app.add_option("--log-level", raw.log_level,
                   "Least level shown on standard error: info, warning or error (default info)")
        ->type_name("LEVEL");
    app.add_flag("--quiet", raw.quiet, "Show only errors on standard error (as --log-level error)");
    app.add_option("--audio-out", o.audio_out_file,
                   "Write what the mixer plays to this WAV file (16-bit stereo, 48 kHz), and the sounds it holds to "
                   "FILE.cues")
        ->type_name("FILE");
    app.add_option("--screenshot", o.screenshot_file,
                   "Headless: draw the last frame as the player would see it into a PNG of the screen's size "
                   "(1080 x 1920 unless --screen-height says otherwise)")
        ->type_name("FILE");
    app.add_option("--screen-height", raw.screen_height,
                   "Headless: lay the game out for a taller phone, 1920 (9:16, the default) to 2520 (9:21) "
                   "pixels high at 1080 wide; the window and the page take their own shape")
        ->type_name("PIXELS");
    app.add_option("--record", c.record_file, "Write the run's replay (inputs and state hashes) to this file")
        ->type_name("FILE");
    app.add_option("--replay", c.replay_file,
                   "Play a replay back (headless unless --watch) and check it frame by frame (with --record: write it again, updated)")
        ->type_name("FILE");
    app.add_flag("--watch", c.watch,
                 "With --replay: play it in the window at its recorded pace, checked as headless (input ignored)");
    app.add_option("--daily", c.daily,
                   "The daily challenge of this UTC day (YYYY-MM-DD, or 'today'): the day's road and vehicle, scores on "
                   "the day's board")
        ->type_name("DAY");
    app.add_option("--today", c.today,
                   "The day the game takes for today (YYYY-MM-DD; default: the UTC clock's): the daily road, the daily "
                   "reward and its streak")
        ->type_name("DAY");
    app.add_flag("--tutorial", o.tutorial,
                 "Headless: a first start makes the first run the lesson, as in the window (the hints, the traffic held "
                 "back, a gentle road); without it a headless first run is an ordinary one");
    app.add_flag("--feel-report", c.feel_report,
                 "Print how the level feels for every vehicle (lane size, warning, scroll, lane change), then exit");
    app.add_flag("--fairness", c.fairness,
                 "Check that every traffic shape, at every difficulty step, leaves each vehicle a lane it can reach in time");
    app.add_flag("--autopilot", c.pilot.enabled, "Let a bot play: it drives, and presses Play and Restart");
    app.add_option("--runs", raw.runs,
                   "With the bot: play this many runs back to back, one row each, then a summary")
        ->type_name("N");
    app.add_option("--format", raw.format,
                   "With the bot: rows as text, json (one object a line) or csv (default text)")
        ->type_name("FORMAT");
    app.add_option("--jobs", raw.jobs,
                   "With --runs: spread the runs over this many worker processes, each run a fresh game")
        ->type_name("N");
    app.add_option("--simulate", raw.simulate,
                   "Balancing: the bot plays N runs, on the seeds from --seed on, and writes --report DIR")
        ->type_name("N");
    app.add_option("--seeds", raw.seeds,
                   "Balancing: play the seeds A to B (both included) instead, e.g. one shard of a sweep")
        ->type_name("A..B");
    app.add_option("--report", c.report_dir,
                   "Where --simulate and --merge-reports write report.json and the charts (made when missing)")
        ->type_name("DIR");
    // Overrides the take-last default, under which only one folder would survive. Both
    // "--merge-reports a b" and a repeated option add to the same list.
    app.add_option("--merge-reports", c.merge_dirs,
                   "Join the reports in these folders (shards of other seeds) into one, written to --report")
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
        ->expected(1, -1)
        ->type_name("DIR...");
    app.add_flag("--revive", c.pilot.revive,
                 "With the bot: take a revive offer when it is free or affordable");
    app.add_option("--bot", raw.bot,
                   "Who drives for --autopilot, --runs, --simulate and --fairness: expert (default) or human (human "
                   "reaction times, lapses of attention, boost on an empty lane)")
        ->type_name("KIND");
    app.add_option("--vehicle", raw.vehicle,
                   "With --runs or --simulate: the bot drives this vehicle (its number in the shop, from 0); nothing "
                   "is bought or saved")
        ->type_name("ID");
}

// The script's "#options:" lines, split as a shell would split plain words.
std::vector<std::string> script_options(const std::string& path, const std::string& data) {
    std::vector<std::string> out;
    // Read as the script itself is: a device or a huge file gives no options here, and is refused
    // by name when the script is checked.
    std::string text, error;
    // A file that cannot be read looks the same here as a script without options, so the caller
    // keeps its first parse and goes on to finish.
    if (!eng::read_file_bounded(path, eng::kMaxScriptBytes, &text, &error)) return out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        // The mark has to start the line; with a space before it the line is passed over. Its nine
        // characters are then cut off, so "#options: --seed 7 --frames 600" yields four words.
        if (line.rfind("#options:", 0) != 0) continue;
        std::istringstream words(line.substr(9));
        for (std::string w; words >> w;) {
            // Replaced after the split into words, so a data folder with a space in its path stays
            // one argument. Quotes in the script line have no such effect: a value with a space
            // written there becomes two words.
            for (size_t at; (at = w.find("@DATA@")) != std::string::npos;)
                w.replace(at, 6, data);
            out.push_back(w);
        }
    }
    return out;
}

std::string quoted(const std::string& s) {
    return "'" + s + "'";
}

// A path we are to write: "-" where allowed, else a file (not a folder) in a folder that exists and
// that we may write in. Empty when fine, else the problem.
std::string output_problem(const std::string& option, const std::string& path, bool dash_ok) {
    if (path == "-")
        return dash_ok ? std::string() : option + ": cannot write to standard output; give a file name";
    // The overloads that take an error code do not throw; a path that cannot be examined simply
    // counts as not there.
    std::error_code ec;
    // A device or a pipe would be replaced by our file (written beside it and renamed over it).
    if (auto p = eng::not_a_file(path); !p.empty()) return option + " " + path + ": " + p;
    fs::path folder = fs::path(path).parent_path();
    // A bare name such as "out.json" has no parent path, and the file then lands in the current
    // folder.
    if (folder.empty()) folder = ".";
    if (!fs::is_directory(folder, ec))
        return option + " " + path + ": the folder " + folder.string() + " does not exist";
    if (::access(folder.c_str(), W_OK) != 0)
        return option + " " + path + ": cannot write in " + folder.string();
    // Renaming over a file needs only the folder's permission, so without this test a file its
    // owner made read-only would be replaced all the same.
    if (fs::exists(path, ec) && ::access(path.c_str(), W_OK) != 0)
        return option + " " + path + ": cannot write it";
    return {};
}

// The input counterpart of output_problem, with the same convention: empty when the path can be
// used. Existence is tested first so that a mistyped name is reported as missing and not as
// unreadable.
std::string input_problem(const std::string& option, const std::string& path) {
    std::error_code ec;
    if (!fs::exists(path, ec)) return option + " " + path + ": no such file";
    if (auto p = eng::not_a_file(path); !p.empty()) return option + " " + path + ": " + p;
    if (::access(path.c_str(), R_OK) != 0) return option + " " + path + ": cannot read it";
    return {};
}

// --simulate N and --seeds A..B: the seeds to play (N from --seed on, or A to B; both given, they
// must agree), where the report goes, and nothing that would make the runs other than the bot's.
std::string simulate_problem(CommandLine& c, const Raw& raw) {
    // Stays 0 when only --seeds was given, which is how the range check below knows whether there
    // is a count to agree with.
    uint64_t n = 0;
    // Set here because finish reads it further on, to accept --jobs, --bot and --vehicle and to
    // refuse --merge-reports.
    c.simulate = true;
    if (!raw.simulate.empty() && (!parse_u64(raw.simulate, n) || n < 1 || n > kMaxRuns))
        return "--simulate: expected a whole number of runs from 1 to " + std::to_string(kMaxRuns) + ", got " +
               quoted(raw.simulate);
    if (!raw.seeds.empty()) {
        // "10..19" splits at index 2 into 10 and 19. Since parse_u64 takes digits only, "1...5"
        // fails on its second half ".5", and an open range such as "5.." fails on the empty one.
        size_t dots = raw.seeds.find("..");
        uint64_t a = 0, b = 0;
        if (dots == std::string::npos || !parse_u64(raw.seeds.substr(0, dots), a) ||
            !parse_u64(raw.seeds.substr(dots + 2), b) || a > b)
            return "--seeds: expected a range A..B of seeds with A <= B, got " + quoted(raw.seeds);
        // Compares the difference and not the count, because b - a + 1 would wrap to 0 for the
        // full 64-bit range. 0..999999 has a difference of 999999 and is the widest range allowed
        // from 0.
        if (b - a >= kMaxRuns) return "--seeds: at most " + std::to_string(kMaxRuns) + " seeds at once";
        if (n > 0 && n != b - a + 1)
            return "--simulate " + raw.simulate + " --seeds " + raw.seeds + ": the range holds " +
                   std::to_string(b - a + 1) + " seeds";
        // Tests the text and not c.game.seed, which holds a value even when no seed was given.
        if (!raw.seed.empty()) return "--seeds: gives the seeds itself; leave out --seed";
        c.seed_first = a;
        c.seed_last = b;
    } else {
        // This branch is reached only when --simulate was given, so n is at least 1 and n - 1
        // cannot wrap. Seed 1 with 100 runs plays 1 to 100. The limit is tested by subtraction,
        // before the sum that could overflow.
        c.seed_first = c.game.seed;
        if (c.game.seed > UINT64_MAX - (n - 1)) return "--simulate: --seed plus the runs passes the last seed";
        c.seed_last = c.game.seed + (n - 1);
    }
    if (c.report_dir.empty()) return "--simulate: give the report's folder with --report DIR";
    // finish has already turned pilot.enabled on for --runs and --revive, so this one flag stands
    // for three of the options named in the message.
    if (c.pilot.enabled || !c.replay_file.empty() || !c.record_file.empty() || !c.game.script_file.empty() ||
        !c.daily.empty())
        return "--simulate: the bot plays every run; it does not go with --autopilot, --runs, --revive, --replay, "
               "--record, --script or --daily";
    std::error_code ec;
    if (fs::exists(c.report_dir, ec) && !fs::is_directory(c.report_dir, ec))
        return "--report " + c.report_dir + ": is a file, not a folder";
    // Only the last folder of the path may be missing; its parent has to exist. A bare name has an
    // empty parent and is accepted.
    fs::path parent = fs::path(c.report_dir).parent_path();
    if (!fs::exists(c.report_dir, ec) && !parent.empty() && !fs::is_directory(parent, ec))
        return "--report " + c.report_dir + ": the folder " + parent.string() + " does not exist";
    return {};
}

// Checks and converts what was read as text. Empty when fine, else the problem.
std::string finish(CommandLine& c, const Raw& raw) {
    // The steps below depend on their order: the seed and the runs are converted before
    // simulate_problem uses them, and the bot is switched on before the tests that ask for it. The
    // first problem found is returned at once, leaving c partly converted, so c is usable only
    // when the result is empty.
    Options& o = c.game;
    uint64_t n = 0;
    double x = 0;
    if (!raw.seed.empty() && !parse_u64(raw.seed, o.seed))
        return "--seed: expected a whole number from 0 to 18446744073709551615, got " + quoted(raw.seed);
    if (!raw.frames.empty()) {
        if (!parse_u64(raw.frames, n) || n > kMaxFrames)
            return "--frames: expected a whole number from 0 to " + std::to_string(kMaxFrames) + ", got " +
                   quoted(raw.frames);
        o.frames = static_cast<int>(n);
    }
    if (!raw.frame_seconds.empty()) {
        // Writing the range as "outside these bounds" is enough for ordinary numbers because
        // parse_finite has already refused NaN, for which both comparisons would be false.
        if (!parse_finite(raw.frame_seconds, x) || std::signbit(x) || x < 0.001 || x > 1)
            return "--frame-seconds: expected seconds from 0.001 to 1, got " + quoted(raw.frame_seconds);
        o.frame_seconds = static_cast<float>(x);
    }
    if (!raw.screen_height.empty()) {
        if (!parse_u64(raw.screen_height, n) || n < Game::kMinScreenHeight || n > Game::kMaxScreenHeight)
            return "--screen-height: expected pixels from " + std::to_string(Game::kMinScreenHeight) + " to " +
                   std::to_string(Game::kMaxScreenHeight) + ", got " + quoted(raw.screen_height);
        o.screen_height = static_cast<int>(n);
    }
    if (!raw.seconds.empty()) {
        // The sign bit is tested because "-0" compares equal to 0 and would pass an x < 0 test.
        if (!parse_finite(raw.seconds, x) || std::signbit(x) || x > kMaxSeconds)
            return "--seconds: expected seconds from 0 to 1000000, got " + quoted(raw.seconds);
        o.seconds = x;
    }
    if (!raw.runs.empty()) {
        if (!parse_u64(raw.runs, n) || n < 1 || n > kMaxRuns)
            return "--runs: expected a whole number from 1 to " + std::to_string(kMaxRuns) + ", got " +
                   quoted(raw.runs);
        c.pilot.runs = static_cast<int>(n);
    }
    // --runs and --revive imply --autopilot. This has to stay above the checks for --simulate,
    // --bot, --format and --replay, which look only at enabled.
    if (c.pilot.runs > 0 || c.pilot.revive) c.pilot.enabled = true;
    if (!raw.simulate.empty() || !raw.seeds.empty()) {
        if (auto p = simulate_problem(c, raw); !p.empty()) return p;
    } else if (!c.report_dir.empty() && c.merge_dirs.empty()) {
        // Reached when neither --simulate, --seeds nor --merge-reports was given, so nothing would
        // write into the folder.
        return "--report: names the folder of --simulate or --merge-reports; use it with one of them";
    }
    if (!c.merge_dirs.empty()) {
        if (c.simulate) return "--merge-reports: joins reports already made; it does not go with --simulate or --seeds";
        if (c.report_dir.empty()) return "--merge-reports: give the folder of the merged report with --report DIR";
        // Each folder must already hold a readable report.json, so one bad shard is named before
        // the joining begins.
        for (auto& d : c.merge_dirs)
            if (auto p = input_problem("--merge-reports", (fs::path(d) / "report.json").string()); !p.empty()) return p;
    }
    if (!raw.jobs.empty()) {
        if (!parse_u64(raw.jobs, n) || n < 1 || n > kMaxJobs)
            return "--jobs: expected a whole number from 1 to " + std::to_string(kMaxJobs) + ", got " + quoted(raw.jobs);
        if (c.pilot.runs < 1 && !c.simulate) return "--jobs: spreads the bot's runs; use it with --runs or --simulate";
        // Later checks take jobs > 0 to mean that --jobs was given, so even "--jobs 1" is refused
        // together with --replay or --record.
        c.jobs = static_cast<int>(n);
    }
    if (!raw.bot.empty()) {
        if (raw.bot == "expert")
            c.pilot.bot = BotKind::Expert;
        else if (raw.bot == "human")
            c.pilot.bot = BotKind::Human;
        else
            return "--bot: expected expert or human, got " + quoted(raw.bot);
        // --simulate has to be named separately, because simulate_problem refuses a run with
        // pilot.enabled set.
        if (!c.pilot.enabled && !c.simulate && !c.fairness)
            return "--bot: picks who drives; use it with --autopilot, --runs, --simulate or --fairness";
    }
    if (!raw.vehicle.empty()) {
        if (!parse_u64(raw.vehicle, n) || n > kMaxVehicle)
            return "--vehicle: expected a vehicle's number from 0 to " + std::to_string(kMaxVehicle) + ", got " +
                   quoted(raw.vehicle);
        // A bare --autopilot is not enough here: runs is above 0 only when --runs set it.
        if (c.pilot.runs < 1 && !c.simulate) return "--vehicle: picks the bot's vehicle; use it with --runs or --simulate";
        if (!c.daily.empty()) return "--vehicle: the daily challenge has its own vehicle; it does not go with --daily";
        // The choice is made for the bot, not through the shop's controls, so a replay could not show it.
        if (!c.record_file.empty()) return "--vehicle: the choice is not an input a replay keeps; it does not go with --record";
        c.pilot.vehicle = static_cast<int>(n);
    }
    if (!raw.format.empty()) {
        if (raw.format == "text")
            c.pilot.format = ReportFormat::Text;
        else if (raw.format == "json")
            c.pilot.format = ReportFormat::Json;
        else if (raw.format == "csv")
            c.pilot.format = ReportFormat::Csv;
        else
            return "--format: expected text, json or csv, got " + quoted(raw.format);
        // This also rules out --simulate, which goes only with pilot.enabled off.
        if (!c.pilot.enabled) return "--format: shapes the bot's rows; use it with --autopilot or --runs";
    }
    if (!c.replay_file.empty()) {
        // A replay brings its own inputs, seed and frame length.
        if (c.pilot.enabled || !o.script_file.empty() || c.jobs > 0)
            return "--replay: plays the recorded inputs; it does not go with --autopilot, --runs, --jobs or --script";
        // The raw texts are tested, since the converted fields cannot tell a default from a value
        // the user typed.
        if (!raw.seed.empty() || !raw.frames.empty() || !raw.seconds.empty() || !raw.frame_seconds.empty())
            return "--replay: the replay sets the seed and frames; leave out --seed, --frames, --seconds and --frame-seconds";
        if (o.tutorial) return "--replay: the replay says whether its first run was the lesson; leave out --tutorial";
    }
    if (c.watch && (c.replay_file.empty() || o.headless || !c.record_file.empty()))
        return "--watch: plays a replay in the window; use it with --replay, without --headless or --record";
    if (!c.daily.empty()) {
        // Resolved before the check, so that from here on c.daily holds a real date and the seed
        // is derived from that date, not from the word.
        if (c.daily == "today") c.daily = today_utc();
        if (!is_day(c.daily)) return "--daily: expected a date as YYYY-MM-DD, got " + (quoted)(c.daily);
        if (!raw.seed.empty() || !c.replay_file.empty())
            return "--daily: the day gives the seed; it does not go with --seed or --replay";
        // Replaces whatever seed is there. It cannot upset a range worked out by simulate_problem,
        // which has already refused --daily.
        o.seed = daily_seed(c.daily);
        c.pilot.same_each_run = true;
    }
    if (!c.today.empty() && !is_day(c.today)) return "--today: expected a date as YYYY-MM-DD, got " + (quoted)(c.today);
    if (!c.today.empty() && !c.replay_file.empty()) return "--today: a replay brings its own day; leave out --today";
    if (!c.record_file.empty() && c.jobs > 0) return "--record: records one run; it does not go with --jobs";
    if (!raw.log_level.empty()) {
        if (raw.log_level == "info")
            c.console_level = eng::LogLevel::Info;
        else if (raw.log_level == "warning")
            c.console_level = eng::LogLevel::Warning;
        else if (raw.log_level == "error")
            c.console_level = eng::LogLevel::Error;
        else
            return "--log-level: expected info, warning or error, got " + quoted(raw.log_level);
    }
    // Applied after --log-level, so --quiet wins whatever the order on the command line: "--quiet
    // --log-level info" still shows errors only.
    if (raw.quiet) c.console_level = eng::LogLevel::Error;

    // Every path, before anything runs: a typo must not cost a thirty-minute soak.
    for (auto& [option, path] : {std::pair<const char*, const std::string&>{"--scene", o.scene_file},
                                 {"--settings", o.settings_file},
                                 {"--script", o.script_file},
                                 {"--replay", c.replay_file}})
        if (!path.empty())
            if (auto p = input_problem(option, path); !p.empty()) return p;
    // One output path to check. The path is a reference into the options, which outlive the loop,
    // and dash_ok is true for --dump-state alone.
    struct Out {
        const char* option;
        const std::string& path;
        bool dash_ok;
    };
    for (const Out& w :
         {Out{"--dump-state", o.dump_file, true}, Out{"--screenshot", o.screenshot_file, false},
          Out{"--audio-out", o.audio_out_file, false}, Out{"--log-file", o.log_file, false},
          Out{"--record", c.record_file, false}})
        if (!w.path.empty())
            if (auto p = output_problem(w.option, w.path, w.dash_ok); !p.empty()) return p;
    // The data folder may be missing, and only something other than a folder in its place is
    // refused. An empty data_dir does not exist as a path, so it passes and gets its default
    // later.
    std::error_code ec;
    if (fs::exists(o.data_dir, ec) && !fs::is_directory(o.data_dir, ec))
        return "--data-dir " + o.data_dir + ": is a file, not a folder";
    if (!raw.data.empty() && fs::exists(raw.data, ec) && !fs::is_directory(raw.data, ec))
        return "--data " + raw.data + ": is a file, not a folder";
    return {};
}

// One pass of CLI11 over the arguments. It writes only the options it meets, so c and raw should
// come in fresh, or values of an earlier pass would remain. r.run becomes true only at the end;
// help and version leave it false and carry their text in output.
ParseOutcome parse_once(const std::vector<std::string>& args, CommandLine& c, Raw& raw) {
    ParseOutcome r;
    CLI::App app{"Swerve: a portrait endless lane-driving game", "swerve"};
    build(app, c, raw);
    std::vector<std::string> reversed(args.rbegin(), args.rend()); // CLI11 takes them last first
    // CLI11's help and version signals derive from ParseError, so their handlers must stand before
    // the general one, or --help would be reported as a usage error.
    try {
        app.parse(reversed);
    } catch (const CLI::CallForHelp&) {
        r.output = app.help();
        return r;
    } catch (const CLI::CallForAllHelp&) {
        r.output = app.help("", CLI::AppFormatMode::All);
        return r;
    } catch (const CLI::CallForVersion&) {
        r.output = app.version() + "\n";
        return r;
    } catch (const CLI::ParseError& e) {
        r.exit_code = 2;
        r.error = e.what();
        return r;
    }
    // An empty value is a mistake, never "not given": `--data-dir ''` must not mean the default folder,
    // nor `--frames ''` no limit.
    for (const CLI::Option* opt : app.get_options()) {
        // A type size of 0 marks a flag, which takes no value and so cannot have an empty one.
        if (opt->get_type_size() == 0 || opt->count() == 0) continue;
        for (const std::string& v : opt->results())
            if (v.empty()) {
                r.exit_code = 2;
                r.error = opt->get_name() + ": expected a value, got an empty one";
                return r;
            }
    }
    r.run = true;
    return r;
}

} // namespace

bool parse_u64(const std::string& text, uint64_t& out) {
    // Digits only: from_chars alone would take "-1" for a signed type and we refuse every sign.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return false;
    // A number past 2^64-1, such as 18446744073709551616, comes back as an out-of-range error and
    // leaves out untouched, so a default held there survives a failed parse.
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && end == text.data() + text.size();
}

// Accepts forms such as "0.5" and "1e3" regardless of the locale. from_chars also reads "inf" and
// "nan", hence the isfinite test, and it stops at the first character that does not fit, so "1.5s"
// fails the end test. On false, out may already have been changed.
bool parse_finite(const std::string& text, double& out) {
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && end == text.data() + text.size() && std::isfinite(out);
}

ParseOutcome parse_command_line(int argc, const char* const* argv, CommandLine& out) {
    // Skips the program's name, so argc must be at least 1.
    std::vector<std::string> args(argv + 1, argv + argc);
    CommandLine first;
    Raw raw;
    ParseOutcome r = parse_once(args, first, raw);
    if (!r.run) return r;

    std::string error;
    // Looked up before the script is read because its options may contain @DATA@. A failure is
    // only kept in error for now; whether it matters is decided after finish.
    std::string data = find_game_data(raw.data, &error);
    // A script that does not exist is passed over here, and finish then reports it under --script.
    if (!first.game.script_file.empty() && fs::exists(first.game.script_file)) {
        auto extra = script_options(first.game.script_file, data);
        if (!extra.empty()) {
            // In front, so that the user's own words come last and win. For the same reason a
            // --script inside the script's options has no effect, and the script's lines are read
            // just once.
            args.insert(args.begin(), extra.begin(), extra.end());
            raw = Raw{};
            // Parses into out and not into first, whose fields already hold the first pass. The
            // caller must therefore hand in a fresh CommandLine.
            r = parse_once(args, out, raw);
            if (!r.run) {
                // The user did not type the faulty words, so the message says which script they
                // came from.
                if (r.exit_code == 2) r.error = first.game.script_file + " #options: " + r.error;
                return r;
            }
        } else {
            out = first;
        }
    } else {
        out = first;
    }

    if (auto problem = finish(out, raw); !problem.empty()) {
        r.run = false;
        r.exit_code = 2;
        r.error = problem;
        return r;
    }
    // Only now the places that need looking up: a usage error is reported as such first. A wrong --data
    // is the user's mistake; data missing from beside the binary is a broken install.
    if (data.empty() &&
        (!raw.data.empty() || out.game.scene_file.empty() || out.game.settings_file.empty())) {
        // Missing data stops the run only when it is needed: --data was given, or the scene or the
        // settings must come from there. With --scene and --settings both given, the run goes on
        // with an empty data_root.
        r.run = false;
        r.exit_code = raw.data.empty() ? 1 : 2;
        r.error = error;
        return r;
    }
    out.game.data_root = data;
    // Filled in after finish, so these two default paths have not been through input_problem as
    // given ones have.
    if (out.game.scene_file.empty()) out.game.scene_file = data + "/scenes/gameplay.json";
    if (out.game.settings_file.empty()) out.game.settings_file = data + "/settings.json";
    // default_data_dir is asked only when --data-dir was not given, and an empty answer is its
    // failure, with the reason in error.
    if (out.game.data_dir.empty() && (out.game.data_dir = default_data_dir(&error)).empty()) {
        r.run = false;
        r.exit_code = 1;
        r.error = error;
        return r;
    }
    return r;
}

} // namespace swerve
