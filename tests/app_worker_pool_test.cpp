// Forked workers: every task's answer comes back whatever order they end in, a failing worker is told
// apart with its log still there to show, and the batch's folders are gone afterwards.
#include "tools/worker_pool.h"

#include "engine/files.h"
#include "engine/scratch.h"

#include <gtest/gtest.h>

#include <csignal>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <algorithm>
#include <iterator>
#include <map>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

TEST(WorkerPool, AnswersLogsAndFailuresComeBackPerTask) {
    fs::path base = fs::temp_directory_path() / ("swerve-pool-" + std::to_string(::getpid()));
    std::map<size_t, swerve::WorkerDone> got;
    std::map<size_t, std::string> logs;
    std::string error;
    bool ok = swerve::run_workers(
        7, 3, base, [](size_t i) { return "task-" + std::to_string(i); },
        [](const swerve::WorkerTask& t, int fd) {
            std::fprintf(stderr, "log of %zu\n", t.index);
            std::fflush(stderr);
            bool made = fs::is_directory(t.data_dir) || fs::create_directories(t.data_dir);
            if (t.index == 4) _exit(3); // a run that dies
            ::usleep(static_cast<useconds_t>((7 - t.index) * 2000)); // later tasks end first
            _exit(swerve::write_all(fd, std::to_string(t.index * t.index) + (made ? " made" : "")) ? 0 : 1);
        },
        [&](swerve::WorkerDone& d) {
            std::ifstream in(d.log_file);
            std::stringstream s;
            s << in.rdbuf();
            logs[d.index] = s.str();
            got[d.index] = d;
        },
        &error);
    ASSERT_TRUE(ok) << error;
    ASSERT_EQ(got.size(), 7u);
    for (size_t i = 0; i < 7; ++i) {
        EXPECT_EQ(logs[i], "log of " + std::to_string(i) + "\n");
        if (i == 4) {
            EXPECT_FALSE(got[i].exited_ok);
            EXPECT_EQ(got[i].answer, "");
        } else {
            EXPECT_TRUE(got[i].exited_ok);
            EXPECT_EQ(got[i].answer, std::to_string(i * i) + " made");
        }
    }
    EXPECT_FALSE(fs::exists(base)) << "the batch's folder is removed";
}

// However many tasks wait, no more than `jobs` workers are alive at once: each worker marks itself in a
// shared folder while it lives and answers how many marks it saw, its own included.
TEST(WorkerPool, NeverMoreWorkersAtOnceThanJobs) {
    fs::path root = fs::temp_directory_path() / ("swerve-pool-jobs-" + std::to_string(::getpid()));
    fs::path live = root / "live";
    fs::create_directories(live);
    for (int jobs : {1, 2, 3}) {
        SCOPED_TRACE(jobs);
        size_t most = 0;
        std::string error;
        bool ok = swerve::run_workers(
            8, jobs, root / "batch", [](size_t i) { return "task-" + std::to_string(i); },
            [&](const swerve::WorkerTask& t, int fd) {
                fs::path mark = live / std::to_string(t.index);
                std::ofstream(mark) << "alive";
                size_t seen = 0;
                for (int look = 0; look < 20; ++look) { // over 20 ms, while the others come and go
                    seen = std::max<size_t>(seen, static_cast<size_t>(std::distance(fs::directory_iterator(live),
                                                                                    fs::directory_iterator())));
                    ::usleep(1000);
                }
                fs::remove(mark);
                _exit(swerve::write_all(fd, std::to_string(seen)) ? 0 : 1);
            },
            [&](swerve::WorkerDone& d) {
                EXPECT_TRUE(d.exited_ok);
                most = std::max(most, static_cast<size_t>(std::stoul(d.answer.empty() ? "0" : d.answer)));
            },
            &error);
        ASSERT_TRUE(ok) << error;
        EXPECT_GE(most, 1u);
        EXPECT_LE(most, static_cast<size_t>(jobs));
    }
    fs::remove_all(root);
}

