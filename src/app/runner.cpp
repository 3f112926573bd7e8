#include "app/runner.h"

namespace swerve {
int run_main(int, char**) { return 0; }
}
