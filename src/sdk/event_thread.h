// The thread on which one SDK stand-in raises its events, with the clock that times them.
// Virtual mode (headless runs, tests): an event runs only once the main thread says that virtual
// time has reached its due time, so the same calls always give the same event times. Real mode (a
// windowed front-end): the thread sleeps until each event is due against the steady clock.
// Threadless (the browser build, and tests of it natively): no thread is started; the main thread runs
// each event itself from advance_to, in the order and at the times the thread would have.
#pragma once

#include "sdk/inline_job.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace sdk {

enum class ClockMode { Virtual, Real };

const char* clock_mode_name(ClockMode mode);

class EventThread {
  public:
    explicit EventThread(std::string name);
    ~EventThread();
    EventThread(const EventThread&) = delete;
    EventThread& operator=(const EventThread&) = delete;

    // Starts the thread at time 0. Real mode measures time from `epoch`, so that several stand-ins
    // started together share one clock. Starting a running thread restarts it.
    void start(ClockMode mode,
               std::chrono::steady_clock::time_point epoch = std::chrono::steady_clock::now());
    // Joins the thread; events not run yet are dropped.
    void stop();
    bool running() const;
    ClockMode mode() const;
    const std::string& name() const { return name_; }

    // The time a new event is measured from: inside an event of any SDK thread, that event's due time
    // (so chains of events keep exact virtual times); otherwise the last time advanced to (virtual)
    // or the steady clock (real).
    double now() const;

    // Queues `work` to run on this thread at now() + delay (negative delays count as 0). Events due at
    // the same time run in the order they were scheduled. Ignored when the thread is not running.
    void schedule_after(double delay_seconds, InlineJob work);

    // Virtual mode: blocks until every event due at or before `t` has run, including the events those
    // events schedule with due times up to `t`, then holds virtual time at `t`. Real mode: nothing.
    // Must not be called from an SDK thread (it would wait for itself).
    void advance_to(double t);

    // Due time of the earliest queued event; false when none is queued.
    bool next_due(double& due) const;
    // The same without taking the lock (+infinity when none is queued): exact on the main thread of a
    // virtual clock, where nothing else schedules between barriers; a hint anywhere else.
    double next_due_hint() const { return front_due_.load(std::memory_order_acquire); }
    size_t pending() const;
    bool on_this_thread() const;

    // True when the calling thread is running an event of some EventThread; `due` receives its due time.
    static bool in_event(double& due);

    // Threadless mode for stand-ins started from now on (the default where there are no threads).
    // advance_to then runs what is due on the caller's thread, in real mode as well as virtual.
    static void set_threadless(bool on);
    static bool threadless();

  private:
    struct Item {
        double due;
        uint64_t seq;
        InlineJob work;
    };
    static bool later(const Item& a, const Item& b);
    double clock_locked() const;
    void run();
    void run_due_inline(double t, std::unique_lock<std::mutex>& lock);
    Item take_front_locked(); // the earliest event, out of the queue; the caller holds the lock

    std::string name_;
    mutable std::mutex mutex_;
    std::condition_variable wake_; // the SDK thread waits here for due work or stop
    std::condition_variable idle_; // advance_to waits here for the thread to finish what is due
    std::vector<Item> queue_;      // a heap ordered by (due, seq)
    std::atomic<double> front_due_{std::numeric_limits<double>::infinity()}; // queue_.front().due, kept under the lock
    void note_front_locked() {
        front_due_.store(queue_.empty() ? std::numeric_limits<double>::infinity() : queue_.front().due,
                         std::memory_order_release);
    }
    uint64_t next_seq_ = 0;
    double virtual_now_ = 0;
    double run_limit_ = 0; // virtual events due up to here may run; -inf outside advance_to
    bool busy_ = false;
    bool stop_ = false;
    bool running_ = false;
    bool inline_ = false; // threadless: advance_to runs the events
    ClockMode mode_ = ClockMode::Virtual;
    std::chrono::steady_clock::time_point epoch_{};
    std::thread thread_;
};

// How every stand-in starts and stops. Its state (a `mutex` and a `running` flag among the rest) is put
// back to a fresh start by `reset` and marked running under its lock before its thread starts; on the
// way down it is marked stopped before the thread is joined. A call from the game therefore never
// finds a stand-in half started or half stopped.
template <class State, class Reset>
void start_stand_in(State& s, EventThread& thread, ClockMode mode, std::chrono::steady_clock::time_point epoch,
                    Reset&& reset) {
    {
        std::lock_guard lock(s.mutex);
        reset(s);
        s.running = true;
    }
    thread.start(mode, epoch);
}

template <class State>
void stop_stand_in(State& s, EventThread& thread) {
    {
        std::lock_guard lock(s.mutex);
        s.running = false;
    }
    thread.stop();
}

} // namespace sdk
