// The kill harness: plays sessions of the real game on one data directory and kills each with SIGKILL at
// a random moment (start-up, shopping, a run, a game over, a revive, quitting), then checks what the
// next start finds against what the killed process had committed.
//
// Every commit logs the state it is about to make permanent ("saving N entries (state D)") before it
// begins, and the log reaches the kernel line by line, so after a kill the store must hold exactly
// the state of the last such line (that commit finished) or of the one before it (it did not); with no
// such line, what the session started from. Anything else lost a committed value or tore a commit.
// Every start must also open the store without setting it aside, rejecting a row or failing to read it.
// Some sessions are first starts (the data folder removed before them) killed early, during the making
// of the folder and its files; after every kill the folder and everything in it must be private (0700
// folders, 0600 files: nothing readable by others, whatever the umask) before the next start mends anything.
//
//   swerve_kill --bin build/swerve --script tests/kill/session.script --work DIR [--kills N] [--seed S]
#include "engine/log.h"
#include "engine/prefs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Args {
    std::string bin, script, work;
    int kills = 20;
    unsigned seed = 1;
};

bool parse(int argc, char** argv, Args& a) {
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string k = argv[i], v = argv[i + 1];
        if (k == "--bin") a.bin = v;
        else if (k == "--script") a.script = v;
        else if (k == "--work") a.work = v;
        else if (k == "--kills") a.kills = std::atoi(v.c_str());
        else if (k == "--seed") a.seed = static_cast<unsigned>(std::strtoul(v.c_str(), nullptr, 10));
        else return false;
    }
    return !a.bin.empty() && !a.script.empty() && !a.work.empty() && a.kills > 0;
}

std::string hex(uint32_t v) {
    char b[9];
    std::snprintf(b, sizeof b, "%08x", v);
    return b;
}

// The states the log says were about to be committed, in order; a "saving" line that the same commit's
// failure follows did not change the file, and is dropped.
std::vector<std::string> saved_states(const std::string& log) {
    std::vector<std::string> out;
    std::ifstream in(log);
    const std::string mark = "Preference store: saving ";
    for (std::string line; std::getline(in, line);) {
        if (line.find("Preference store: commit to") != std::string::npos && !out.empty()) out.pop_back();
        size_t at = line.find(mark);
        if (at == std::string::npos) continue;
        size_t s = line.find("(state ", at);
        if (s != std::string::npos && line.size() >= s + 15) out.push_back(line.substr(s + 7, 8));
    }
    return out;
}

size_t saving_lines(const std::string& log) {
    std::ifstream in(log);
    size_t n = 0;
    for (std::string line; std::getline(in, line);) n += line.find("Preference store: saving ") != std::string::npos;
    return n;
}

// Opens the store as the next start would. Empty when it opened cleanly, else what went wrong.
std::string open_store(const std::string& dir, uint32_t* digest) {
    eng::Log::clear();
    eng::PrefStore store;
    store.open(dir);
    std::string problem;
    for (auto& l : eng::Log::lines())
        if (l.level == eng::LogLevel::Error) problem += l.text + "; ";
    if (!store.loaded()) problem += "not loaded; ";
    *digest = store.digest();
    return problem;
}

// Empty when the folder and everything in it are private to their owner, else the first that is not.
std::string open_to_others(const std::string& dir) {
    std::error_code ec;
    auto mode = [](const fs::path& p) {
        struct stat st {};
        return ::lstat(p.c_str(), &st) == 0 ? st.st_mode : 0u;
    };
    if (fs::exists(dir, ec) && (mode(dir) & 077) != 0) return dir;
    for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
        if ((mode(it->path()) & 077) != 0) {
            char m[8];
            std::snprintf(m, sizeof m, "%04o", mode(it->path()) & 07777u);
            return it->path().string() + " (" + m + ")";
        }
    return {};
}

bool aside_files(const std::string& dir) {
    std::error_code ec;
    for (auto& e : fs::directory_iterator(dir, ec)) {
        std::string n = e.path().filename().string();
        if (n.find(".corrupt-") != std::string::npos || n.find(".rejected-") != std::string::npos) return true;
    }
    return false;
}

} // namespace

