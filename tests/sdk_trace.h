// A log of what the SDK stand-ins' events did, safe to append to from any thread: the order of the
// items and the thread each ran on.
#pragma once

#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct Trace {
    std::mutex mutex;
    std::vector<std::string> items;
    std::vector<std::thread::id> threads;
    void add(std::string item) {
        std::lock_guard lock(mutex);
        items.push_back(std::move(item));
        threads.push_back(std::this_thread::get_id());
    }
    std::vector<std::string> get() {
        std::lock_guard lock(mutex);
        return items;
    }
};