// An answer longer than a pipe holds (64 KiB: a long run's record with its hundreds of crashes) comes
// back whole, from several workers at once, instead of each worker waiting for ever on a full pipe.
TEST(WorkerPool, AnswersLongerThanAPipeHoldsComeBackWhole) {
    fs::path base = fs::temp_directory_path() / ("swerve-pool-long-" + std::to_string(::getpid()));
    std::map<size_t, std::string> got;
    std::string error;
    bool ok = swerve::run_workers(
        3, 3, base, [](size_t i) { return "task-" + std::to_string(i); },
        [](const swerve::WorkerTask& t, int fd) {
            _exit(swerve::write_all(fd, std::string((t.index + 1) * 300000, static_cast<char>('a' + t.index))) ? 0 : 1);
        },
        [&](swerve::WorkerDone& d) {
            EXPECT_TRUE(d.exited_ok);
            got[d.index] = d.answer;
        },
        &error);
    ASSERT_TRUE(ok) << error;
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(got[i], std::string((i + 1) * 300000, static_cast<char>('a' + i))) << i;
}

// A failed run's log is shown through the bounded reader: a log at the cap whole, one a byte past it
// refused with the cap named (a run that logged without end must not fill the parent's memory), and
// a link put where the log goes (the folder is the player's) not followed to what it names.
TEST(WorkerPool, AWorkersLogIsShownUpToItsCapAndNeverThroughALink) {
    fs::path base = fs::temp_directory_path() / ("swerve-pool-logs-" + std::to_string(::getpid()));
    fs::path outside = fs::temp_directory_path() / ("swerve-pool-outside-" + std::to_string(::getpid()));
    std::ofstream(outside) << "not a log of ours\n";
    std::map<size_t, std::string> shown;
    std::string error;
    bool ok = swerve::run_workers(
        3, 3, base, [](size_t i) { return "task-" + std::to_string(i); },
        [&](const swerve::WorkerTask& t, int) {
            if (t.index == 2) {
                fs::remove(t.log_file);
                fs::create_symlink(outside, t.log_file);
                _exit(1);
            }
            std::string line(eng::kMaxLogBytes + t.index, 'x'); // task 0 at the cap, task 1 one past it
            std::fwrite(line.data(), 1, line.size(), stderr);
            std::fflush(stderr);
            _exit(1);
        },
        [&](swerve::WorkerDone& d) { shown[d.index] = swerve::worker_log(d.log_file); }, &error);
    ASSERT_TRUE(ok) << error;
    EXPECT_EQ(shown[0], std::string(eng::kMaxLogBytes, 'x'));
    EXPECT_EQ(shown[1], "swerve: the worker's log is not shown: " + (base / "task-1.log").string() + ": larger than " +
                            std::to_string(eng::kMaxLogBytes) + " bytes\n");
    EXPECT_EQ(shown[2], "swerve: the worker's log is not shown: " + (base / "task-2.log").string() + ": is a link, not a file\n");
    fs::remove(outside);
}

// A worker is a copy of the parent, registrations of scratch folders included: a signal that ends one
// worker must not remove the batch's folder, with the other workers' folders in it, from under them.
TEST(WorkerPool, ASignalThatEndsAWorkerLeavesTheBatchsFolder) {
    eng::Scratch::install_signal_cleanup();
    fs::path base = fs::temp_directory_path() / ("swerve-pool-signal-" + std::to_string(::getpid()));
    std::map<size_t, bool> folder_there;
    std::string error;
    bool ok = swerve::run_workers(
        2, 1, base, [](size_t i) { return "task-" + std::to_string(i); },
        [](const swerve::WorkerTask& t, int) {
            fs::create_directories(t.data_dir);
            if (t.index == 0) std::raise(SIGTERM);
            _exit(0);
        },
        [&](swerve::WorkerDone& d) {
            folder_there[d.index] = fs::is_directory(base);
            if (d.index == 0) {
                EXPECT_FALSE(d.exited_ok);
            }
        },
        &error);
    ASSERT_TRUE(ok) << error;
    EXPECT_TRUE(folder_there[0]) << "the first worker's signal removed the batch's folder";
    EXPECT_TRUE(folder_there[1]);
    EXPECT_FALSE(fs::exists(base)) << "the batch's folder is removed at the end all the same";
}

} // namespace
