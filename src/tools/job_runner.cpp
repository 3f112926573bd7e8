/*
 * Plays a batch of bot runs in worker processes and prints them as if they had been played one
 * after another. run_jobs gives each worker a copy of the options with its own seed and data
 * directory; the worker sends its books back as text made by encode, and the parent reads them
 * with decode. Workers may finish in any order, so results and log paths wait in slots by run
 * index until the earlier runs have been printed.
 */
#include "tools/job_runner.h"

#include "engine/log.h"
#include "tools/worker_pool.h"
#include "tools/worker_run.h"

#include <unistd.h>

#include <cinttypes>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace swerve {
namespace {

namespace fs = std::filesystem;
using Books = Autopilot::Books;

// One line of numbers a worker sends back: its books, exactly (floating point in hexadecimal).
std::string encode(const Books& b) {
    // decode reads these fields back by position, so the two must change together.
    std::ostringstream s;
    char buf[64];
    auto num = [&](double v) {
        std::snprintf(buf, sizeof buf, "%a ", v);
        s << buf;
    };
    s << b.changes << ' ' << b.settled << ' ' << b.off_centre << ' ' << b.settled_far << ' ' << b.revives << ' '
      << b.nan_frames << ' ';
    num(b.longest_settle);
    num(b.longest_settle_far);
    num(b.furthest);
    s << b.runs.size() << ' ';
    for (auto& r : b.runs) {
        num(r.score);
        num(r.distance);
        s << r.coins << ' ';
        num(r.length);
        s << r.revives << ' ';
    }
    return s.str();
}

bool decode(const std::string& text, Books& b) {
    std::istringstream s(text);
    // Takes a whole word and parses it with strtod, which reads the hexadecimal form that %a
    // writes: 0.5 travels as 0x1p-1. Stream extraction into a double cannot be relied on for that
    // form.
    auto num = [&](auto& out) {
        std::string w;
        if (!(s >> w)) return false;
        out = static_cast<std::remove_reference_t<decltype(out)>>(std::strtod(w.c_str(), nullptr));
        return true;
    };
    size_t n = 0;
    if (!(s >> b.changes >> b.settled >> b.off_centre >> b.settled_far >> b.revives >> b.nan_frames)) return false;
    if (!num(b.longest_settle) || !num(b.longest_settle_far) || !num(b.furthest) || !(s >> n)) return false;
    for (size_t i = 0; i < n; ++i) {
        Autopilot::Run r;
        if (!num(r.score) || !num(r.distance) || !(s >> r.coins) || !num(r.length) || !(s >> r.revives)) return false;
        b.runs.push_back(r);
    }
    return true;
}

} // namespace

// Adding 1 to the index keeps run 0 from starting at the bare seed. The arithmetic wraps modulo
// 2^64 and each step is reversible, so different indexes never share a seed within a batch.
uint64_t job_run_seed(uint64_t seed, int index) {
    // splitmix64 of the seed and the run's number: neighbouring runs get unrelated seeds.
    uint64_t z = seed + 0x9e3779b97f4a7c15ull * static_cast<uint64_t>(index + 1);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}

int run_jobs(const Options& options, const AutopilotOptions& pilot, int jobs, std::FILE* out) {
    int runs = pilot.runs > 0 ? pilot.runs : 1;
    std::vector<std::optional<Books>> results(static_cast<size_t>(runs));
    std::vector<std::string> logs(static_cast<size_t>(runs));
    int printed = 0, rc = 0;
    Books total;
    std::error_code ec;
    Autopilot::print_header(out, pilot);
    // Prints the unbroken stretch of finished runs and stops at the first empty slot: with runs 1
    // and 3 in, only run 1 appears, and run 2's arrival releases both 2 and 3.
    auto print_ready = [&] {
        for (; printed < runs && results[static_cast<size_t>(printed)]; ++printed) {
            const Books& b = *results[static_cast<size_t>(printed)];
            std::cerr << worker_log(logs[static_cast<size_t>(printed)]);
            std::cerr.flush();
            fs::remove(logs[static_cast<size_t>(printed)], ec);
            for (auto& r : b.runs) Autopilot::print_run(out, static_cast<size_t>(printed) + 1, r, pilot);
            total.add(b);
        }
    };
    auto work = [&](const WorkerTask& task, int fd) {
        Options o = options;
        o.seed = job_run_seed(options.seed, static_cast<int>(task.index));
        o.data_dir = task.data_dir;
        // These paths are the same for every run, so workers would overwrite each other's files.
        o.dump_file.clear();
        o.screenshot_file.clear();
        o.audio_out_file.clear();
        AutopilotOptions p = pilot;
        p.enabled = true;
        p.runs = 1;
        p.header = false;
        // As `--autopilot --runs 1 --seed S` would play it; the books go back.
        long limit = o.frames >= 0 ? o.frames : o.seconds >= 0 ? std::lround(o.seconds / o.frame_seconds) : -1;
        // A frame limit wins over a time limit, and -1 stands for neither being given: 10 s at
        // 0.02 s a frame is 500 frames.
        worker_run(o, p, limit, fd, nullptr, [](Game&, const Autopilot& bot, long) { return encode(bot.books()); });
    };
    auto done = [&](WorkerDone& d) {
        Books b;
        if (!d.exited_ok || !decode(d.answer, b)) {
            std::fprintf(stderr, "swerve: run %zu did not finish\n", d.index + 1);
            rc = 1;
        }
        // Each run's log is shown with its lines, in run order.
        logs[d.index] = d.log_file;
        // Filled even after a failure, since an empty slot would hold back every later run.
        results[d.index] = std::move(b);
        print_ready();
    };
    std::string error;
    fs::path base = fs::path(options.data_dir) / ("jobs-" + std::to_string(::getpid()));
    auto name = [](size_t i) { return "run-" + std::to_string(i + 1); };
    if (!run_workers(static_cast<size_t>(runs), jobs, base, name, work, done, &error)) {
        std::fprintf(stderr, "swerve: %s\n", error.c_str());
        return 1;
    }
    Autopilot::print_summary(out, total, pilot);
    return rc;
}

} // namespace swerve
