#include "engine/main_queue.h"

namespace eng {

void MainThreadQueue::post(std::function<void()> work) {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(work));
}

void MainThreadQueue::add_barrier(Barrier barrier) { barriers_.push_back(std::move(barrier)); }

void MainThreadQueue::clear_barriers() { barriers_.clear(); }

void MainThreadQueue::drain(double unscaled_now) {
    // Barriers are added and run on the main thread only, so they need no copy (and no allocation).
    for (auto& b : barriers_) b(unscaled_now);
    {
        std::lock_guard lock(mutex_);
        running_.swap(queue_);
    }
    for (auto& work : running_) work();
    running_.clear();
}

size_t MainThreadQueue::pending() const {
    std::lock_guard lock(mutex_);
    return queue_.size();
}

} // namespace eng
