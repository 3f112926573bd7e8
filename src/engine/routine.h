// Resumable routines as C++20 coroutines: `co_await wait_frame();` or `co_await wait_seconds(s);`.
#pragma once

#include <coroutine>
#include <cstddef>
#include <exception>

namespace eng {

// What a routine is waiting for, left in its promise by the awaiters below. The scene reads it
// once the routine has suspended and works out the frame and time at which to resume it; the
// routine itself keeps no timer.
struct RoutineWait {
    enum class Kind { None, Frame, Seconds } kind = Kind::None;
    float seconds = 0;
};

class Routine {
public:
    struct promise_type {
        RoutineWait wait;
        Routine get_return_object() { return Routine(std::coroutine_handle<promise_type>::from_promise(*this)); }
        // The body does not run when the routine is called: it waits for a first resume, so its
        // handle can be handed over beforehand.
        std::suspend_always initial_suspend() noexcept { return {}; }
        // Staying suspended at the end keeps the frame alive, so the holder of the handle can
        // still ask done() and must then destroy it.
        std::suspend_always final_suspend() noexcept { return {}; }
        void return_void() {}
        void unhandled_exception() { std::terminate(); }
        // Routines start and end all through play (a lane change is one): their frames are kept for reuse
        // instead of going back to the heap.
        static void* operator new(std::size_t size);
        static void operator delete(void* frame, std::size_t size) noexcept;
    };
    using Handle = std::coroutine_handle<promise_type>;

    Routine() = default;
    explicit Routine(Handle h) : h_(h) {}
    Routine(Routine&& o) noexcept : h_(o.h_) { o.h_ = nullptr; }
    Routine& operator=(Routine&& o) noexcept {
        if (this != &o) {
            if (h_) h_.destroy();
            h_ = o.h_;
            o.h_ = nullptr;
        }
        return *this;
    }
    Routine(const Routine&) = delete;
    ~Routine() {
        if (h_) h_.destroy();
    }
    // Gives up ownership: the destructor then finds a null handle, and the caller has to destroy
    // the frame.
    Handle release() {
        Handle h = h_;
        h_ = nullptr;
        return h;
    }

private:
    Handle h_;
};

struct WaitFrame {
    bool await_ready() const noexcept { return false; }
    void await_suspend(Routine::Handle h) const noexcept { h.promise().wait = {RoutineWait::Kind::Frame, 0}; }
    void await_resume() const noexcept {}
};

struct WaitSeconds {
    float seconds;
    bool await_ready() const noexcept { return false; }
    void await_suspend(Routine::Handle h) const noexcept { h.promise().wait = {RoutineWait::Kind::Seconds, seconds}; }
    void await_resume() const noexcept {}
};

inline WaitFrame wait_frame() { return {}; }
inline WaitSeconds wait_seconds(float s) { return {s}; }

} // namespace eng
