// Command line and the headless runner: fixed 1/60 s frames, scripts, state dumps.
#pragma once

namespace swerve {
int run_main(int argc, char** argv);
}
