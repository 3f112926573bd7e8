// The game program itself, headless, as a player of the bot would run it (each benchmark runs the real
// headless program, swerve-headless, and times it from outside):
//   BM_HeadlessRuns       --autopilot --runs 20 --seed 7 on one core: x_real_time = the runs' lengths added up
//                         (game seconds) / wall seconds
//   BM_Jobs/J             --runs 200 --jobs J against --jobs 1: speedup and speedup_per_job (the goal is 0.6
//                         or more per job)
//   BM_LongRunMemory      --autopilot --revive for 10 minutes and for 8 hours of game time: the largest
//                         resident memory of each and the growth between them
// host_loop_us (with the first two): the machine's speed at the time (host_speed.h), to compare runs by.
#include "host_speed.h"
#include "scratch_dir.h"

#include <benchmark/benchmark.h>

#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Outcome {
    bool ok = false;
    double wall_seconds = 0;
    long max_rss_kb = 0;
    std::string out; // standard output
};

// Runs the game with these arguments (a fresh data directory each time), optionally on one core only.
Outcome run_game(std::vector<std::string> args, bool one_core) {
    Outcome r;
    ScratchDir scratch("swerve-bench-run");
    if (!scratch.ok()) return r;
    const std::string& dir = scratch.path();
    std::string out_file = dir + "/stdout.txt";
    args.insert(args.begin(), SWERVE_HEADLESS_BIN);
    args.push_back("--data-dir");
    args.push_back(dir + "/data");
    auto t0 = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        if (one_core) {
            cpu_set_t set;
            CPU_ZERO(&set);
            // The core this benchmark itself is on, so the game does not wait for a busier one.
            int cpu = sched_getcpu();
            CPU_SET(cpu < 0 ? 0 : cpu, &set);
            sched_setaffinity(0, sizeof set, &set);
        }
        if (!std::freopen(out_file.c_str(), "w", stdout) || !std::freopen("/dev/null", "w", stderr)) _exit(127);
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (pid < 0 || wait4(pid, &status, 0, &usage) != pid) return r;
    r.wall_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    r.max_rss_kb = usage.ru_maxrss;
    r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    std::ifstream in(out_file);
    std::stringstream ss;
    ss << in.rdbuf();
    r.out = ss.str();
    return r;
}

// The game seconds of every "run N: ..., length S s" line, added up.
double total_length(const std::string& out) {
    double sum = 0;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("run ", 0) != 0) continue;
        auto at = line.find("length ");
        if (at != std::string::npos) sum += std::atof(line.c_str() + at + 7);
    }
    return sum;
}

void BM_HeadlessRuns(benchmark::State& state) {
    double best = 0, game = 0;
    for (auto _ : state) {
        Outcome r = run_game({"--headless", "--autopilot", "--runs", "20", "--seed", "7"}, true);
        if (!r.ok) {
            state.SkipWithError("the game failed");
            return;
        }
        if (best == 0 || r.wall_seconds < best) best = r.wall_seconds;
        game = total_length(r.out);
    }
    state.counters["game_seconds"] = game;
    state.counters["wall_seconds"] = best;
    state.counters["x_real_time"] = best > 0 ? game / best : 0;
    state.counters["host_loop_us"] = host_speed::loop_us();
}

void BM_Jobs(benchmark::State& state) {
    int jobs = static_cast<int>(state.range(0));
    const std::vector<std::string> base{"--autopilot", "--runs", "200", "--seed", "7", "--jobs"};
    double one = 0, many = 0;
    std::string out_one, out_many;
    for (auto _ : state) {
        auto a = base, b = base;
        a.push_back("1");
        b.push_back(std::to_string(jobs));
        Outcome r1 = run_game(a, false);
        Outcome rj = run_game(b, false);
        if (!r1.ok || !rj.ok) {
            state.SkipWithError("the game failed");
            return;
        }
        one = r1.wall_seconds;
        many = rj.wall_seconds;
        out_one = r1.out;
        out_many = rj.out;
    }
    state.counters["jobs"] = jobs;
    state.counters["wall_one_job"] = one;
    state.counters["wall_jobs"] = many;
    state.counters["speedup"] = many > 0 ? one / many : 0;
    state.counters["speedup_per_job"] = many > 0 ? one / many / jobs : 0;
    state.counters["same_lines"] = out_one == out_many ? 1 : 0;
    state.counters["host_loop_us"] = host_speed::loop_us();
}

void BM_LongRunMemory(benchmark::State& state) {
    long short_kb = 0, long_kb = 0;
    for (auto _ : state) {
        Outcome s = run_game({"--headless", "--autopilot", "--revive", "--seconds", "600"}, false);
        Outcome l = run_game({"--headless", "--autopilot", "--revive", "--seconds", "28800"}, false);
        if (!s.ok || !l.ok) {
            state.SkipWithError("the game failed");
            return;
        }
        short_kb = s.max_rss_kb;
        long_kb = l.max_rss_kb;
    }
    state.counters["rss_10min_kb"] = static_cast<double>(short_kb);
    state.counters["rss_8h_kb"] = static_cast<double>(long_kb);
    state.counters["growth_kb"] = static_cast<double>(long_kb - short_kb);
}

} // namespace

BENCHMARK(BM_HeadlessRuns)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Jobs)->Arg(2)->Arg(4)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LongRunMemory)->Iterations(1)->Unit(benchmark::kMillisecond);
