#include "engine/routine.h"

#include <new>

namespace eng {
namespace {

// Frames are kept by size class; a frame freed on another thread is kept there. The largest routine of
// the game is a few hundred bytes; bigger ones go to the heap as usual.
constexpr std::size_t kClassBytes = 64;
constexpr std::size_t kClasses = 16; // up to 1 KB

struct FreeFrame {
    FreeFrame* next;
};

FreeFrame*& free_list(std::size_t cls) {
    thread_local FreeFrame* heads[kClasses] = {};
    return heads[cls];
}

std::size_t class_of(std::size_t size) { return (size + kClassBytes - 1) / kClassBytes - 1; }

} // namespace

void* Routine::promise_type::operator new(std::size_t size) {
    std::size_t cls = class_of(size);
    if (cls >= kClasses) return ::operator new(size);
    FreeFrame*& head = free_list(cls);
    if (FreeFrame* f = head) {
        head = f->next;
        return f;
    }
    return ::operator new((cls + 1) * kClassBytes);
}

void Routine::promise_type::operator delete(void* frame, std::size_t size) noexcept {
    std::size_t cls = class_of(size);
    if (cls >= kClasses) {
        ::operator delete(frame);
        return;
    }
    auto* f = static_cast<FreeFrame*>(frame);
    f->next = free_list(cls);
    free_list(cls) = f;
}

} // namespace eng
