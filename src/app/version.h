// The program's version, as `--version` prints it and as replays and reports record the build.
#pragma once

namespace swerve {

// The project's version from the build (CMake's project version), e.g. "0.1.0".
const char* build_version();

} // namespace swerve
