// Counts heap allocations in this program, so a benchmark can show that a hot path allocates nothing
// once it has warmed up: calls of operator new (our code), and calls of malloc, calloc and realloc,
// which also catch what Box2D allocates for itself.
#pragma once

#include <cstdint>

namespace alloc_counter {

// Allocations through any form of operator new since the program started.
uint64_t count();
// Calls of malloc, calloc and realloc since the program started (operator new included, as it uses malloc).
uint64_t malloc_count();
// Allocations through operator new on the calling thread only (the game's frame, without what the SDK
// stand-ins' own threads allocate meanwhile).
uint64_t thread_count();

} // namespace alloc_counter
