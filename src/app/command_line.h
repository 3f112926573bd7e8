// The command line: every option read and checked before anything runs, so that a mistake costs the
// user nothing but a message (exit code 2) and never half a run.
#pragma once

#include "app/autopilot.h"
#include "app/game.h"
#include "engine/log.h"

#include <string>
#include <vector>

namespace swerve {

struct CommandLine {
    Options game;
    AutopilotOptions pilot;
    std::string record_file; // --record: write the run's replay here
    std::string replay_file; // --replay: play this replay back and check it
    bool watch = false;      // --watch: with --replay, in the window at the recorded pace
    std::string daily; // --daily: the day's road (YYYY-MM-DD, UTC), its vehicle and its board
    std::string today; // --today: the day the game takes for today (YYYY-MM-DD); empty: the UTC clock's
    bool feel_report = false; // --feel-report: print how the level feels for every vehicle and exit
    bool fairness = false; // --fairness: check the level's traffic shapes and exit
    int jobs = 0; // with --runs or --simulate: worker processes to spread the runs over; 0: play them here
    bool simulate = false;        // --simulate N or --seeds A..B: the balancing simulator
    uint64_t seed_first = 0, seed_last = 0; // the seeds it plays, both included
    std::string report_dir;       // --report: where the simulator's report and charts go
    std::vector<std::string> merge_dirs; // --merge-reports: shard reports to join into --report
    eng::LogLevel console_level = eng::LogLevel::Info; // what standard error shows (the log file gets all)
};

struct ParseOutcome {
    bool run = false;   // false: exit at once with `exit_code`
    int exit_code = 0;  // 0 after --help and --version, 2 for a usage error
    std::string output; // for standard output (help, version)
    std::string error;  // one message for standard error, without the program's name
};

// Reads argv. A script's own "#options: ..." lines come first, so the command line overrides them;
// "@DATA@" in them stands for the game's data folder.
ParseOutcome parse_command_line(int argc, const char* const* argv, CommandLine& out);

// The strict readers behind the numeric options; false when `text` is not wholly such a number.
bool parse_u64(const std::string& text, uint64_t& out);
bool parse_finite(const std::string& text, double& out);

} // namespace swerve
