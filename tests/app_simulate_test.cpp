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
    return r;
}

SimReport report_of(std::vector<SimRun> runs) {
    SimReport r;
    r.build = "0.1.0";
    r.level = "level-a";
    r.runs = std::move(runs);
    return r;
}

const SimRun kRun1 = run_of(1, 60, 30, {{"Traffic_PairSides", 3, "left"}});
const SimRun kRun2 = run_of(2, 90.25, 45, {{"Traffic_Stalled", 5, "middle"}, {"Traffic_PairSides", 3, "left"}});
const SimRun kRun3 = run_of(3, 30.5, 12, {{"Traffic_Swerver", 1, "right"}});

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
    for (auto& r : j["runs"]) {
        SCOPED_TRACE(r.dump());
        // Every crash of the run is there, each traced to a shape, after the empty first seconds.
        if (r["finished"]) {
            EXPECT_EQ(r["crashes"].size(), r["revives"].get<size_t>() + 1);
        }
        for (auto& c : r["crashes"]) {
            EXPECT_EQ(c["shape"].get<std::string>().rfind("Traffic_", 0), 0u);
            EXPECT_GE(c["step"], 1);
        }
    }
    for (const char* chart : {"length", "score", "coinsPerMinute", "gemsPerMinute", "revives", "crashes_by_shape",
                              "crashes_by_step", "crashes_by_lane"}) {
        SCOPED_TRACE(chart);
        std::string svg = slurp(dir / "one" / (std::string(chart) + ".svg"));
        EXPECT_EQ(slurp(dir / "merged" / (std::string(chart) + ".svg")), svg);
        EXPECT_TRUE(draws(svg, chart)) << "not an SVG librsvg draws";
    }
    fs::remove_all(dir);
}

} // namespace
