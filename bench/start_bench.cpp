// Start-up, timed from outside: the game program started as a child, as a player or a script starts it.
//   BM_StartToFirstFrame  the window (SDL's dummy video and audio drivers: drawn offscreen, the software
//                         renderer) from the fork to the log's "first frame drawn": first_frame_s, the
//                         best of the iterations
//   BM_HeadlessStart      swerve-headless --frames 1: the child's CPU time (user + system), cpu_ms, the best of
//                         the iterations
#include "scratch_dir.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Child {
    bool ok = false;
    double first_frame_s = -1; // when the watched line came, from the fork
    double cpu_ms = 0;
};

// Runs the game with `args` (a fresh data directory), reading its standard error for `watch`.
Child run(const char* bin, std::vector<std::string> args, const char* watch) {
    Child r;
    ScratchDir scratch("swerve-bench-start");
    if (!scratch.ok()) return r;
    args.insert(args.begin(), bin);
    args.push_back("--data-dir");
    args.push_back(scratch.path() + "/data");
    int fds[2];
    if (pipe(fds) != 0) return r;
    auto t0 = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        dup2(fds[1], 2);
        if (!std::freopen("/dev/null", "w", stdout)) _exit(127);
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(fds[1]);
    std::string err;
    char buf[4096];
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) {
        err.append(buf, static_cast<size_t>(n));
        if (watch && r.first_frame_s < 0 && err.find(watch) != std::string::npos)
            r.first_frame_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    close(fds[0]);
    int status = 0;
    rusage usage{};
    if (pid < 0 || wait4(pid, &status, 0, &usage) != pid) return r;
    r.cpu_ms = (static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
                static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3);
    r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0 && (!watch || r.first_frame_s >= 0);
    return r;
}

void BM_StartToFirstFrame(benchmark::State& state) {
    double best = -1;
    for (auto _ : state) {
        Child c = run(SWERVE_BIN, {"--frames", "1", "--log-level", "info"}, "first frame drawn");
        if (!c.ok) {
            state.SkipWithError("the window did not draw its first frame");
            return;
        }
        if (best < 0 || c.first_frame_s < best) best = c.first_frame_s;
    }
    state.counters["first_frame_s"] = best;
}

void BM_HeadlessStart(benchmark::State& state) {
    double best = -1;
    for (auto _ : state) {
        Child c = run(SWERVE_HEADLESS_BIN, {"--frames", "1"}, nullptr);
        if (!c.ok) {
            state.SkipWithError("the game failed");
            return;
        }
        if (best < 0 || c.cpu_ms < best) best = c.cpu_ms;
    }
    state.counters["cpu_ms"] = best;
}

} // namespace

BENCHMARK(BM_StartToFirstFrame)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HeadlessStart)->Iterations(10)->Unit(benchmark::kMillisecond);
