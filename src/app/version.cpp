#include "app/version.h"

// The one place the build's version comes in (a definition for this file only).
#ifndef SWERVE_VERSION
#error "SWERVE_VERSION is defined by the build for this file"
#endif

namespace swerve {

const char* build_version() { return SWERVE_VERSION; }

} // namespace swerve
