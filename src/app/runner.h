// Command line and the headless runner: fixed frames (1/60 s unless asked otherwise), scripts, state dumps.
#pragma once

namespace swerve {
int run_main(int argc, char** argv);
}
