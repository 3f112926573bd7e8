/*
 * Plays a batch of autopilot runs in parallel, each in a forked child process. run_jobs keeps up
 * to `jobs` children alive and gives each its own seed, data folder and log. A child plays one
 * game, writes its books as a line of text into a pipe and exits; the parent decodes that line and
 * adds it to the total. Results are held back until the earlier runs are in, so they print in run
 * order whatever order the children finish in. A run that fails turns the return value to 1 while
 * the others carry on.
 */
#include "app/job_runner.h"

#include "engine/log.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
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
    std::ostringstream s;
    char buf[64];
    // The trailing space is the separator decode splits on; 0.5, for instance, goes out as "0x1p-1
    // ".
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

// Must read the fields in the very order encode writes them. False as soon as a field is missing,
// so a message cut short is refused. Runs are appended, so `b` has to come in empty.
bool decode(const std::string& text, Books& b) {
    std::istringstream s(text);
    // Goes through a word and strtod because stream extraction does not reliably read hexadecimal
    // floats; the cast fits the value to the field's own type.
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

// The worker: plays one run headless, as `--autopilot --runs 1 --seed S` would, and writes its books to `fd`.
[[noreturn]] void play_one(Options o, AutopilotOptions pilot, int fd) {
    int rc = 0;
    {
        Game game(o);
        std::string error;
        if (!game.start(&error)) {
            std::fprintf(stderr, "swerve: %s\n", error.c_str());
            std::fflush(stderr);
            _exit(1);
        }
        std::FILE* quiet = std::fopen("/dev/null", "w");
        Autopilot bot(game, pilot, o.seed, quiet ? quiet : stderr);
        // A frame count wins over a time, and -1 means no limit: 2 seconds at 1/60 a frame gives
        // 120 frames.
        long limit = o.frames >= 0 ? o.frames : o.seconds >= 0 ? std::lround(o.seconds / o.frame_seconds) : -1;
        for (long frame = 0; !game.quit_requested() && !(limit >= 0 && frame >= limit) && !bot.done(); ++frame) {
            bot.before_frame();
            game.frame(o.frame_seconds);
            bot.after_frame();
        }
        std::string msg = encode(bot.books()) + "\n";
        // A pipe may accept only part of the message, so writing goes on from where the last call
        // stopped.
        for (size_t done = 0; done < msg.size();) {
            ssize_t w = ::write(fd, msg.data() + done, msg.size() - done);
            if (w <= 0) {
                rc = 1;
                break;
            }
            done += static_cast<size_t>(w);
        }
        game.quit();
        if (quiet) std::fclose(quiet);
    }
    // The block above has closed by now, so the game is already destroyed; _exit itself runs no
    // destructors or exit handlers, which here would be the ones inherited from the parent.
    std::fflush(stderr);
    _exit(rc);
}

// The parent's record of one live child: its zero-based run, the read end of its pipe and the
// bytes read from it.
struct Worker {
    int run = 0;
    int fd = -1;
    std::string received;
    std::string log_file;
};

} // namespace

// Depends on nothing but the base seed and the zero-based index, so a run gets the same seed
// whatever the number of jobs.
uint64_t job_run_seed(uint64_t seed, int index) {
    // splitmix64 of the seed and the run's number: neighbouring runs get unrelated seeds.
    uint64_t z = seed + 0x9e3779b97f4a7c15ull * static_cast<uint64_t>(index + 1);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}

