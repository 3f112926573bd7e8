// The real binary with the autopilot: a fixed seed plays the same runs, line for line, every time, and
// the report has one line per run and the summary after them.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// Gives the file's lines without their newlines. A file that cannot be opened gives an empty
// vector, so a report that was never written fails at the callers' size checks and not here.
std::vector<std::string> lines_of(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> out;
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

TEST(Autopilot, SameSeedPlaysTheSameRuns) {
    const char* bin = std::getenv("SWERVE_BIN");
    if (!bin) GTEST_SKIP() << "SWERVE_BIN is set by ctest";
    // The process id keeps test processes running at the same time out of each other's folder. The
    // removal before the folder is made clears leftovers: a failed ASSERT returns before the
    // clean-up further down, and ids come round again.
    auto dir = std::filesystem::temp_directory_path() / ("swerve-autopilot-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    std::vector<std::vector<std::string>> reports;
    for (int i = 0; i < 2; ++i) {
        std::string out = (dir / ("out" + std::to_string(i) + ".txt")).string();
        // Each pass has a data folder of its own, so the second starts without anything the first
        // saved; with a shared one, equal seeds would no longer mean equal starting points.
        // Standard error is dropped, so only the report is compared.
        std::string cmd = std::string(bin) + " --headless --runs 4 --seed 4 --data-dir " + (dir / ("data" + std::to_string(i))).string() +
                          " > " + out + " 2>/dev/null";
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
        reports.push_back(lines_of(out));
    }
    std::filesystem::remove_all(dir);
    EXPECT_EQ(reports[0], reports[1]);
    const auto& r = reports[0];
    // Four run lines and two closing lines make 6. This has to be an ASSERT, as r[4] and r[5] are
    // read below.
    ASSERT_EQ(r.size(), 6u);
    // regex_match needs the whole line to fit, so text added after the length fails too. Group 1
    // is the run's number, counted from 1, and group 5 its length in seconds.
    std::regex run(R"(run (\d+): score (\d+), distance ([0-9.]+), coins (\d+), length ([0-9.]+) s)");
    for (int i = 0; i < 4; ++i) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(r[static_cast<size_t>(i)], m, run)) << r[static_cast<size_t>(i)];
        EXPECT_EQ(std::stoi(m[1]), i + 1);
        EXPECT_GT(std::stod(m[5]), 4) << "a run lasts beyond the empty first seconds";
    }
    // rfind with position 0 can match only at the start, which makes it a starts-with test.
    EXPECT_EQ(r[4].rfind("lane changes ", 0), 0u) << r[4];
    EXPECT_NE(r[4].find("0 frames with NaN"), std::string::npos) << r[4];
    EXPECT_EQ(r[5].rfind("4 runs: score mean ", 0), 0u) << r[5];
}

