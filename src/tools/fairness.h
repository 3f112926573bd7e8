// `--fairness`: for every traffic shape the level spawns, at every difficulty step, and for every
// vehicle the player can drive, is there always a lane the player can reach before the traffic
// arrives? The vehicles' cruising speeds and lane-change times are measured in the real scene; the
// shapes and the spawner's steps are read from it; the check itself is the model below.
//
// The model. Lanes are a car's width apart or more: a car is clear of a lane once its centre has moved
// a car's width from that lane's centre. A shape is placed `spawn_ahead` units ahead of the player; each of its cars drives at its
// slowest possible speed (the slowest vehicle its spot may draw, times the spot's factor), which is
// the soonest the player reaches it. A car that changes lane may be in any lane its changes can reach
// by then. For every way the cars can end up, some lane must be free when they are reached, and the
// player, starting from the worst lane it may be in, must get there in time: lanes to cross times the
// lane-change time, after a reaction time, within the time it has (until the first car is reached,
// and no longer than the spawn interval of the step, since the shape before took the player's
// attention until then). When a car's last possible change comes later than that, the player must
// already avoid every lane that change could take it to.
//
// The road ahead is only as long as the screen shows ahead of the car's nose (`sight`, each vehicle's
// own: a long car sees less): the player reacts to a car once it has
// come into view, so the time it has is also bounded by how long the first car is in view before it is
// reached. Two more cases are judged the same way. A pair: shape A, then shape B one spawn interval of
// the step later; from whichever lane A left free the player ends up in, it must reach a lane B leaves
// free, starting once it has noticed B (or once it is past A, when the way crosses a lane A holds).
// Boost: each shape met at the vehicle's boosted speed, where a car in view is reached far sooner, in
// the view the screen shows while boosting (`boost_sight`: pulled back, further ahead).
#pragma once

#include "app/autopilot.h"
#include "app/game.h"

#include <cstdio>
#include <string>
#include <vector>

namespace swerve {

struct FairSpot {
    int lane = 0;      // -1, 0, 1
    float y = 0;       // ahead of the shape's origin, world units
    float speed = 0;   // slowest forward speed, units/s
    int type = 0;      // 0 stays, 1 changes once, 2 keeps changing, 3 stalled (stays)
    float first_min = 0, first_max = 0, pause = 0; // lane-change timing, s
};

struct FairShape {
    std::string name;
    std::vector<FairSpot> spots;
};

struct FairDriver {
    std::string vehicle;
    float speed = 0;       // cruising speed, units/s
    float boost_speed = 0; // forward speed with boost held, units/s (0: not measured, boost not judged)
    float lane_change = 0; // s from asking for the next lane to settling in it
    float clear_one = 0;   // s from asking for the next lane until the car is clear of its old one
    float clear_two = 0;   // s from asking for the lane after next until the car is clear of the one between
    // Units of road in view ahead of this car's nose, plain and with boost held (0: the level's figure);
    // a short car sees further than a long one.
    float sight = 0, boost_sight = 0;
};

struct FairLevel {
    std::vector<FairShape> shapes;
    std::vector<float> intervals; // s between shapes at each difficulty step, from the first
    float spawn_ahead = 30;       // units between the player and a new shape
    float sight = 0;              // units of road the player sees ahead of its car (0: as far as it likes)
    float boost_sight = 0;        // the same while boosting, the view pulled back (0: as `sight`)
    // A traffic car changing lane: s from the start until it takes up the new lane, and until it has
    // left the old one (both lanes are taken in between).
    float traffic_enter = 0.5f, traffic_leave = 0.8f;
};

struct FairVerdict {
    std::string shape, vehicle;
    std::string then;   // a pair: the shape that follows `shape`; empty for a shape alone
    bool boost = false; // met at boost speed
    int step = 0;
    float interval = 0;
    std::string reason;
};

inline constexpr float kFairReactionSeconds = 0.3f; // a player's reaction to what the road shows
inline constexpr float kHumanFairReactionSeconds = 0.6f; // the human model's (--bot human): its usual reaction

// Every unfair case: empty when the level is fair for every driver. Each shape, each ordered pair and
// each shape at boost is reported at the first difficulty step it fails at.
std::vector<FairVerdict> check_fairness(const FairLevel& level, const std::vector<FairDriver>& drivers,
                                        float reaction = kFairReactionSeconds);

// Whether a crash into a car of `shape`, placed after `before` (empty: none or unknown), at difficulty
// step `step`, at boost or not, could have been avoided by the player the check has in mind: the shape,
// the pair and, at boost, the shape at boost speed are all fair at that step. An unknown shape is not.
bool crash_avoidable(const FairLevel& level, const FairDriver& driver, const std::string& shape, const std::string& before,
                     int step, bool boost, float reaction);

// The level and the drivers as --fairness measures them: `only` >= 0 measures that vehicle alone.
// False with *error.
bool measure_fairness(const Options& o, int only, FairLevel& level, std::vector<FairDriver>& drivers, std::string* error);

// Reads the level from the scene of `o` and measures its vehicles (each in a fresh game in a scratch
// folder under o.data_dir), then prints the verdicts for a player who reacts as `pilot.bot` does (the
// expert in kFairReactionSeconds, the human model in kHumanFairReactionSeconds).
// Exit code: 0 fair, 1 unfair, 2 no level.
int run_fairness(const Options& o, std::FILE* out, const AutopilotOptions& pilot = {});

} // namespace swerve
