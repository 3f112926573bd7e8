// The game's entry point: the headless runner now, the windowed front-end later.
#include "app/runner.h"

int main(int argc, char** argv) { return swerve::run_main(argc, argv); }
