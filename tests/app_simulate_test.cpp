// The balancing simulator: a report keeps its runs exactly, so shards of a sweep merge into the very
// report of all their seeds (checked on records and on the real binary), and its charts are real SVG.
#include "platform/svg_raster.h"
#include "tools/report_charts.h"
#include "tools/simulate.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using swerve::SimReport;
using swerve::SimRun;

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

SimRun run_of(uint64_t seed, double length, int coins, std::vector<swerve::SimCrash> crashes) {
    SimRun r;
    r.seed = seed;
    r.length = length;
    r.score = length * 11;
    r.distance = length * 10.5;
    r.coins = coins;
    r.gems = seed % 2 == 0 ? 1 : 0;
    r.revives = static_cast<int>(crashes.size()) - 1;
    r.crashes = std::move(crashes);
    r.spawnsByShape = {{"Traffic_PairSides", static_cast<int>(seed) * 4}, {"Traffic_Stalled", 5}, {"Traffic_Swerver", 3}};
    return r;
}

SimReport report_of(std::vector<SimRun> runs) {
    SimReport r;
    r.build = "0.1.0";
    r.level = "level-a";
    r.runs = std::move(runs);
    return r;
}

const SimRun kRun1 = run_of(1, 60, 30, {{"Traffic_PairSides", 3, "left", 59.996, 1, 2, "", false, true, 0}});
const SimRun kRun2 = run_of(2, 90.25, 45, {{"Traffic_Stalled", 5, "middle", 40.25, 0, 1, "", false, true, 0}, {"Traffic_PairSides", 3, "left", 50.0, 2, 1, "", false, true, 0}});
const SimRun kRun3 = run_of(3, 30.5, 12, {{"Traffic_Swerver", 1, "right", 30.501, 0, 1, "", false, true, 0}});

TEST(Simulate, ShardsMergeIntoTheReportOfAllTheirSeeds) {
    std::string whole = swerve::report_json(report_of({kRun1, kRun2, kRun3})).dump(1);
    // Shards in any order, each read back from its file's text as a merge reads it.
    auto read_back = [](const SimReport& r) {
        SimReport out;
        std::string error;
        EXPECT_TRUE(swerve::report_from_json(json::parse(swerve::report_json(r).dump(1)), out, &error)) << error;
        return out;
    };
    SimReport merged;
    std::string error;
    ASSERT_TRUE(swerve::merge_reports({read_back(report_of({kRun3, kRun1})), read_back(report_of({kRun2}))}, merged,
                                      &error))
        << error;
    EXPECT_EQ(swerve::report_json(merged).dump(1), whole);
    EXPECT_FALSE(json::parse(whole).contains("bot")) << "the default bot and vehicle go unsaid";

    // Who drove what is kept, and read back as it was.
    SimReport human = report_of({kRun1});
    human.bot = swerve::BotKind::Human;
    human.vehicle = 15;
    json hj = swerve::report_json(human);
    EXPECT_EQ(hj["bot"], "human");
    EXPECT_EQ(hj["vehicle"], 15);
    EXPECT_EQ(swerve::report_json(read_back(human)).dump(1), hj.dump(1));

    const struct {
        const char* what;
        SimReport other;
        const char* message;
    } refused[] = {
        {"a seed twice", report_of({kRun1}), "seed 1 is in two shards"},
        {"another level", [] { SimReport r = report_of({kRun2}); r.level = "level-b"; return r; }(),
         "played another level"},
        {"another build", [] { SimReport r = report_of({kRun2}); r.build = "0.2.0"; return r; }(), "swerve 0.2.0"},
        {"another bot", [] { SimReport r = report_of({kRun2}); r.bot = swerve::BotKind::Human; return r; }(),
         "driven by another bot or vehicle"},
        {"another vehicle", [] { SimReport r = report_of({kRun2}); r.vehicle = 15; return r; }(),
         "driven by another bot or vehicle"},
    };
    for (auto& c : refused) {
        SCOPED_TRACE(c.what);
        error.clear();
        EXPECT_FALSE(swerve::merge_reports({report_of({kRun1, kRun3}), c.other}, merged, &error));
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
    }
}

