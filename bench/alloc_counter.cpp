/*
 * Replaces the program's global operator new and delete and wraps the C allocator, so that
 * allocations are counted as they happen. Plain and nothrow new go through std::malloc, which
 * lands in the malloc wrapper below, so one such call raises both the operator new counts and the
 * malloc count. Frees leave the counts alone, so callers measure a stretch of code by subtracting
 * two readings.
 */
#include "alloc_counter.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
// Relaxed order is enough because these are bare totals that publish no other data between
// threads.
std::atomic<uint64_t> g_allocations{0};
std::atomic<uint64_t> g_mallocs{0};
// Needs no atomic, since each thread touches only its own copy.
thread_local uint64_t t_allocations = 0;

void* allocate(std::size_t n) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    ++t_allocations;
    // malloc(0) may return null, which would look like a failure here, so an empty request asks
    // for one byte.
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}

void* allocate_aligned(std::size_t n, std::align_val_t al) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    ++t_allocations;
    std::size_t a = static_cast<std::size_t>(al);
    // With n = 20 and a = 16, 35 / 16 * 16 gives 32; n = 0 gives 0, and a is requested instead.
    std::size_t size = (n + a - 1) / a * a; // aligned_alloc wants a multiple of the alignment
    if (void* p = std::aligned_alloc(a, size ? size : a)) return p;
    throw std::bad_alloc();
}
} // namespace

namespace alloc_counter {
uint64_t count() { return g_allocations.load(std::memory_order_relaxed); }
uint64_t malloc_count() { return g_mallocs.load(std::memory_order_relaxed); }
uint64_t thread_count() { return t_allocations; }
} // namespace alloc_counter

// The C allocator, wrapped: the program's definitions take the place of the C library's for every
// library loaded with it (glibc keeps the originals under these names).
extern "C" {
void* __libc_malloc(std::size_t n);
void* __libc_calloc(std::size_t count, std::size_t n);
void* __libc_realloc(void* p, std::size_t n);

// Forwards to the glibc name, as calling malloc here would recurse.
void* malloc(std::size_t n) noexcept {
    g_mallocs.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(n);
}
void* calloc(std::size_t count, std::size_t n) noexcept {
    g_mallocs.fetch_add(1, std::memory_order_relaxed);
    return __libc_calloc(count, n);
}
void* realloc(void* p, std::size_t n) noexcept {
    g_mallocs.fetch_add(1, std::memory_order_relaxed);
    return __libc_realloc(p, n);
}
}

void* operator new(std::size_t n) { return allocate(n); }
void* operator new[](std::size_t n) { return allocate(n); }
// Reports failure by returning null, with the attempt already counted.
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    ++t_allocations;
    return std::malloc(n ? n : 1);
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    ++t_allocations;
    return std::malloc(n ? n : 1);
}
void* operator new(std::size_t n, std::align_val_t a) { return allocate_aligned(n, a); }
void* operator new[](std::size_t n, std::align_val_t a) { return allocate_aligned(n, a); }

// std::free takes memory from both malloc and aligned_alloc, so every form of delete can share it.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
