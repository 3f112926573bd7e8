// `--runs N --jobs J`: the bot's runs spread over J worker processes. Each run is a fresh game (its own
// process, data directory and seed, derived from --seed and the run's number), so a run plays the same
// whichever worker takes it and whatever else runs beside it: the same lines, in run order, for any J.
#pragma once

#include "app/autopilot.h"
#include "app/game.h"

#include <cstdint>
#include <cstdio>

namespace swerve {

// The seed of run `index` (from 0) of a --jobs batch.
uint64_t job_run_seed(uint64_t seed, int index);

// Plays `pilot.runs` runs on `jobs` workers; prints each run's line in run order and then the summary
// to `out`, and each run's log lines, in run order too, to standard error. Returns the exit code.
int run_jobs(const Options& options, const AutopilotOptions& pilot, int jobs, std::FILE* out);

} // namespace swerve
