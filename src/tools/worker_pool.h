// Forked worker processes for batches of headless runs (`--runs N --jobs J`, `--simulate`): each task is
// played in a process of its own with a data directory and a log file of its own, at most `jobs` at a
// time, and what it writes to its pipe comes back to the parent when it exits.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace swerve {

struct WorkerTask {
    size_t index = 0;
    std::string data_dir; // made for the task under the batch's folder; removed once it is done
    std::string log_file; // the worker's standard error; the parent's to show or remove
};

struct WorkerDone {
    size_t index = 0;
    bool exited_ok = false; // exited with 0
    std::string answer;     // all it wrote to its pipe
    std::string log_file;
};

// Runs tasks 0 .. count-1 under `base` (made here, removed at the end), named `name(index)` there.
// `work` runs in the worker with the task and the pipe's write end and must end the process (_exit);
// `done` runs in the parent as each worker exits, in the order they exit. False, with `error` set, when
// a worker could not be started (the ones started before are still waited for).
bool run_workers(size_t count, int jobs, const std::filesystem::path& base, const std::function<std::string(size_t)>& name,
                 const std::function<void(const WorkerTask&, int fd)>& work, const std::function<void(WorkerDone&)>& done,
                 std::string* error);

// What a worker's log holds, to show when its run failed: read through the bounded reader (at most
// eng::kMaxLogBytes, never through a link, since the file is in the player's folder), or a line
// saying why it is not shown.
std::string worker_log(const std::string& log_file);

// Writes all of `bytes` to `fd` (a worker's answer); false when the pipe is gone.
bool write_all(int fd, std::string_view bytes);

} // namespace swerve
