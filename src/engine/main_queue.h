// Work posted from any thread, run on the main thread at one fixed point of the next frame.
#pragma once

#include <functional>
#include <mutex>
#include <vector>

namespace eng {

class MainThreadQueue {
public:
    void post(std::function<void()> work);

    // Called by the frame loop before it drains: lets outside sources (the SDK stand-ins) deliver
    // everything due by `unscaled_now`, so a headless run stays deterministic. Main thread only.
    using Barrier = std::function<void(double unscaled_now)>;
    void add_barrier(Barrier barrier);
    void clear_barriers();

    // Runs the work posted so far in posting order; work posted while draining waits for the next frame.
    void drain(double unscaled_now);
    size_t pending() const;

private:
    mutable std::mutex mutex_;
    std::vector<std::function<void()>> queue_;
    std::vector<std::function<void()>> running_;
    std::vector<Barrier> barriers_;
};

} // namespace eng
