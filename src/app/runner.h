// Command line and the headless runner: fixed frames (1/60 s unless asked otherwise), scripts, state dumps.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace swerve {

struct AutopilotOptions;
struct Options;

// The offline tools the command line reaches (src/tools). The program's entry point hands them in: the
// tools are built on the program, so the program does not name them itself.
struct Tools {
    int (*feel_report)(Options o, std::FILE* out) = nullptr;
    int (*fairness)(const Options& o, std::FILE* out, const AutopilotOptions& pilot) = nullptr;
    int (*simulate)(const Options& o, uint64_t first, uint64_t last, int jobs, const std::string& dir,
                    std::FILE* out, const AutopilotOptions& pilot) = nullptr;
    int (*merge)(const std::vector<std::string>& dirs, const std::string& dir, std::FILE* out) = nullptr;
    int (*jobs)(const Options& o, const AutopilotOptions& pilot, int jobs, std::FILE* out) = nullptr;
};

int run_main(int argc, char** argv, const Tools& tools);

} // namespace swerve