int run_jobs(const Options& options, const AutopilotOptions& pilot, int jobs, std::FILE* out) {
    int runs = pilot.runs > 0 ? pilot.runs : 1;
    if (jobs < 1) jobs = 1;
    std::error_code ec;
    // The process id keeps two batches that share a data folder apart.
    fs::path base = fs::path(options.data_dir) / ("jobs-" + std::to_string(::getpid()));
    fs::create_directories(base, ec);
    if (ec) {
        std::fprintf(stderr, "swerve: cannot make %s\n", base.c_str());
        return 1;
    }
    // Text still buffered here would be copied into the children by fork and could come out twice.
    std::fflush(stdout);
    std::fflush(stderr);
    std::map<pid_t, Worker> live;
    std::vector<std::optional<Books>> results(static_cast<size_t>(runs));
    // Log paths are kept apart from Worker, which is erased before print_ready needs the path.
    std::vector<std::string> logs(static_cast<size_t>(runs));
    int next = 0, printed = 0, rc = 0;
    Books total;
    Autopilot::print_header(out, pilot);
    // Stops at the first run without a result. If run 3 ends first, nothing prints; run 1 then
    // prints alone, and run 2 brings out both 2 and 3.
    auto print_ready = [&] {
        for (; printed < runs && results[static_cast<size_t>(printed)]; ++printed) {
            const Books& b = *results[static_cast<size_t>(printed)];
            std::ifstream log(logs[static_cast<size_t>(printed)]);
            std::cerr << log.rdbuf();
            std::cerr.flush();
            fs::remove(logs[static_cast<size_t>(printed)], ec);
            for (auto& r : b.runs) Autopilot::print_run(out, static_cast<size_t>(printed) + 1, r, pilot);
            total.add(b);
        }
    };
    while (next < runs || !live.empty()) {
        while (next < runs && static_cast<int>(live.size()) < jobs) {
            int pipe_fd[2];
            if (::pipe(pipe_fd) != 0) {
                std::fprintf(stderr, "swerve: cannot start a worker: %s\n", std::strerror(errno));
                return 1;
            }
            Worker w;
            w.run = next;
            w.log_file = (base / ("run-" + std::to_string(next + 1) + ".log")).string();
            Options o = options;
            o.seed = job_run_seed(options.seed, next);
            // A game takes its data folder for itself, so workers cannot share one.
            o.data_dir = (base / ("run-" + std::to_string(next + 1))).string();
            // These paths would be the same in each worker, and the runs would overwrite one
            // another's files.
            o.dump_file.clear();
            o.screenshot_file.clear();
            o.audio_out_file.clear();
            AutopilotOptions p = pilot;
            p.enabled = true;
            p.runs = 1;
            // The parent has printed the header already.
            p.header = false;
            pid_t pid = ::fork();
            if (pid < 0) {
                std::fprintf(stderr, "swerve: cannot start a worker: %s\n", std::strerror(errno));
                return 1;
            }
            if (pid == 0) {
                ::close(pipe_fd[0]);
                // The worker's log goes to a file of its own, shown in run order once the run is done.
                if (std::FILE* f = std::freopen(w.log_file.c_str(), "w", stderr); !f) _exit(1);
                // Never returns, so the child cannot fall through into the parent's loop.
                play_one(o, p, pipe_fd[1]);
            }
            ::close(pipe_fd[1]);
            w.fd = pipe_fd[0];
            logs[static_cast<size_t>(next)] = w.log_file;
            live.emplace(pid, std::move(w));
            ++next;
        }
        int status = 0;
        pid_t pid = ::waitpid(-1, &status, 0);
        if (pid < 0) {
            if (errno == EINTR) continue;
            break;
        }
        auto it = live.find(pid);
        if (it == live.end()) continue;
        Worker& w = it->second;
        char buf[4096];
        for (ssize_t n; (n = ::read(w.fd, buf, sizeof buf)) > 0;) w.received.append(buf, static_cast<size_t>(n));
        ::close(w.fd);
        Books b;
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || !decode(w.received, b)) {
            std::fprintf(stderr, "swerve: run %d did not finish\n", w.run + 1);
            rc = 1;
        }
        // Removes the run's data folder only; its log lies beside it as run-N.log and stays for
        // print_ready.
        fs::remove_all(base / ("run-" + std::to_string(w.run + 1)), ec);
        // A failed run fills its slot too, since an empty one would hold back all the runs after
        // it.
        results[static_cast<size_t>(w.run)] = std::move(b);
        live.erase(it);
        print_ready();
    }
    print_ready();
    Autopilot::print_summary(out, total, pilot);
    fs::remove_all(base, ec);
    return rc;
}

} // namespace swerve
