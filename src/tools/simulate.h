// `--simulate N --report DIR`: the balancing simulator. The bot plays one run on each seed (a fresh
// game in its own worker process, taking the revive offers it can), and the report gathers, per run,
// its length, score, coins, gems, revives and the cause of every crash: the traffic shape the car hit
// came from, the difficulty step the road was at and the lane. DIR/report.json holds every run's
// record and the distributions made from them; the SVG charts beside it are drawn from the same.
//
// Shards: a report keeps the runs themselves (sorted by seed, figures rounded to fixed places), so
// `--merge-reports` joins reports of disjoint seed ranges into exactly the report of all their seeds
// played at once, whatever the machines and the number of jobs.
#pragma once

#include "app/autopilot.h"
#include "engine/json_file.h"
#include "app/game.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace swerve {

inline constexpr int kReportFormat = 1;
// Game seconds a simulated run may last before it is cut short (and marked unfinished).
inline constexpr double kSimulatedRunLimit = 3600;

// What a report read back may hold: a shard's figures are checked against these before they are added
// up, so a crafted file is refused instead of overflowing a total or sizing a table.
inline constexpr double kMaxRunSeconds = 1e6;        // s, a run's length (the command line's --seconds limit)
inline constexpr double kMaxRunFigure = 1e12;        // a run's score and distance, points and units
inline constexpr int64_t kMaxRunCount = 1000000000;  // a run's coins, gems and revives
inline constexpr size_t kMaxRunCrashes = 100000;     // crashes in one run (one per revive, and the last)
inline constexpr int64_t kMaxDifficultyStep = 10000; // the simulator counts steps up to this
inline constexpr size_t kMaxNameBytes = 4096;        // a build, level digest, shape or lane name
inline constexpr size_t kMaxReportRuns = 1000000;    // runs in one report, shards joined (the --seeds limit)
inline constexpr uint64_t kMaxReportCrashes = 1000000000; // crashes, and traffic placed, in one report: totals are ints
inline constexpr size_t kMaxRunShapes = 10000;       // traffic shapes named in one run's spawnsByShape
inline constexpr int64_t kMaxTheme = 1000000;        // a road theme's index
inline constexpr int64_t kMaxVehicle = 1000000;      // a vehicle's index (-1: the one the first start owns)
// The size of one shard's file and the values in it (about 12 a run and 4 a crash).
inline constexpr eng::JsonLimits kReportLimits{256u << 20, 20, 16u << 20};

struct SimCrash {
    std::string shape; // the traffic shape's template, "unknown" when the car hit came from none
    int step = 0;      // the difficulty step: how many times the traffic's interval has shortened
    std::string lane;  // left, middle, right
    double life = 0;   // s since the run's start or the last revive (kept to 0.01 s)
    int theme = 0;     // the road theme the car was in (the gameplay manager's index; the opening section counts as 0)
    int themesSeen = 1; // road themes the car was in during this life, the one it started in counted
    std::string after;      // the shape placed just before the one hit ("" when none)
    bool boost = false;     // the car was going faster than it cruises: boost held, or not long let go
    bool avoidable = true;  // the fairness check finds the shape, the pair it ends and (at boost) the shape at boost fair
    double speed = 0;       // the car's forward speed at the crash (not kept: it decides `boost`)
    int coins = 0;          // coins the life earned: pickups, near misses and missions
};

// Where coins came from.
struct SimCoins {
    int pickups = 0, nearMisses = 0, missions = 0;
    int total() const { return pickups + nearMisses + missions; }
};

struct SimRun {
    uint64_t seed = 0;
    bool finished = true; // false: the run was cut short at the time limit
    double length = 0;    // s of driving, revives included
    double score = 0, distance = 0;
    int coins = 0, gems = 0, revives = 0;
    int nearMisses = 0, missionsDone = 0; // over the whole run, revives included
    SimCoins coinsBySource;               // likewise
    int reviveCoins = 0;                  // coins paid for revives
    std::vector<SimCrash> crashes;
    std::map<std::string, int> spawnsByShape; // traffic shapes placed on the road in the run, by template
    double openLife = 0; // an unfinished run: s of the life still driving when it was cut short
};

// A life's 5-second steps: kHazardStep s each, from 0.
inline constexpr double kHazardStep = 5;

struct SimReport {
    std::string build;
    BotKind bot = BotKind::Expert; // who drove
    int vehicle = -1;              // the vehicle driven (--vehicle); -1: the one the first start owns
    std::string level; // a digest of the scene files and settings played: shards of other levels do not merge
    std::vector<SimRun> runs; // sorted by seed
};

// The report as written (runs, summary, crash causes); the same report gives the same bytes.
nlohmann::json report_json(const SimReport& r);
bool report_from_json(const nlohmann::json& j, SimReport& out, std::string* error);
// Joins shards: the same build and level, no seed in two of them. False with *error.
bool merge_reports(const std::vector<SimReport>& shards, SimReport& out, std::string* error);
// DIR/report.json and the charts (made when missing). False with *error.
bool write_report(const std::string& dir, const SimReport& r, std::string* error);

// Plays seeds first .. last (both included) on `jobs` workers and writes the report into `dir`.
// Returns the exit code.
int run_simulation(const Options& o, uint64_t first, uint64_t last, int jobs, const std::string& dir, std::FILE* out,
                   const AutopilotOptions& bot = {});
// Reads DIR/report.json of each of `dirs` and writes their merge into `dir`.
int run_merge(const std::vector<std::string>& dirs, const std::string& dir, std::FILE* out);

} // namespace swerve
