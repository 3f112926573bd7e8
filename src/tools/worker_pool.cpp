#include "tools/worker_pool.h"

#include "engine/files.h"
#include "engine/scratch.h"

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

namespace swerve {

namespace fs = std::filesystem;

std::string worker_log(const std::string& log_file) {
    std::string text, error;
    if (!eng::read_file_bounded(log_file, eng::kMaxLogBytes, &text, &error, false))
        return "swerve: the worker's log is not shown: " + error + "\n";
    return text;
}

bool write_all(int fd, std::string_view bytes) {
    for (size_t done = 0; done < bytes.size();) {
        ssize_t w = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        done += static_cast<size_t>(w);
    }
    return true;
}

bool run_workers(size_t count, int jobs, const fs::path& base, const std::function<std::string(size_t)>& name,
                 const std::function<void(const WorkerTask&, int fd)>& work, const std::function<void(WorkerDone&)>& done,
                 std::string* error) {
    if (jobs < 1) jobs = 1;
    std::error_code ec;
    fs::create_directories(base, ec);
    eng::ScratchPath scratch(base.string()); // gone however this ends, a Ctrl+C included
    if (ec) {
        *error = "cannot make " + base.string();
        return false;
    }
    struct Live {
        WorkerTask task;
        int fd = -1;
        std::string received;
    };
    std::map<pid_t, Live> live;
    // What the parent has buffered would be written again by every child.
    std::fflush(stdout);
    std::fflush(stderr);
    size_t next = 0;
    bool started_all = true;
    while ((started_all && next < count) || !live.empty()) {
        while (started_all && next < count && live.size() < static_cast<size_t>(jobs)) {
            WorkerTask task;
            task.index = next;
            std::string n = name(next);
            task.data_dir = (base / n).string();
            task.log_file = (base / (n + ".log")).string();
            int pipe_fd[2];
            pid_t pid = -1;
            if (::pipe(pipe_fd) == 0) {
                pid = ::fork();
                if (pid < 0) {
                    ::close(pipe_fd[0]);
                    ::close(pipe_fd[1]);
                }
            }
            if (pid < 0) {
                *error = std::string("cannot start a worker: ") + std::strerror(errno);
                started_all = false;
                break;
            }
            if (pid == 0) {
                // What the parent registered (the batch's folder among it) is the parent's to remove: a
                // signal that ends this worker must not take the other workers' folders with it.
                eng::Scratch::forget_all();
                ::close(pipe_fd[0]);
                // The worker's log goes to a file of its own; the parent decides when it is shown.
                if (!std::freopen(task.log_file.c_str(), "w", stderr)) _exit(1);
                work(task, pipe_fd[1]);
                _exit(1); // `work` ends the process itself; this is only a guard
            }
            ::close(pipe_fd[1]);
            Live l;
            l.task = std::move(task);
            l.fd = pipe_fd[0];
            live.emplace(pid, std::move(l));
            ++next;
        }
        if (live.empty()) break;
        // The answers are read while the workers run: one longer than a pipe holds (64 KiB) would
        // otherwise leave its worker waiting on the parent, and the parent on its exit, for ever.
        std::vector<pollfd> fds;
        std::vector<Live*> readers;
        for (auto& [p, l] : live)
            if (l.fd >= 0) {
                fds.push_back({l.fd, POLLIN, 0});
                readers.push_back(&l);
            }
        char buf[4096];
        auto read_some = [&](Live& l) {
            ssize_t n = ::read(l.fd, buf, sizeof buf);
            if (n > 0) l.received.append(buf, static_cast<size_t>(n));
            else if (n == 0 || errno != EINTR) {
                ::close(l.fd);
                l.fd = -1;
            }
        };
        int status = 0;
        pid_t pid = 0;
        if (fds.empty()) {
            pid = ::waitpid(-1, &status, 0);
        } else {
            if (::poll(fds.data(), fds.size(), 100) > 0)
                for (size_t i = 0; i < fds.size(); ++i)
                    if (fds[i].revents != 0) read_some(*readers[i]);
            pid = ::waitpid(-1, &status, WNOHANG);
            if (pid == 0) continue;
        }
        if (pid < 0) {
            if (errno == EINTR) continue;
            break;
        }
        auto it = live.find(pid);
        if (it == live.end()) continue;
        Live& l = it->second;
        while (l.fd >= 0) read_some(l); // what it wrote before it ended
        WorkerDone d;
        d.index = l.task.index;
        d.exited_ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
        d.answer = std::move(l.received);
        d.log_file = l.task.log_file;
        fs::remove_all(l.task.data_dir, ec);
        live.erase(it);
        done(d);
    }
    fs::remove_all(base, ec);
    return started_all;
}

} // namespace swerve