// --jobs: each run a fresh game with its own seed, the same lines in run order however many workers play.
TEST(Autopilot, JobsGiveTheSameLinesForAnyNumberOfWorkers) {
    const char* bin = std::getenv("SWERVE_BIN");
    if (!bin) GTEST_SKIP() << "SWERVE_BIN is set by ctest";
    auto dir = std::filesystem::temp_directory_path() / ("swerve-jobs-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    std::vector<std::vector<std::string>> reports;
    // One worker has to play the three runs in turn, while three can play them side by side and
    // finish in another order. The two reports can only be equal if the lines are put back in run
    // order.
    for (int jobs : {1, 3}) {
        std::string out = (dir / ("out" + std::to_string(jobs) + ".txt")).string();
        std::string cmd = std::string(bin) + " --autopilot --runs 3 --seed 5 --jobs " + std::to_string(jobs) +
                          " --data-dir " + (dir / "data").string() + " > " + out + " 2>/dev/null";
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
        reports.push_back(lines_of(out));
    }
    // Must come before the folder is removed. is_empty throws when the path does not exist, so the
    // game has to leave the data folder itself in place and clear only what is in it.
    EXPECT_TRUE(std::filesystem::is_empty(dir / "data")) << "the workers' data directories are cleaned up";
    std::filesystem::remove_all(dir);
    EXPECT_EQ(reports[0], reports[1]);
    const auto& r = reports[0];
    // Three run lines and two closing lines, the last at index 4.
    ASSERT_EQ(r.size(), 5u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(r[static_cast<size_t>(i)].rfind("run " + std::to_string(i + 1) + ": score ", 0), 0u);
    EXPECT_NE(r[0], r[1]) << "runs have seeds of their own";
    EXPECT_EQ(r[4].rfind("3 runs: score mean ", 0), 0u) << r[4];
}

} // namespace

namespace {

// The machine-readable rows carry the same runs as each other: one row a run, then the summary.
TEST(Autopilot, CsvAndJsonRowsHoldTheSameRuns) {
    const char* bin = std::getenv("SWERVE_BIN");
    if (!bin) GTEST_SKIP() << "SWERVE_BIN is set by ctest";
    auto dir = std::filesystem::temp_directory_path() / ("swerve-autopilot-rows-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    std::map<std::string, std::vector<std::string>> out;
    // The output is kept by format name, and each format plays from its own fresh data folder, so
    // both start from the same state with the same seed.
    for (std::string format : {"csv", "json"}) {
        std::string file = (dir / (format + ".txt")).string();
        std::string cmd = std::string(bin) + " --headless --quiet --runs 2 --seed 4 --format " + format +
                          " --data-dir " + (dir / format).string() + " > " + file;
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
        out[format] = lines_of(file);
    }
    std::filesystem::remove_all(dir);
    // Looking up another key in a std::map moves no entries, so this reference stays good through
    // the next line.
    const auto& csv = out["csv"];
    const auto& json = out["json"];
    ASSERT_EQ(csv.size(), 7u) << "header, two runs, mean, sd, min, max";
    EXPECT_EQ(csv[0], "run,score,distance,coins,length,revives");
    // Row 0 is the header and rows 1 and 2 are the runs, so the mean is row 3.
    EXPECT_EQ(csv[3].rfind("mean,", 0), 0u);
    ASSERT_EQ(json.size(), 3u) << "two runs and the summary";
    // The CSV has a header and the JSON has none, so json[0] is paired with csv[1]. A first run
    // scoring 250 gives the prefix "1,250,"; its closing comma keeps a score of 2501 from passing
    // as 250.
    for (size_t i = 0; i < 2; ++i) {
        auto row = nlohmann::json::parse(json[i]);
        EXPECT_EQ(row["run"], i + 1);
        std::string expect = std::to_string(i + 1) + "," + std::to_string(row["score"].get<long>()) + ",";
        EXPECT_EQ(csv[i + 1].rfind(expect, 0), 0u) << csv[i + 1] << " vs " << json[i];
    }
    // The parsed document is a temporary that ends with this statement; auto copies the summary
    // out of it.
    auto summary = nlohmann::json::parse(json[2])["summary"];
    EXPECT_EQ(summary["runs"], 2);
    // True only for a number stored as an integer: 12 passes and 12.0 does not.
    EXPECT_TRUE(summary["laneChanges"].is_number_integer());
    EXPECT_EQ(summary["nanFrames"], 0);
}

} // namespace

namespace {

// The whole file as one string, newlines kept; a file that cannot be opened reads as empty.
std::string slurp(const std::filesystem::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// --bot human: its own lines, the same for a seed every time; it holds boost now and then, through the
// same key a player presses (the replay keeps every input).
TEST(Autopilot, TheHumanModelPlaysItsOwnLinesTheSameEveryTime) {
    const char* bin = std::getenv("SWERVE_BIN");
    if (!bin) GTEST_SKIP() << "SWERVE_BIN is set by ctest";
    auto dir = std::filesystem::temp_directory_path() / ("swerve-human-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    // Plays three runs with the extra arguments and returns the report. The name picks both the
    // output file and the data folder, so it must differ for each call or a later play would start
    // from an earlier one's saves. The exit check is an EXPECT because ASSERT's bare return does
    // not compile in a lambda that returns a value.
    auto play = [&](const std::string& name, const std::string& args) {
        std::string out = (dir / (name + ".txt")).string();
        std::string cmd = std::string(bin) + " --headless --quiet --runs 3 --seed 4 " + args + " --data-dir " +
                          (dir / name).string() + " > " + out;
        EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
        return lines_of(out);
    };
    auto expert = play("expert", "");
    EXPECT_EQ(play("expert-named", "--bot expert"), expert) << "the expert is the default";
    auto human = play("human", "--bot human");
    EXPECT_EQ(play("human-again", "--bot human"), human);
    ASSERT_EQ(human.size(), 5u);
    EXPECT_NE(human, expert);

    // Ten minutes of the human model, revives taken: its boost shows in the replay as the Up key going down
    // and up where the key bindings take it.
    std::string replay = (dir / "human.replay").string();
    std::string cmd = std::string(bin) + " --headless --quiet --autopilot --revive --bot human --seed 4 --seconds 600 --record " +
                      replay + " --data-dir " + (dir / "rec").string() + " > /dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    std::string text = slurp(replay);
    // These two searches each ask for one such event anywhere in the replay; they check neither
    // the order nor that every press has its release.
    EXPECT_NE(text.find(" yd 0 0 0 \"Up\""), std::string::npos) << "no boost pressed in ten minutes";
    EXPECT_NE(text.find(" yu 0 0 0 \"Up\""), std::string::npos) << "a boost held and never let go";
    std::filesystem::remove_all(dir);
}

// --vehicle: the bot drives the vehicle asked for, the last the level has, and buys nothing; one past the
// last is a usage error before any run.
TEST(Autopilot, TheVehicleAskedForIsDrivenUnbought) {
    const char* bin = std::getenv("SWERVE_BIN");
    if (!bin) GTEST_SKIP() << "SWERVE_BIN is set by ctest";
    auto dir = std::filesystem::temp_directory_path() / ("swerve-vehicle-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    // The expected names are read from the source tree's own data, so renaming a vehicle there
    // does not break the test, but removing one of the templates used below does.
    auto vehicles = nlohmann::json::parse(slurp(std::filesystem::path(SWERVE_SOURCE_DIR) / "data/scenes/vehicles.json"));
    // An empty vehicle leaves the option out, and then Vehicle08 is expected. 15 is the last
    // number accepted and 16 the first refused. The exit code decides how the last field is read:
    // an object's name for 0, otherwise the start of standard error.
    struct Case {
        std::string vehicle;
        int exit_code;
        std::string driven; // the player controller's object, or the message
    } cases[] = {
        {"", 0, vehicles["templates"]["Vehicle08"]["name"].get<std::string>()},
        {"15", 0, vehicles["templates"]["Vehicle15"]["name"].get<std::string>()},
        {"16", 2, "swerve: --vehicle 16: the level has vehicles 0 to 15\n"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE("--vehicle " + c.vehicle);
        auto data = dir / ("data" + c.vehicle);
        // A dump file for each case, so one written by an earlier case cannot be mistaken for this
        // one's when the refused case checks that none exists.
        auto dump = dir / ("dump" + c.vehicle + ".json");
        std::string cmd = std::string(bin) + " --headless --quiet --runs 1 --seed 4 --data-dir " + data.string() +
                          (c.vehicle.empty() ? "" : " --vehicle " + c.vehicle) + " --dump-state " + dump.string() + " > /dev/null 2> " +
                          (dir / "err.txt").string();
        // system gives a wait status, not the exit code: on Linux an exit code of 2 arrives as
        // 512. WEXITSTATUS has a meaning only once WIFEXITED holds, hence the ASSERT between them.
        int status = std::system(cmd.c_str());
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), c.exit_code);
        if (c.exit_code != 0) {
            EXPECT_EQ(slurp(dir / "err.txt").rfind(c.driven, 0), 0u) << slurp(dir / "err.txt");
            EXPECT_FALSE(std::filesystem::exists(dump)) << "no run was played";
            continue;
        }
        auto state = nlohmann::json::parse(slurp(dump));
        std::string driven;
        // Looks through every object for the GamePlayManager component and takes its reference to
        // the player controller. Objects without components fall back to an empty array and are
        // passed over. If no such component is found the name stays empty and the comparison below
        // fails.
        for (auto& o : state["objects"])
            for (auto& comp : o.value("components", nlohmann::json::array()))
                if (comp.value("type", "") == "GamePlayManager") driven = comp["fields"]["playerController"].get<std::string>();
        EXPECT_EQ(driven, c.driven + ":PlayerController");
        // The expected text is the same for both cases: driving vehicle 15 must leave its place,
        // the last of the 16 characters, at 0.
        EXPECT_EQ(state["values"]["CarOwn"]["value"], "0000000010000000") << "nothing bought";
    }
    std::filesystem::remove_all(dir);
}

} // namespace
