// The real binary, headless, twice on one data directory: the first start writes the defaults of the
// saved keys (and says each was missing), the second finds them and keeps them.
#include "engine/prefs.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

// A file that does not exist yet gives an empty string, not an error; the signal test relies on
// this when it polls for a log the game has still to create.
std::string slurp(const std::string& path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

int count(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
    return n;
}

// Each test gets a directory named after the process id, so test processes running side by side do
// not meet. Tests within one process reuse the name, which is why SetUp clears it first.
class FirstStart : public ::testing::Test {
protected:
    void SetUp() override {
        const char* bin = std::getenv("SWERVE_BIN");
        // The skip returns from SetUp at once, leaving bin_ and dir_ empty, and gtest then does
        // not run the test body.
        if (!bin) GTEST_SKIP() << "SWERVE_BIN is set by ctest";
        bin_ = bin;
        dir_ = std::filesystem::temp_directory_path() / ("swerve-first-start-" + std::to_string(::getpid()));
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    // Blocks until the game ends. last_rc_ holds the raw wait status, not the exit code, so
    // compare it with 0 or unpack it with WEXITSTATUS. Calls in one test share the data directory,
    // so a later run finds what an earlier one saved.
    std::string run(const std::string& extra) {
        std::string log = (dir_ / "run.log").string();
        std::string cmd = bin_ + " --headless --data-dir " + (dir_ / "data").string() + " --log-file " + log + " " + extra +
                          " 2>/dev/null";
        last_rc_ = std::system(cmd.c_str());
        return slurp(log);
    }
    std::string bin_;
    std::filesystem::path dir_;
    int last_rc_ = 0;
};

TEST_F(FirstStart, WritesDefaultsOnceAndKeepsThem) {
    const char* keys[] = {"Controls", "BestScore", "Coin", "Gem", "CarOwn"};
    std::string first = run("--frames 5");
    ASSERT_EQ(last_rc_, 0);
    for (auto* k : keys) EXPECT_EQ(count(first, std::string("Requested Key is not avaiable in Database ") + k), 1) << k;

    eng::PrefStore store;
    ASSERT_TRUE(store.open((dir_ / "data").string()));
    // The fallbacks passed here ("?" and -1) differ from the expected values, so a key that was
    // never written fails the check.
    EXPECT_EQ(store.get_string("Controls", "?"), "S");
    EXPECT_EQ(store.get_float("BestScore", -1), 0.0f);
    EXPECT_EQ(store.get_int("Coin", -1), 500);
    EXPECT_EQ(store.get_int("Gem", -1), 10);
    EXPECT_EQ(store.get_string("CarOwn", "?"), "0000000010000000");
    // Keys that are not saved never reach the store.
    EXPECT_FALSE(store.has_key("Score"));
    EXPECT_FALSE(store.has_key("GameState"));
    // Closed so that the second run does not meet a store still open in this process.
    store.close();

    std::string second = run("--frames 5");
    ASSERT_EQ(last_rc_, 0);
    EXPECT_EQ(count(second, "Requested Key is not avaiable in Database"), 0);
    ASSERT_TRUE(store.open((dir_ / "data").string()));
    EXPECT_EQ(store.get_int("Coin", -1), 500);
}

TEST_F(FirstStart, ABrokenScriptStopsWithTheLineAndStillSaves) {
    std::filesystem::create_directories(dir_);
    // The temporary stream is destroyed at the end of the statement, so the script is on disk
    // before the game starts.
    std::ofstream((dir_ / "bad.script").string()) << "frames 2\ncall Managers/Game GameManager Nope\nframes 2\n";
    std::string log = run("--script " + (dir_ / "bad.script").string());
    EXPECT_EQ(WEXITSTATUS(last_rc_), 1) << "a failure while running, not a usage error";
    EXPECT_NE(log.find("bad.script:2: GameManager has no operation 'Nope'"), std::string::npos) << log;
    eng::PrefStore store;
    ASSERT_TRUE(store.open((dir_ / "data").string()));
    EXPECT_EQ(store.get_int("Coin", -1), 500); // the quit still committed
}

TEST_F(FirstStart, InterruptingOrTerminatingTheGameQuitsItCommitsAndExitsAsTheShellExpects) {
    const struct {
        int signal;
        int exit_code;
    } cases[] = {{SIGINT, 130}, {SIGTERM, 143}};
    for (auto& c : cases) {
        SCOPED_TRACE(c.signal);
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        std::string log = (dir_ / "run.log").string();
        std::string data = (dir_ / "data").string();
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            execl(bin_.c_str(), bin_.c_str(), "--headless", "--quiet", "--data-dir", data.c_str(), "--log-file",
                  log.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        // Wait until the game has registered its values (the first-start warnings are in the log).
        for (int i = 0; i < 1000 && count(slurp(log), "Requested Key is not avaiable in Database CarOwn") == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        kill(pid, c.signal);
        int status = 0;
        waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFEXITED(status)) << "the game tidies up and exits; the signal does not kill it";
        EXPECT_EQ(WEXITSTATUS(status), c.exit_code);
        eng::PrefStore store;
        ASSERT_TRUE(store.open(data));
        // The catalogue's five saved keys, the looks' two, the daily road's three, the lesson's one and the daily
        // reward's two.
        std::string keys;
        for (auto& e : store.committed_entries()) keys += e.key + " ";
        EXPECT_EQ(keys, "BestScore CarOwn Coin Controls CosOwn CosUse DailyBest DailyDay DailyTries Gem Lesson RewardDay RewardStreak ");
    }
}

TEST_F(FirstStart, AStoreThatCannotBeReadDoesNotStopTheGameAndIsLeftAsItIs) {
    // A folder where the file should be: as unreadable as it gets, and not damage SQLite could report.
    std::filesystem::create_directories(dir_ / "data" / "prefs.sqlite");
    std::string dump = (dir_ / "state.json").string();
    std::string log = run("--frames 5 --dump-state " + dump);
    // It plays to its end; headless, the exit code says that nothing it tried to save was kept.
    EXPECT_EQ(WEXITSTATUS(last_rc_), 1);
    EXPECT_NE(log.find("could be written; its progress is lost"), std::string::npos) << log;
    EXPECT_NE(log.find("cannot be read"), std::string::npos) << log;
    EXPECT_NE(slurp(dump).find("\"loaded\": false"), std::string::npos);
    EXPECT_TRUE(std::filesystem::is_directory(dir_ / "data" / "prefs.sqlite"));
    for (auto& f : std::filesystem::directory_iterator(dir_ / "data"))
        EXPECT_FALSE(f.path().filename().string().starts_with("prefs.sqlite.corrupt")) << f.path();
}

} // namespace
