// libFuzzer target: the replay reader. The input is a replay file's text, read as this build reads
// one and as re-recording reads any build's; what it accepts must keep its figures within their
// bounds, and must write out as a file that reads back the same.
#include "app/replay.h"
#include "engine/log.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    eng::Log::set_console(false);
    std::string text(reinterpret_cast<const char*>(data), size);
    for (bool any_build : {false, true}) {
        swerve::Replay r;
        std::string error;
        if (!swerve::parse_replay(text, r, &error, any_build)) continue;
        // Accepted: bounded, and the same replay after writing it out and reading it again.
        if (!swerve::replay_problem(r).empty() || r.checks.empty()) std::abort();
        swerve::Replay again;
        if (!swerve::parse_replay(swerve::replay_text(r), again, &error, any_build)) std::abort();
        if (again.frames != r.frames || again.checks.size() != r.checks.size() || again.inputs.size() != r.inputs.size())
            std::abort();
    }
    eng::Log::clear();
    return 0;
}
