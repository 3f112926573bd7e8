#include "sdk/event_thread.h"

#include <algorithm>
#include <limits>

namespace sdk {
namespace {

// Set while the calling thread runs an event, so that work scheduled from inside an event is timed
// from the event's due time and not from whatever the clock says meanwhile.
thread_local bool tls_in_event = false;
thread_local double tls_due = 0;
thread_local const EventThread* tls_thread = nullptr;

constexpr double kNotAdvancing = -std::numeric_limits<double>::infinity();

#if defined(__EMSCRIPTEN__) && !defined(__EMSCRIPTEN_PTHREADS__)
std::atomic<bool> g_threadless{true}; // a page without threads can still be served by any static host
#else
std::atomic<bool> g_threadless{false};
#endif

} // namespace

void EventThread::set_threadless(bool on) {
    g_threadless.store(on);
}

bool EventThread::threadless() {
    return g_threadless.load();
}

const char* clock_mode_name(ClockMode mode) {
    return mode == ClockMode::Real ? "real" : "virtual";
}

EventThread::EventThread(std::string name) : name_(std::move(name)) {}

EventThread::~EventThread() {
    stop();
}

bool EventThread::later(const Item& a, const Item& b) {
    if (a.due != b.due) return a.due > b.due;
    return a.seq > b.seq;
}

void EventThread::start(ClockMode mode, std::chrono::steady_clock::time_point epoch) {
    stop();
    std::lock_guard lock(mutex_);
    queue_.clear();
    // Room for more than a stand-in ever has waiting, so scheduling in a frame does not grow it.
    queue_.reserve(64);
    note_front_locked();
    next_seq_ = 0;
    virtual_now_ = 0;
    run_limit_ = kNotAdvancing;
    busy_ = false;
    stop_ = false;
    mode_ = mode;
    epoch_ = epoch;
    running_ = true;
    inline_ = g_threadless.load();
    if (!inline_) thread_ = std::thread([this] { run(); });
}

void EventThread::stop() {
    {
        std::lock_guard lock(mutex_);
        if (!running_) return;
        stop_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
    std::vector<Item> dropped;
    {
        std::lock_guard lock(mutex_);
        dropped.swap(queue_);
        note_front_locked();
        running_ = false;
        busy_ = false;
    }
    // The dropped work may hold the last references to SDK objects; let them go outside the lock.
    dropped.clear();
    idle_.notify_all();
}

bool EventThread::running() const {
    std::lock_guard lock(mutex_);
    return running_;
}

ClockMode EventThread::mode() const {
    std::lock_guard lock(mutex_);
    return mode_;
}

bool EventThread::in_event(double& due) {
    if (!tls_in_event) return false;
    due = tls_due;
    return true;
}

bool EventThread::on_this_thread() const {
    return tls_thread == this;
}

double EventThread::clock_locked() const {
    if (mode_ == ClockMode::Virtual) return virtual_now_;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - epoch_).count();
}

double EventThread::now() const {
    double due = 0;
    if (in_event(due)) return due;
    std::lock_guard lock(mutex_);
    return clock_locked();
}

void EventThread::schedule_after(double delay_seconds, InlineJob work) {
    if (!work) return;
    if (!(delay_seconds > 0)) delay_seconds = 0; // also turns NaN into 0
    double base = 0;
    bool from_event = in_event(base);
    {
        std::lock_guard lock(mutex_);
        if (!running_ || stop_) return;
        if (!from_event) base = clock_locked();
        queue_.push_back({base + delay_seconds, next_seq_++, std::move(work)});
        std::push_heap(queue_.begin(), queue_.end(), later);
        note_front_locked();
    }
    wake_.notify_all();
}

void EventThread::advance_to(double t) {
    if (on_this_thread()) return; // waiting for ourselves would never end
    std::unique_lock lock(mutex_);
    if (t > virtual_now_) virtual_now_ = t;
    if (running_ && inline_) {
        run_due_inline(t, lock);
        return;
    }
    if (!running_ || mode_ != ClockMode::Virtual) return;
    // Most frames nothing is due: the clock moves on without waking the thread (a wake-up and the
    // wait for it cost more than the rest of the frame).
    if (!busy_ && (queue_.empty() || queue_.front().due > t)) return;
    run_limit_ = t;
    wake_.notify_all();
    idle_.wait(lock, [&] { return stop_ || (!busy_ && (queue_.empty() || queue_.front().due > t)); });
    run_limit_ = kNotAdvancing;
}

bool EventThread::next_due(double& due) const {
    std::lock_guard lock(mutex_);
    if (queue_.empty()) return false;
    due = queue_.front().due;
    return true;
}

size_t EventThread::pending() const {
    std::lock_guard lock(mutex_);
    return queue_.size();
}

EventThread::Item EventThread::take_front_locked() {
    std::pop_heap(queue_.begin(), queue_.end(), later);
    Item item = std::move(queue_.back());
    queue_.pop_back();
    note_front_locked();
    return item;
}

// What run() does for one advance, on the caller's thread: earliest first, ties in scheduling order,
// and the events they schedule at or before `t` in the same pass.
void EventThread::run_due_inline(double t, std::unique_lock<std::mutex>& lock) {
    while (!stop_ && !queue_.empty() && queue_.front().due <= t) {
        Item item = take_front_locked();
        busy_ = true;
        lock.unlock();
        // An event may advance another stand-in from inside itself: the outer event's marks come back.
        const EventThread* outer = tls_thread;
        bool outer_in_event = tls_in_event;
        double outer_due = tls_due;
        tls_thread = this;
        tls_in_event = true;
        tls_due = item.due;
        item.work();
        item.work = nullptr;
        tls_in_event = outer_in_event;
        tls_due = outer_due;
        tls_thread = outer;
        lock.lock();
        busy_ = false;
    }
}

void EventThread::run() {
    tls_thread = this;
    std::unique_lock lock(mutex_);
    while (!stop_) {
        if (queue_.empty()) {
            wake_.wait(lock);
            continue;
        }
        double due = queue_.front().due;
        if (mode_ == ClockMode::Virtual) {
            // Virtual events run only inside advance_to, never behind the main thread's back.
            if (due > run_limit_) {
                wake_.wait(lock);
                continue;
            }
        } else {
            auto at = epoch_ + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                   std::chrono::duration<double>(due));
            if (std::chrono::steady_clock::now() < at) {
                wake_.wait_until(lock, at);
                continue;
            }
        }
        Item item = take_front_locked();
        busy_ = true;
        lock.unlock();
        tls_in_event = true;
        tls_due = item.due;
        item.work();
        item.work = nullptr;
        tls_in_event = false;
        lock.lock();
        busy_ = false;
        idle_.notify_all();
    }
    tls_thread = nullptr;
}

} // namespace sdk