TEST(Simulate, ReportGivesRatesSpreadsAndRankedCrashCauses) {
    json j = swerve::report_json(report_of({kRun1, kRun2, kRun3}));
    const json& s = j["summary"];
    EXPECT_EQ(s["runs"], 3);
    EXPECT_EQ(s["coinsPerMinute"]["median"], 29.917); // 30 coins in 60 s; 45 in 90.25 s; 12 in 30.5 s
    EXPECT_EQ(s["coinsPerMinute"]["max"], 30.0);
    EXPECT_EQ(s["length"]["min"], 30.5);
    EXPECT_EQ(s["revives"]["histogram"]["counts"], json::array({2, 1}));
    const json& c = j["crashes"];
    EXPECT_EQ(c["total"], 4);
    EXPECT_EQ(c["byStep"], json::array({0, 1, 0, 2, 0, 1}));
    EXPECT_EQ(c["byLane"], (json{{"left", 2}, {"middle", 1}, {"right", 1}}));
    EXPECT_EQ(c["causes"][0], (json{{"shape", "Traffic_PairSides"}, {"step", 3}, {"lane", "left"}, {"count", 2}}));
}

// Lives: each run's first, and the hazard of each 5-second step of every life. A life of 5.00 s ends in
// the second step, one of 4.99 s in the first; a run cut short leaves a life that drove on and never
// crashed. Each shape's crashes against its share of the traffic placed; the middle lane's share.
TEST(Simulate, LivesGiveTheFirstLifeTheHazardAndTheShapesAgainstTheTraffic) {
    auto with = [](SimRun r, bool finished, double open, std::map<std::string, int> spawns) {
        r.finished = finished;
        r.openLife = open;
        r.spawnsByShape = std::move(spawns);
        return r;
    };
    SimRun a = with(run_of(1, 20, 0, {{"A", 1, "middle", 5.0, 1, 2, "", false, true, 0, 30}, {"B", 2, "left", 12.345, 1, 1, "", false, true, 0, 90}}), true, 0, {{"A", 3}, {"B", 1}});
    SimRun b = with(run_of(2, 5, 0, {{"A", 1, "middle", 4.99, 0, 1, "", false, true, 0, 120}}), true, 0, {{"A", 1}});
    SimRun c = with(run_of(3, 41, 0, {{"C", 1, "right", 9.99, 0, 1, "B", true, false, 0, 10}}), false, 31, {{"B", 3}, {"C", 2}});
    // Coins: a's two lives earned 30 and 90 and its revive took 200; b's one life 120; c's crashed life
    // 10 and the life still driving 20 more, after a revive by video.
    a.coinsBySource = {90, 10, 20};
    a.reviveCoins = 200;
    b.coinsBySource = {100, 0, 20};
    c.coinsBySource = {25, 5, 0};
    c.revives = 1;
    json j = swerve::report_json(report_of({a, b, c}));
    const json& per_life = j["summary"]["coinsPerLife"];
    EXPECT_EQ(per_life["median"], 30.0);
    EXPECT_EQ(per_life["mean"], 62.5) << "each life a crash ended";
    EXPECT_EQ(per_life["bySource"], (json{{"pickups", 43.0}, {"nearMisses", 3.0}, {"missions", 8.0}})) << "over five lives";
    EXPECT_EQ(per_life["revivePaid"], 100.0) << "one revive paid, one by video";
    EXPECT_EQ(j["runs"][0]["coinsBySource"], (json{{"pickups", 90}, {"nearMisses", 10}, {"missions", 20}}));
    EXPECT_EQ(j["runs"][0]["reviveCoins"], 200);
    const json& hz = j["summary"]["hazard"];
    struct Step {
        double from;
        int lives, crashes;
        double ratio;
    } steps[] = {{0, 5, 1, 0.2}, {5, 4, 2, 0.5}, {10, 2, 1, 0.5}, {15, 1, 0, 0}, {20, 1, 0, 0}, {25, 1, 0, 0}, {30, 1, 0, 0}};
    ASSERT_EQ(hz["steps"].size(), std::size(steps)) << hz.dump();
    for (size_t i = 0; i < std::size(steps); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(hz["steps"][i], (json{{"from", steps[i].from}, {"lives", steps[i].lives}, {"crashes", steps[i].crashes},
                                        {"ratio", steps[i].ratio}}));
    }
    EXPECT_EQ(hz["worstFirst30s"], 0.5);
    EXPECT_EQ(hz["mean10to30s"], 0.125);
    EXPECT_EQ(hz["mean90to150s"], 0.0) << "no life got there";
    const json& first = j["summary"]["firstLife"];
    EXPECT_EQ(first["median"], 5.0);
    EXPECT_EQ(first["p10"], 4.99);
    EXPECT_EQ(first["max"], 9.99);
    EXPECT_EQ(first["secondTheme"], 0.3333);
    EXPECT_EQ(j["runs"][0]["crashes"][1]["life"], 12.35) << "kept to 0.01 s";
    EXPECT_EQ(j["runs"][2]["openLife"], 31.0);
    EXPECT_FALSE(j["runs"][0].contains("openLife"));
    const json& sh = j["crashes"]["shapes"];
    EXPECT_EQ(sh["A"], (json{{"crashes", 2}, {"spawns", 4}, {"crashShare", 0.5}, {"spawnShare", 0.4}, {"ratio", 1.25}}));
    EXPECT_EQ(sh["B"]["ratio"], 0.625);
    EXPECT_EQ(sh["C"]["ratio"], 1.25);
    EXPECT_EQ(j["crashes"]["worstShapeRatio"], 1.25);
    EXPECT_EQ(j["crashes"]["middleShare"], 0.5);
    EXPECT_EQ(j["crashes"]["avoidable"], 3);
    EXPECT_EQ(j["crashes"]["unavoidableShare"], 0.25);
    EXPECT_EQ(j["runs"][2]["crashes"][0], (json{{"shape", "C"}, {"step", 1}, {"lane", "right"}, {"life", 9.99}, {"theme", 0},
                                                {"themesSeen", 1}, {"after", "B"}, {"boost", true}, {"avoidable", false}, {"coins", 10}}));
}

