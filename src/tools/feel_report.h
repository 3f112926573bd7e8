// The feel report (`--feel-report`): how the level plays at the size a person sees it, measured on the
// real scene data for every vehicle as the player's car — the lane and the car as shares of the screen's
// width, the warning a car coming into view gives at the usual closing speed, how fast the road scrolls
// with boost, how long a lane change takes to settle and how far it overshoots, how soon an input reaches
// the steering, and how the traffic interval ramps over a run. Each figure is printed beside the number
// it has to meet; the exit code is 0 when all of them meet it, 1 when any misses, 2 when the game cannot
// start.
#pragma once

#include "app/game.h"

#include <cstdio>

namespace swerve {

// Runs the report in a headless game of its own, on a throw-away data directory (the player's store is
// never touched).
int feel_report(Options o, std::FILE* out);

} // namespace swerve
