// The autopilot: a bot that plays the real scene the way a decent player does. It sees what the camera
// shows, notices a car only after a human reaction time, swipes (or presses the on-screen buttons of the
// Buttons scheme) into the lane that stays free longest, prefers lanes with coins when it is safe, and
// presses Play, Restart and, if allowed, the revive offer on the screen. It reports one line per run and
// a summary: score, distance, coins and run length, and how the lane changes and the physics held up.
#pragma once

#include "flow/GameManager.h"
#include "values/value_reads.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace eng {
class Object;
}

namespace swerve {

class Game;

// How the bot's rows are written: prose lines, one JSON object a line, or CSV with a header.
enum class ReportFormat { Text, Json, Csv };

struct AutopilotOptions {
    bool enabled = false;
    ReportFormat format = ReportFormat::Text;
    int runs = -1;       // stop after this many runs; -1: play until the runner stops
    bool revive = false; // take a revive offer when it is free or affordable
    bool header = true;  // write the CSV header line first (a --jobs worker leaves it to the parent)
};

class Autopilot {
public:
    Autopilot(Game& game, AutopilotOptions options, uint64_t seed, std::FILE* out);
    ~Autopilot();
    Autopilot(const Autopilot&) = delete;
    Autopilot& operator=(const Autopilot&) = delete;

    // The bot playing now, if any: scripts and dumps read its books.
    static Autopilot* live();
    // Its books by name: runs, revives, laneChanges, settled, offCentre, longestSettle, settledFar,
    // longestSettleFar (lane changes that began beyond kFar up the road), furthest, nanFrames.
    std::map<std::string, double> stats() const;
    static constexpr float kFar = 4000; // world units up the road: far enough that floats there are 16 times coarser than at the origin

    // Looks at the game and acts for the coming frame (UI presses, touches).
    void before_frame();
    // Keeps the books after the frame: coins, lane changes, the physics, the end of a run.
    void after_frame();
    bool done() const { return options_.runs >= 0 && static_cast<int>(finished_.size()) >= options_.runs; }
    // The last lines: means and spreads of the finished runs; lane changes and the physics.
    void print_summary() const;

    struct Run {
        float score = 0;
        float distance = 0;
        int coins = 0;
        float length = 0; // scaled seconds of driving
        int revives = 0;
    };
    // Everything the summary is made of, so that runs played by several bots (--jobs) add up to one.
    struct Books {
        std::vector<Run> runs;
        int changes = 0, settled = 0, off_centre = 0, settled_far = 0, revives = 0, nan_frames = 0;
        double longest_settle = 0, longest_settle_far = 0;
        float furthest = 0;
        void add(const Books& other); // the other's runs come after ours
    };
    Books books() const;
    static std::map<std::string, double> stats_of(const Books& b);
    static void print_header(std::FILE* out, const AutopilotOptions& options);
    static void print_run(std::FILE* out, size_t number, const Run& r, const AutopilotOptions& options);
    static void print_summary(std::FILE* out, const Books& b, const AutopilotOptions& options);

private:
    struct LaneView {
        float ttc = 1e9f;     // seconds until the player would reach the nearest car in this lane
        bool blocked = false; // a car beside the player: no way into or through this lane now
        int coins = 0;        // pickups ahead in this lane
    };

    void menu();
    void game_over();
    void drive();
    static constexpr int kLanes = 3; // lanes -1, 0, 1
    void look(std::array<LaneView, kLanes>& lanes);
    void change_lane(int dir);
    // Presses a control where it lies on the screen, releases it next frame, then runs `after`.
    void tap(const std::string& path, std::function<void()> after);
    void start_run();
    void open_segment(); // a revive: the run goes on
    void end_segment();
    void finish_run();
    float think_time(float lo, float hi);
    std::string state() const;

    Game& game_;
    AutopilotOptions options_;
    std::mt19937_64 rng_;
    std::FILE* out_;

    // Gestures in progress: one step a frame (a finger down, moved, lifted; a press and release).
    std::deque<std::function<void()>> steps_;
    std::string prev_state_;
    float wait_ = 0;             // seconds to wait before the next UI decision
    double next_look_ = 0;       // unscaled time of the next driving decision
    // When each car on the screen (by handle) is noticed: first sight plus a reaction time.
    std::map<uint64_t, double> first_seen_;
    double last_sweep_ = 0;

    bool in_run_ = false;
    bool awaiting_revive_ = false;
    double revive_asked_at_ = 0;
    Run run_;
    float run_start_y_ = 0;
    float crash_y_ = 0;
    bool crash_noted_ = false;
    int last_coin_ = 0;
    mutable values::KeptRead state_read_{GameManager::GV_GAMESTATE}; // read every frame
    values::KeptRead coin_read_{GameManager::GV_COIN};
    bool segment_open_ = false;
    std::vector<Run> finished_;

    // Lane changes asked for and how they ended.
    bool change_pending_ = false;
    bool change_switching_ = false;
    double change_started_ = 0;
    float change_from_y_ = 0;
    int changes_ = 0, settled_ = 0, off_centre_ = 0, settled_far_ = 0, revives_ = 0;
    double longest_settle_ = 0, longest_settle_far_ = 0;
    float furthest_ = 0;
    int nan_frames_ = 0;
};

} // namespace swerve
