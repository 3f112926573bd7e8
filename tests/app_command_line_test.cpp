// The real binary's command line: every mistake is caught before anything runs, said once, with the
// exit code the shell expects; the player's data folder is private and taken by one copy at a time.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

namespace {

namespace fs = std::filesystem;

// A file that cannot be opened reads as empty, which the wait for the lock file below relies on
// while that file is not there yet.
std::string slurp(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Counts the places where the text occurs. The search moves on by one character after a match, so
// overlapping ones count too: "aa" is found twice in "aaa".
size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1))
        ++n;
    return n;
}

// Only the nine permission bits, without the file type. A path that cannot be read gives 0, which
// matches none of the modes expected below, so a missing file fails the check instead of passing
// it.
unsigned mode_of(const fs::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 ? st.st_mode & 0777u : 0u;
}

// Gives each test an empty folder and a way to run the game in it. gtest makes a new fixture
// object for every test, but the folder's name depends only on the process, so it is the clearing
// before and after each test that keeps them apart.
class CommandLine : public ::testing::Test {
  protected:
    void SetUp() override {
        const char* bin = std::getenv("SWERVE_BIN");
        // A skip here keeps the test body from running, so the tests can use the binary's path
        // without checking it again.
        if (!bin) GTEST_SKIP() << "SWERVE_BIN is set by ctest";
        bin_ = bin;
        dir_ = fs::temp_directory_path() / ("swerve-command-line-" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    // gtest calls this after a skip in SetUp as well; the path is then still empty and names
    // nothing to remove.
    void TearDown() override { fs::remove_all(dir_); }

    struct Result {
        // Stays outside the 0 to 255 a process can exit with, so a shell that did not exit
        // normally is never taken for an exit code.
        int exit_code = -1;
        std::string out, err;
    };
    // Runs the game headless with `args` (and `env` before it, for the shell); {DIR} is this test's folder.
    Result run(std::string args, const std::string& env = "") {
        // Replaces every {DIR}, as some cases hold two; 5 is the length of the mark. The search
        // starts over from the front each time, so the folder's path must not contain the mark
        // itself or the loop would not end.
        for (size_t at; (at = args.find("{DIR}")) != std::string::npos;)
            args.replace(at, 5, dir_.string());
        // Nothing is quoted here, so the shell still reads the quotes inside the arguments: ''
        // reaches the game as an empty argument and ' 7' with its leading space. For the same
        // reason the binary's and the folder's paths must not hold spaces. The environment text
        // may also be a whole command ending in &&, and the redirections then belong to the game
        // alone.
        std::string cmd = env + " " + bin_ + " --headless " + args + " >" + (dir_ / "out.txt").string() +
                          " 2>" + (dir_ / "err.txt").string() + " </dev/null";
        // The shell makes out.txt before it starts the game, so a case can name {DIR}/out.txt and
        // be sure of a file there. Each run empties and refills both output files, which is why
        // they are read into the result at once.
        int status = std::system(cmd.c_str());
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(dir_ / "out.txt"),
                slurp(dir_ / "err.txt")};
    }

    std::string bin_;
    fs::path dir_;
};

TEST_F(CommandLine, MistakesAreRefusedBeforeAnythingRunsEachSaidOnce) {
    // Left empty on purpose: besides standing for a folder given where a file is wanted, it has to
    // lack the scenes and the report.json that other cases look for in it.
    fs::create_directories(dir_ / "folder");
    // One command line for each row. Where bounds are tested, rows sit on both sides of them:
    // seeds 5..1000004 are 1000004 - 5 + 1 = 1000000 and pass the limit, 5..1000005 are one more
    // and do not. The full range 0..18446744073709551615 holds 2^64 seeds, a count that would wrap
    // to 0 in 64 bits, so it checks that the limit holds there too.
    const struct {
        const char* args;
        int exit_code;
        // A part of the expected line, not all of it. Rows about the test's own folder begin at
        // the slash after it, because the path before that changes with each process.
        const char* message;
    } cases[] = {
        {"--frames abc", 2, "--frames: expected a whole number from 0 to 2147483647, got 'abc'"},
        {"--frames -3", 2, "--frames: expected a whole number from 0 to 2147483647, got '-3'"},
        {"--frames 2147483648", 2,
         "--frames: expected a whole number from 0 to 2147483647, got '2147483648'"},
        {"--frames 1.5", 2, "--frames: expected a whole number"},
        {"--seconds nan", 2, "--seconds: expected seconds from 0 to 1000000, got 'nan'"},
        {"--seconds inf", 2, "--seconds: expected seconds from 0 to 1000000, got 'inf'"},
        {"--seconds 1e300", 2, "--seconds: expected seconds from 0 to 1000000, got '1e300'"},
        {"--seconds -1", 2, "--seconds: expected seconds from 0 to 1000000, got '-1'"},
        {"--seconds 2 --frames 3", 2, "--frames excludes --seconds"},
        {"--frame-seconds 0", 2, "--frame-seconds: expected seconds from 0.001 to 1, got '0'"},
        {"--frame-seconds 1e-320", 2, "--frame-seconds: expected seconds from 0.001 to 1"},
        {"--screen-height 1919", 2, "--screen-height: expected pixels from 1920 to 2520, got '1919'"},
        {"--screen-height 2521", 2, "--screen-height: expected pixels from 1920 to 2520, got '2521'"},
        {"--screen-height 2338.5", 2, "--screen-height: expected pixels from 1920 to 2520, got '2338.5'"},
        {"--seed -1", 2, "--seed: expected a whole number from 0 to 18446744073709551615, got '-1'"},
        {"--seed 18446744073709551616", 2, "got '18446744073709551616'"},
        {"--seed 0x10", 2, "--seed: expected a whole number from 0 to 18446744073709551615, got '0x10'"},
        {"--seed ' 7'", 2, "got ' 7'"},
        {"--runs 0", 2, "--runs: expected a whole number from 1 to 1000000, got '0'"},
        {"--runs 2 --format xml", 2, "--format: expected text, json or csv, got 'xml'"},
        {"--format csv", 2, "--format: shapes the bot's rows; use it with --autopilot or --runs"},
        {"--log-level loud", 2, "--log-level: expected info, warning or error, got 'loud'"},
        {"--no-such-option", 2, "The following argument was not expected: --no-such-option"},
        {"--frames", 2, "--frames: 1 required N missing"},
        {"--dump-state {DIR}/missing/state.json", 2, "/missing/state.json: the folder "},
        {"--dump-state {DIR}/folder", 2, "/folder: is a folder, not a file"},
        {"--screenshot -", 2, "--screenshot: cannot write to standard output; give a file name"},
        {"--audio-out -", 2, "--audio-out: cannot write to standard output; give a file name"},
        {"--log-file {DIR}/missing/run.log", 2, "/missing/run.log: the folder "},
        {"--script {DIR}/none.script", 2, "/none.script: no such file"},
        {"--scene {DIR}/folder", 2, "/folder: is a folder, not a file"},
        {"--data {DIR}/folder", 2, "/folder: no scenes/gameplay.json there"},
        {"--data-dir {DIR}/out.txt --frames 1", 2, "/out.txt: is a file, not a folder"},
        {"--simulate 0 --report {DIR}/r", 2, "--simulate: expected a whole number of runs from 1 to 1000000, got '0'"},
        {"--simulate 5", 2, "--simulate: give the report's folder with --report DIR"},
        {"--seeds 9..3 --report {DIR}/r", 2, "--seeds: expected a range A..B of seeds with A <= B, got '9..3'"},
        {"--seeds 1-3 --report {DIR}/r", 2, "--seeds: expected a range A..B"},
        {"--simulate 4 --seeds 1..3 --report {DIR}/r", 2, "the range holds 3 seeds"},
        {"--seeds 1..3 --seed 4 --report {DIR}/r", 2, "--seeds: gives the seeds itself; leave out --seed"},
        // A million seeds is the most one sweep takes: at the limit the range passes (the next check speaks),
        // one past it is refused.
        {"--seeds 5..1000004 --seed 4 --report {DIR}/r", 2, "--seeds: gives the seeds itself; leave out --seed"},
        {"--seeds 5..1000005 --seed 4 --report {DIR}/r", 2, "--seeds: at most 1000000 seeds at once"},
        {"--seeds 0..18446744073709551615 --report {DIR}/r", 2, "--seeds: at most 1000000 seeds at once"},
        {"--simulate 1000001 --report {DIR}/r", 2, "--simulate: expected a whole number of runs from 1 to 1000000, got '1000001'"},
        {"--runs 1000001", 2, "--runs: expected a whole number from 1 to 1000000, got '1000001'"},
        {"--simulate 2 --runs 2 --report {DIR}/r", 2, "--simulate: the bot plays every run"},
        {"--simulate 2 --report {DIR}/out.txt", 2, "/out.txt: is a file, not a folder"},
        {"--report {DIR}/r", 2, "--report: names the folder of --simulate or --merge-reports"},
        {"--merge-reports {DIR}", 2, "--merge-reports: give the folder of the merged report with --report DIR"},
        {"--merge-reports {DIR}/folder --report {DIR}/r", 2, "/folder/report.json: no such file"},
        {"--watch", 2, "--watch: plays a replay in the window; use it with --replay"},
        {"--replay {DIR}/run.replay --tutorial", 2, "--replay: the replay says whether its first run was the lesson"},
        {"--runs 1 --bot robot", 2, "--bot: expected expert or human, got 'robot'"},
        {"--bot human", 2, "--bot: picks who drives; use it with --autopilot, --runs, --simulate or --fairness"},
        {"--runs 1 --vehicle 256", 2, "--vehicle: expected a vehicle's number from 0 to 255, got '256'"},
        {"--runs 1 --vehicle -1", 2, "--vehicle: expected a vehicle's number from 0 to 255, got '-1'"},
        {"--autopilot --vehicle 3", 2, "--vehicle: picks the bot's vehicle; use it with --runs or --simulate"},
        {"--runs 1 --vehicle 3 --daily 2026-12-24", 2, "--vehicle: the daily challenge has its own vehicle"},
        {"--runs 1 --vehicle 3 --record {DIR}/run.replay", 2, "--vehicle: the choice is not an input a replay keeps"},
        // An empty value is a mistake, never "not given" (the default folder, no limit, a normal game).
        {"--data-dir ''", 2, "--data-dir: expected a value, got an empty one"},
        {"--data-dir=", 2, "--data-dir: 1 required DIR missing"},
        {"--frames ''", 2, "--frames: expected a value, got an empty one"},
        {"--seconds ''", 2, "--seconds: expected a value, got an empty one"},
        {"--frame-seconds ''", 2, "--frame-seconds: expected a value, got an empty one"},
        {"--replay ''", 2, "--replay: expected a value, got an empty one"},
        {"--dump-state ''", 2, "--dump-state: expected a value, got an empty one"},
        {"--screenshot ''", 2, "--screenshot: expected a value, got an empty one"},
        {"--audio-out ''", 2, "--audio-out: expected a value, got an empty one"},
        {"--record ''", 2, "--record: expected a value, got an empty one"},
        {"--log-file ''", 2, "--log-file: expected a value, got an empty one"},
        {"--script ''", 2, "--script: expected a value, got an empty one"},
        {"--scene ''", 2, "--scene: expected a value, got an empty one"},
        {"--settings ''", 2, "--settings: expected a value, got an empty one"},
        {"--data ''", 2, "--data: expected a value, got an empty one"},
        {"--seed ''", 2, "--seed: expected a value, got an empty one"},
        {"--seeds '' --report {DIR}/r", 2, "--seeds: expected a value, got an empty one"},
        {"--daily ''", 2, "--daily: expected a value, got an empty one"},
        {"--log-level ''", 2, "--log-level: expected a value, got an empty one"},
        {"--report {DIR}/r --merge-reports {DIR}/folder ''", 2, "--merge-reports: expected a value, got an empty one"},
        // Values that read as numbers or dates but mean nothing here.
        {"--seconds -0", 2, "--seconds: expected seconds from 0 to 1000000, got '-0'"},
        {"--frame-seconds -0", 2, "--frame-seconds: expected seconds from 0.001 to 1, got '-0'"},
        {"--daily 0000-01-01", 2, "--daily: expected a date as YYYY-MM-DD, got '0000-01-01'"},
        {"--daily 0000-12-31", 2, "--daily: expected a date as YYYY-MM-DD, got '0000-12-31'"},
        // Devices and pipes are not files: read, they never end; written, they would be replaced.
        {"--scene /dev/urandom", 2, "--scene /dev/urandom: is a device, not a file"},
        {"--script /dev/zero", 2, "--script /dev/zero: is a device, not a file"},
        {"--replay /dev/zero", 2, "--replay /dev/zero: is a device, not a file"},
        {"--settings /dev/zero", 2, "--settings /dev/zero: is a device, not a file"},
        {"--script {DIR}/fifo", 2, "/fifo: is a pipe, not a file"},
        {"--dump-state /dev/null", 2, "--dump-state /dev/null: is a device, not a file"},
        {"--record {DIR}/fifo", 2, "/fifo: is a pipe, not a file"},
        {"--runs 1 --bot ''", 2, "--bot: expected a value, got an empty one"},
        {"--runs 1 --vehicle ''", 2, "--vehicle: expected a value, got an empty one"},
    };
    // The pipe has to exist before the loop, or its rows would be told of a missing file. Opening
    // a pipe for reading waits until something writes to it, so a game that opened it first and
    // checked later would hang here.
    ASSERT_EQ(::mkfifo((dir_ / "fifo").c_str(), 0600), 0);
    for (auto& c : cases) {
        SCOPED_TRACE(c.args);
        // The player's folder goes in front of every row, so rows with a --data-dir of their own
        // give the option twice.
        Result r = run(std::string("--data-dir ") + (dir_ / "player").string() + " " + c.args);
        EXPECT_EQ(r.exit_code, c.exit_code);
        EXPECT_EQ(count(r.err, c.message), 1u) << r.err;
        // Counts the prefix and not the message, so a second error in other words is caught as
        // well.
        EXPECT_EQ(count(r.err, "swerve: "), 1u) << "one error, printed once: " << r.err;
        // Errors belong on standard error; standard output must stay empty for whoever reads it
        // through a pipe.
        EXPECT_EQ(r.out, "");
        // All rows share this folder and nothing removes it in between, so once one row lets the
        // game make it, every later row fails here too. Look at the first failure.
        EXPECT_FALSE(fs::exists(dir_ / "player")) << "nothing ran";
    }
    // `--data-dir ''` is refused before the default folder is even looked for.
    Result r = run("--frames 3 --data-dir ''", "XDG_DATA_HOME=" + (dir_ / "xdg").string());
    // This run has no --data-dir in front, so the empty one is the only one given. XDG_DATA_HOME
    // points into the test's folder so that a wrong fall back to the default place would show up
    // there and not in the real home.
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_FALSE(fs::exists(dir_ / "xdg")) << "nothing made in the default place";
}

TEST_F(CommandLine, VersionHelpAndTheDumpOnStandardOutput) {
    Result v = run("--version");
    EXPECT_EQ(v.exit_code, 0);
    EXPECT_EQ(v.out.rfind("swerve ", 0), 0u) << v.out;
    Result h = run("--help");
    EXPECT_EQ(h.exit_code, 0);
    EXPECT_NE(h.out.find("--log-level"), std::string::npos);

    // A dump-state name of - sends the dump to standard output. The parse below throws on anything
    // before or after the JSON, so this also shows that nothing else is printed there.
    Result d = run("--quiet --frames 3 --data-dir {DIR}/player --dump-state -");
    // Stops the test on a failed run, whose output would make the parse throw.
    ASSERT_EQ(d.exit_code, 0) << d.err;
    EXPECT_EQ(d.err, "") << "--quiet keeps the info and warning lines off standard error";
    // Looks in the test's own working directory, which the game shares because no cd is given
    // here: the dash must not have been taken as a file name.
    EXPECT_FALSE(fs::exists("-"));
    auto dump = nlohmann::json::parse(d.out);
    EXPECT_EQ(dump["frames"], 3);
    EXPECT_TRUE(dump["counts"]["objects"].is_number_integer()) << "counts are integers";
    // The pool's path is a single key, slashes included, not a way down through nested objects.
    EXPECT_TRUE(dump["counts"]["pools"]["RoadContent/Pools/CoinSilver"]["curLength"].is_number_integer());
}

TEST_F(CommandLine, ThePlayersDataIsPrivateAndTakenByOneCopyAtATime) {
    // Neither a nor player exists yet, so the game has to make both levels.
    Result first = run("--quiet --frames 3 --data-dir {DIR}/a/player");
    ASSERT_EQ(first.exit_code, 0) << first.err;
    // The exact mode matters: a plain mkdir under the common umask of 022 gives 0755, so 0700
    // shows that the game sets the mode itself.
    EXPECT_EQ(mode_of(dir_ / "a" / "player"), 0700u);
    EXPECT_EQ(mode_of(dir_ / "a"), 0700u) << "missing parents are made private too";
    // Goes over the direct entries, folders included, and holds each to 0600. If the game ever
    // keeps a subfolder here, that will need a check of its own.
    for (auto& f : fs::directory_iterator(dir_ / "a" / "player"))
        EXPECT_EQ(mode_of(f.path()), 0600u) << f.path();

    // A copy holding the folder (a long run in the background) makes the next one refuse to start. Headless
    // play runs thousands of times faster than real time, so the holder is given a hundred hours of game: it is
    // still there when the second copy starts, however fast the build, and is stopped right after.
    std::string cmd = bin_ + " --headless --quiet --seconds 360000 --data-dir " +
                      (dir_ / "a" / "player").string() + " >/dev/null 2>&1 & echo $! >" +
                      (dir_ / "pid").string();
    // The game is put in the background, so success here says only that the shell started it. The
    // shell writes the process id before it returns, so the pid file is complete when it is read
    // next.
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    pid_t holder = std::stoi(slurp(dir_ / "pid"));
    // Waits for the holder to take the folder, at most 500 times 10 ms, about 5 seconds. A second
    // copy started earlier could take the folder first. The holder's own number is looked for, and
    // not just the file, since the first run used the same folder and its lock file may still be
    // there. Running out of time is no failure by itself; the checks below then decide.
    for (int i = 0; i < 500 && slurp(dir_ / "a" / "player" / "swerve.lock").find(std::to_string(holder)) ==
                                   std::string::npos;
         ++i)
        ::usleep(10000);
    // The holder is stopped right after this run and before any check, so a failing check cannot
    // leave it playing in the background.
    Result second = run("--frames 3 --data-dir {DIR}/a/player");
    ::kill(holder, SIGTERM);
    // 1 and not the 2 of a usage mistake: the command line is good, it is the folder that cannot
    // be had.
    EXPECT_EQ(second.exit_code, 1);
    // The brackets around the number make it match whole, so process 123 is not accepted for 12.
    EXPECT_EQ(
        count(second.err, "is in use by another copy of the game (process " + std::to_string(holder) + ")"),
        1u)
        << second.err;
}

TEST_F(CommandLine, SavesGoOnlyWhereAnAbsoluteBaseFolderSays) {
    // The cd makes a relative path resolve inside the test's folder, where the check below can
    // find it. HOME is moved there as well, which keeps the player's real saves out of the test.
    Result rel = run("--quiet --frames 1",
                     "cd " + dir_.string() + " && XDG_DATA_HOME=relative HOME=" + (dir_ / "home").string());
    ASSERT_EQ(rel.exit_code, 0) << rel.err;
    // With XDG_DATA_HOME ignored, the saves go to the usual .local/share under HOME.
    EXPECT_TRUE(fs::exists(dir_ / "home" / ".local" / "share" / "swerve" / "prefs.sqlite"));
    EXPECT_FALSE(fs::exists(dir_ / "relative")) << "a relative XDG_DATA_HOME is ignored";

    // env -u removes both variables, which is not the same as setting them empty. The binary is
    // started after the cd, so SWERVE_BIN cannot be a path relative to where the tests were
    // started.
    Result none = run("--frames 1", "cd " + dir_.string() + " && env -u HOME -u XDG_DATA_HOME");
    EXPECT_EQ(none.exit_code, 1);
    EXPECT_EQ(count(none.err, "no place for the player's data"), 1u) << none.err;
    // The working directory is the test's folder here, so this shows that the game refuses and
    // does not fall back to a folder beside where it was started.
    EXPECT_FALSE(fs::exists(dir_ / ".swerve-data"));
}

} // namespace