TEST(Simulate, HistogramBinsAtRoundEdges) {
    const struct {
        std::vector<double> values;
        bool whole;
        double from, width;
        std::vector<int> counts;
    } cases[] = {
        {{0, 1, 2, 3}, true, 0, 1, {1, 1, 1, 1}},                 // small whole numbers: one bin each
        {{7, 7, 7}, false, 7, 1, {3}},                            // one value: one bin
        {{12, 118, 240}, false, 0, 20, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1}}, // the largest in the last bin
        {{0.31, 0.52}, false, 0.3, 0.02, {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}}, // 0.52 is an edge: the 12th bin
        {{0, 0.3, 1.2}, false, 0, 0.1, {1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1}},  // 0.3 / 0.1 falls short of 3
    };
    for (auto& c : cases) {
        swerve::Histogram h = swerve::histogram_of(c.values, c.whole);
        EXPECT_DOUBLE_EQ(h.from, c.from);
        EXPECT_DOUBLE_EQ(h.width, c.width);
        EXPECT_EQ(h.counts, c.counts);
    }
}

// Whether librsvg draws the chart. In a child process: its text goes through fontconfig, whose caches
// live to the end of the process and would read as leaks in this one.
bool draws(const std::string& svg, const char* name) {
    pid_t pid = ::fork();
    if (pid == 0) {
        std::vector<uint32_t> pixels;
        std::string error;
        _exit(plat::rasterize_svg(svg, 400, 240, pixels, &error, name) && !pixels.empty() ? 0 : 1);
    }
    int status = 0;
    return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The real binary: one sweep of four seeds, and the same seeds as two shards merged.
TEST(Simulate, RealShardsMergedEqualOneSweepByteForByte) {
    const char* bin = std::getenv("SWERVE_BIN");
    if (!bin) GTEST_SKIP() << "SWERVE_BIN is set by ctest";
    fs::path dir = fs::temp_directory_path() / ("swerve-simulate-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    auto run = [&](const std::string& args) {
        std::string cmd = std::string(bin) + " " + args + " --data-dir " + (dir / "player").string() + " --quiet >/dev/null";
        return std::system(cmd.c_str());
    };
    ASSERT_EQ(run("--simulate 4 --seed 3 --jobs 2 --report " + (dir / "one").string()), 0);
    ASSERT_EQ(run("--seeds 3..4 --report " + (dir / "a").string()), 0);
    ASSERT_EQ(run("--seeds 5..6 --jobs 2 --report " + (dir / "b").string()), 0);
    ASSERT_EQ(run("--merge-reports " + (dir / "b").string() + " " + (dir / "a").string() + " --report " +
                  (dir / "merged").string()),
              0);
    std::string one = slurp(dir / "one" / "report.json");
    EXPECT_EQ(slurp(dir / "merged" / "report.json"), one);

    json j = json::parse(one);
    ASSERT_EQ(j["runs"].size(), 4u);
    int near_misses = 0, missions = 0;
    for (auto& r : j["runs"]) {
        SCOPED_TRACE(r.dump());
        // Each run counts its near misses and the missions it completed (a fresh player: the first goals
        // are the easy ones, and a run that reaches 500 completes at least "Drive 500 in one run" or its like).
        near_misses += r.at("nearMisses").get<int>();
        missions += r.at("missionsDone").get<int>();
        EXPECT_GE(r["nearMisses"].get<int>(), 0);
        // Every crash of the run is there, each traced to a shape, after the empty first seconds.
        if (r["finished"]) {
            EXPECT_EQ(r["crashes"].size(), r["revives"].get<size_t>() + 1);
        }
        for (auto& c : r["crashes"]) {
            EXPECT_EQ(c["shape"].get<std::string>().rfind("Traffic_", 0), 0u);
            EXPECT_GE(c["step"], 1);
            EXPECT_GT(c["life"], 4) << "no crash in the empty first seconds of a life";
            EXPECT_GE(c["theme"], 0);
        }
        int placed = 0;
        for (auto& [shape, n] : r["spawnsByShape"].items()) placed += n.get<int>();
        EXPECT_GT(placed, 0);
    }
    EXPECT_GT(near_misses, 0);
    EXPECT_GT(missions, 0);
    for (const char* chart : {"length", "score", "coinsPerMinute", "gemsPerMinute", "revives", "crashes_by_shape",
                              "crashes_by_step", "crashes_by_lane", "firstLife", "hazard"}) {
        SCOPED_TRACE(chart);
        std::string svg = slurp(dir / "one" / (std::string(chart) + ".svg"));
        EXPECT_EQ(slurp(dir / "merged" / (std::string(chart) + ".svg")), svg);
        EXPECT_TRUE(draws(svg, chart)) << "not an SVG librsvg draws";
    }
    fs::remove_all(dir);
}

// A seed whose run never gets going (here: a level its worker cannot load, which only loading finds)
// is named, the report is written without it, and the exit code says the sweep is short.
TEST(Simulate, ASeedWhoseRunDoesNotFinishFailsTheSweep) {
    const char* bin = std::getenv("SWERVE_BIN");
    if (!bin) GTEST_SKIP() << "SWERVE_BIN is set by ctest";
    fs::path dir = fs::temp_directory_path() / ("swerve-simulate-fail-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::ofstream(dir / "level.json") << R"({"objects": [{"name": "A", "components": [{"type": "NoSuchComponent"}]}]})";
    std::string cmd = std::string(bin) + " --headless --quiet --seeds 7..8 --jobs 2 --scene " + (dir / "level.json").string() +
                      " --report " + (dir / "r").string() + " --data-dir " + (dir / "player").string() + " >/dev/null 2>" +
                      (dir / "err.txt").string();
    int status = std::system(cmd.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    std::string err = slurp(dir / "err.txt");
    for (const char* seed : {"7", "8"}) {
        std::string line = std::string("swerve: the run of seed ") + seed + " did not finish";
        EXPECT_NE(err.find(line), std::string::npos) << err;
    }
    json j = json::parse(slurp(dir / "r" / "report.json"));
    EXPECT_EQ(j["runs"].size(), 0u);
    fs::remove_all(dir);
}

} // namespace
