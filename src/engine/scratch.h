// What a run leaves only while it runs: scratch folders in the player's data folder (a replay's copy
// of the saves, the workers' folders) and files being written under their ".part" name. Each is
// registered while it exists and removed on every way out: its owner's normal end, an early return,
// and a fatal signal (SIGINT, SIGTERM, SIGHUP, SIGQUIT, the second Ctrl+C included), in which case the
// removal runs in the signal handler with calls that are safe there. What a kill -9 leaves is swept
// by sweep_leftovers at the next start.
#pragma once

#include <string>

namespace eng {

class Scratch {
  public:
    static constexpr int kMaxEntries = 16;     // registered at once; more are not removed by a signal
    static constexpr size_t kMaxPathBytes = 1024; // a longer path is not removed by a signal

    // Registers `path` (a folder removed with everything in it, or a file) for removal by a fatal
    // signal. Returns a slot for forget(), or -1 when it cannot be kept.
    static int remember(const std::string& path);
    static void forget(int slot);
    // In a forked worker: what the parent registered is the parent's to remove.
    static void forget_all();
    // Installs the handler for the fatal signals whose action is the default (idempotent). A signal
    // that arrives removes every registered path, then ends the process as that signal would have.
    static void install_signal_cleanup();
    // The handler itself, for a handler of our own to hand a repeated signal to.
    static void on_fatal_signal(int sig);
    // Removes what is registered, as a signal would (for handlers of our own that end the process).
    static void remove_all_now();
};

// Owns one registered path: removes it when it goes out of scope, however the scope is left.
class ScratchPath {
  public:
    ScratchPath() = default;
    explicit ScratchPath(std::string path);
    ~ScratchPath();
    ScratchPath(const ScratchPath&) = delete;
    ScratchPath& operator=(const ScratchPath&) = delete;
    void reset(std::string path = {}); // removes the current one (if any) and takes `path`
    void release();                    // keeps the path on disk (a committed file) and forgets it
    const std::string& path() const { return path_; }

  private:
    std::string path_;
    int slot_ = -1;
};

// The start's sweep of the player's data folder: scratch folders named "<kind>-<pid>" (replay, jobs,
// simulate, fairness) whose process is gone, and "*.part" files at the top and in replays/, are what a
// killed run left. Each is removed without following links; what is still in use is kept. Returns how
// many were removed.
int sweep_leftovers(const std::string& data_dir);

} // namespace eng