int main(int argc, char** argv) {
    Args a;
    if (!parse(argc, argv, a)) {
        std::fprintf(stderr, "usage: swerve_kill --bin BIN --script FILE --work DIR [--kills N] [--seed S]\n");
        return 64;
    }
    eng::Log::set_console(false);
    // The usual umask, which lets 0644 through: the files must be private by their open mode alone.
    ::umask(022);
    fs::remove_all(a.work);
    fs::create_directories(a.work);
    const std::string data = a.work + "/data";
    const std::string log = a.work + "/run.log";

    // How long an unkilled session takes here, so the kills spread over all of it.
    auto t0 = std::chrono::steady_clock::now();
    std::string cmd = a.bin + " --headless --data-dir " + a.work + "/probe --script " + a.script + " >/dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0) {
        std::fprintf(stderr, "kill harness: the session does not run to its end: %s\n", cmd.c_str());
        return 1;
    }
    double session_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();

    std::mt19937 rng(a.seed);
    std::uniform_real_distribution<double> when(0.0, session_ms * 1.1);
    // A first start's kills fall in its first fifth: the folder, the lock, the stores being made.
    std::uniform_real_distribution<double> early(0.0, session_ms * 0.2);
    uint32_t empty = 0;
    std::string problem = open_store(a.work + "/empty", &empty); // what a first start begins from
    uint32_t state = empty;
    int failures = 0, finished = 0, killed_before_commit = 0, first_starts = 0;
    for (int n = 1; n <= a.kills && failures < 5; ++n) {
        fs::remove(log);
        // Every fourth session (and the first) starts with no data folder at all.
        const bool first_start = n % 4 == 1;
        if (first_start) {
            fs::remove_all(data);
            state = empty;
            ++first_starts;
        }
        const std::string seed = std::to_string(rng() % 1000);
        const double delay_ms = when(rng);
        pid_t pid = fork();
        if (pid < 0) return 1;
        if (pid == 0) {
            int devnull = ::open("/dev/null", O_WRONLY);
            dup2(devnull, 1);
            dup2(devnull, 2);
            execl(a.bin.c_str(), a.bin.c_str(), "--headless", "--data-dir", data.c_str(), "--log-file", log.c_str(),
                  "--script", a.script.c_str(), "--seed", seed.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        // Half the kills at any moment of the session; the other half aimed at a commit: a few
        // milliseconds after the log announces the n-th one, while it is being written.
        int status = 0;
        bool exited = false;
        if (first_start) {
            std::this_thread::sleep_for(std::chrono::microseconds(static_cast<long>(early(rng) * 1000)));
        } else if (rng() % 2 == 0) {
            std::this_thread::sleep_for(std::chrono::microseconds(static_cast<long>(delay_ms * 1000)));
        } else {
            const size_t nth = 1 + rng() % 6;
            const long after_us = static_cast<long>(rng() % 3000);
            auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(static_cast<long>(session_ms * 20 + 2000));
            while (!(exited = waitpid(pid, &status, WNOHANG) == pid) && std::chrono::steady_clock::now() < until) {
                if (saving_lines(log) >= nth) {
                    std::this_thread::sleep_for(std::chrono::microseconds(after_us));
                    break;
                }
                std::this_thread::sleep_for(std::chrono::microseconds(100));
            }
        }
        if (!exited) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
        }
        bool ran_out = WIFEXITED(status);
        if (ran_out) ++finished;
        if (ran_out && WEXITSTATUS(status) != 0) {
            std::fprintf(stderr, "kill %d: the session exited with %d\n", n, WEXITSTATUS(status));
            ++failures;
        }

        // Modes first, as the kill left them: the next open mends nothing before they are looked at.
        if (std::string open = open_to_others(data); !open.empty()) {
            std::fprintf(stderr, "kill %d (seed %s%s): %s is open to others\n", n, seed.c_str(),
                         first_start ? ", a first start" : "", open.c_str());
            ++failures;
        }
        std::vector<std::string> saved = saved_states(log);
        std::vector<std::string> allowed;
        if (saved.empty()) {
            allowed.push_back(hex(state));
            ++killed_before_commit;
        } else {
            allowed.push_back(saved.back());
            if (!ran_out) allowed.push_back(saved.size() >= 2 ? saved[saved.size() - 2] : hex(state));
        }
        uint32_t now = 0;
        problem = open_store(data, &now);
        bool match = false;
        for (auto& s : allowed) match |= s == hex(now);
        if (!problem.empty() || !match || aside_files(data)) {
            std::fprintf(stderr, "kill %d (seed %s, after %.1f ms): store %s, expected %s%s%s; %s\n", n, seed.c_str(), delay_ms,
                         hex(now).c_str(), allowed[0].c_str(), allowed.size() > 1 ? " or " : "",
                         allowed.size() > 1 ? allowed[1].c_str() : "", problem.empty() ? "opened cleanly" : problem.c_str());
            ++failures;
        }
        state = now;
    }
    std::printf("kill harness: %d sessions (%d first starts, %d ran to their end, %d killed before their first commit), "
                "session %.0f ms, %d failures\n",
                a.kills, first_starts, finished, killed_before_commit, session_ms, failures);
    return failures == 0 ? 0 : 1;
}
