// The autopilot: a bot that plays the real scene the way a decent player does. It sees what the camera
// shows, notices a car only after a human reaction time, swipes (or presses the on-screen buttons of the
// Buttons scheme) into the lane that stays free longest, prefers lanes with coins when it is safe, and
// presses Play, Restart and, if allowed, the revive offer on the screen. It reports one line per run and
// a summary: score, distance, coins and run length, and how the lane changes and the physics held up.
//
// Two drivers share that play (`--bot`). The expert notices a car 0.18 to 0.35 s after it comes into
// view and sees at once where a car that begins to change lanes is going. The human model is a player
// new to the game, with the reaction times people have: its parameters are `HumanModel`'s below. Every
// draw of either comes from the bot's own generator, seeded from the run's seed, so a seed plays the
// same lines every time.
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

// Who drives: `expert`, the bot as it always played, or `human`, the human model.
enum class BotKind { Expert, Human };

// The human model's parameters.
struct HumanModel {
    // Seconds from a car coming into view, or from a car in view beginning to change lanes, until the
    // player acts on it, drawn uniformly for each.
    float reactMin = 0.45f, reactMax = 0.75f;
    // The share of those reactions that come during a lapse of attention, and what a lapse adds (s).
    float lapseChance = 0.10f;
    float lapseMin = 0.4f, lapseMax = 0.9f;
    // Boost: while no car is noticed ahead in its lane, the player starts to hold boost at this rate (a
    // second), holds it for boostMin to boostMax seconds and lets go early once a car is noticed there.
    float boostRate = 0.02f;
    float boostMin = 1.0f, boostMax = 3.0f;
};
inline constexpr HumanModel kHumanModel{};

// "expert" or "human".
const char* bot_name(BotKind kind);

struct AutopilotOptions {
    bool enabled = false;
    ReportFormat format = ReportFormat::Text;
    int runs = -1;       // stop after this many runs; -1: play until the runner stops
    bool revive = false; // take a revive offer when it is free or affordable
    bool header = true;  // write the CSV header line first (a --jobs worker leaves it to the parent)
    BotKind bot = BotKind::Expert;
    int vehicle = -1; // --vehicle: the vehicle the bot drives, put on the road unbought; -1: the one owned
    // The daily road: every run is the same attempt at the same road, so the bot takes each with the
    // same dice (its think times start over from the seed), and the same bot drives the same line.
    bool same_each_run = false;
};

// `--vehicle`: puts vehicle `id` on the road as the player's car, bought by no one and saved nowhere (the
// ownership string reads the same before and after). False with *error when the level has no such vehicle.
bool drive_vehicle(int id, std::string* error);

struct Options;
// How many vehicles the level of `o` has, from a game started in a scratch folder under o.data_dir;
// -1 with *error when it does not start.
int level_vehicle_count(const Options& o, std::string* error);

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
        bool car_ahead = false; // a car noticed ahead in this lane, closing or not
    };
    // What the bot knows of one car on the screen.
    struct Seen {
        double noticed = 0;        // when the car itself is noticed
        bool switching = false;    // it was changing lanes at the last look
        double switch_noticed = 0; // when that lane change is noticed (the human model)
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
    float reaction(); // the time to notice something new on the road
    void boost(bool on);
    void drive_boost(const std::array<LaneView, kLanes>& lanes, int lane, double now);
    std::string state() const;

    Game& game_;
    AutopilotOptions options_;
    std::mt19937_64 rng_;
    uint64_t seed_ = 0;
    std::FILE* out_;

    // Gestures in progress: one step a frame (a finger down, moved, lifted; a press and release).
    std::deque<std::function<void()>> steps_;
    std::string prev_state_;
    float wait_ = 0;             // seconds to wait before the next UI decision
    double next_look_ = 0;       // unscaled time of the next driving decision
    // What is known of each car on the screen (by handle): first sight plus a reaction time.
    std::map<uint64_t, Seen> first_seen_;
    bool boosting_ = false; // the human model holds boost
    double boost_until_ = 0;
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
    bool vehicle_chosen_ = false;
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
