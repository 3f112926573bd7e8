// Memory for a kind of object that comes and goes all through play (a traffic car's controller): a
// block given back is kept for the next one made, so that once play has had as many alive at once as it
// ever has, making one allocates nothing. A class takes it with ENG_RECYCLED_MEMORY(Class) among its
// members. One list per thread (blocks are never handed between threads); under AddressSanitizer the
// plain allocator, so that a use after the end is still caught.
#pragma once

#include <cstddef>
#include <new>

namespace eng {

#if defined(__SANITIZE_ADDRESS__)
#define ENG_RECYCLED_PLAIN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ENG_RECYCLED_PLAIN 1
#endif
#endif

template <class T>
class RecycledBlocks {
public:
    static void* take(std::size_t n) {
#ifndef ENG_RECYCLED_PLAIN
        if (n == sizeof(T) && free_) {
            Block* b = free_;
            free_ = b->next;
            return b;
        }
#endif
        return ::operator new(n);
    }
    static void give(void* p, std::size_t n) noexcept {
        if (!p) return;
#ifndef ENG_RECYCLED_PLAIN
        if (n == sizeof(T)) { // a class derived from T, larger, goes back to the heap
            Block* b = static_cast<Block*>(p);
            b->next = free_;
            free_ = b;
            return;
        }
#endif
        ::operator delete(p, n);
    }

private:
    struct Block {
        Block* next;
    };
    static_assert(sizeof(T) >= sizeof(Block));
    static inline thread_local Block* free_ = nullptr;
};

} // namespace eng

#define ENG_RECYCLED_MEMORY(T)                                                                        \
    static void* operator new(std::size_t n) { return ::eng::RecycledBlocks<T>::take(n); }            \
    static void operator delete(void* p, std::size_t n) noexcept { ::eng::RecycledBlocks<T>::give(p, n); }
