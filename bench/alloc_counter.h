// Counts heap allocations made through operator new in this program, so a benchmark can show that a
// hot path allocates nothing once it has warmed up.
#pragma once

#include <cstdint>

namespace alloc_counter {

// Allocations through any form of operator new since the program started.
uint64_t count();

} // namespace alloc_counter
