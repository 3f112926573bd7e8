// The game's entry point: the program (src/app) with the offline tools (src/tools) it reaches from the
// command line.
#include "app/runner.h"
#include "tools/fairness.h"
#include "tools/feel_report.h"
#include "tools/job_runner.h"
#include "tools/simulate.h"

int main(int argc, char** argv) {
    swerve::Tools tools;
    tools.feel_report = swerve::feel_report;
    tools.fairness = swerve::run_fairness;
    tools.simulate = swerve::run_simulation;
    tools.merge = swerve::run_merge;
    tools.jobs = swerve::run_jobs;
    return swerve::run_main(argc, argv, tools);
}
