// Forked workers: every task's answer comes back whatever order they end in, a failing worker is told
// apart with its log still there to show, and the batch's folders are gone afterwards.
#include "tools/worker_pool.h"

#include <gtest/gtest.h>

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

} // namespace
