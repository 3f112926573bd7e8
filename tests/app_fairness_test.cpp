// The fairness check: the model finds the shapes a player cannot get through (a wall, two lanes to
// cross in too little time, a car that may swerve into the lane the player waits in just before it is
// reached) and passes the ones it can; on the real binary, the shipped level is fair and a copy made
// unfair on purpose is reported.
#include "tools/fairness.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using swerve::FairShape;
using swerve::FairSpot;

swerve::FairDriver driver() {
    swerve::FairDriver d;
    d.vehicle = "Test";
    d.speed = 12;
    d.lane_change = 0.4f;
    d.clear_one = 0.3f;
    d.clear_two = 0.7f;
    return d;
}

FairSpot car(int lane, float y = 0, int type = 0, float first_min = 0, float first_max = 0, float pause = 0) {
    return FairSpot{lane, y, 8, type, first_min, first_max, pause};
}

TEST(Fairness, FindsTheShapesNoPlayerGetsThrough) {
    struct Case {
        const char* name;
        FairShape shape;
        float interval;
        const char* says; // "" when fair
    } cases[] = {
        {"one car", {"One", {car(-1)}}, 1.5f, ""},
        {"a wall of three", {"Wall", {car(-1), car(0), car(1, 1)}}, 3, "no lane is free"},
        {"two lanes to cross, time enough", {"Pair", {car(-1), car(0)}}, 1.2f, ""},
        {"two lanes to cross, the next shape too soon", {"Pair", {car(-1), car(0)}}, 0.9f, "to move 2 lane(s)"},
        // Reached after 30 / (12 - 8) = 7.5 s: a change from the middle at 7.3 s leaves no time to react.
        {"a late swerve from the middle", {"Swerve", {car(0, 0, 1, 7.3f, 7.3f)}}, 3, "lane change that may begin at 7.30 s"},
        {"an early swerve from the middle", {"Swerve", {car(0, 0, 1, 1, 2)}}, 3, ""},
        // From a side lane a change goes to the middle only: waiting on the far side is always safe.
        {"a late swerve from a side", {"Swerve", {car(1, 0, 1, 7.3f, 7.3f)}}, 3, ""},
        {"a car that drives away", {"Fast", {FairSpot{-1, 0, 20, 0, 0, 0, 0}, car(0), car(1)}}, 3, ""},
    };
    for (auto& c : cases) {
        swerve::FairLevel level;
        level.shapes = {c.shape};
        level.intervals = {3, c.interval};
        level.traffic_enter = 0.3f;
        level.traffic_leave = 0.45f;
        auto verdicts = swerve::check_fairness(level, {driver()});
        if (std::string(c.says).empty()) {
            EXPECT_TRUE(verdicts.empty()) << c.name << ": " << (verdicts.empty() ? "" : verdicts[0].reason);
        } else {
            ASSERT_EQ(verdicts.size(), 1u) << c.name;
            EXPECT_NE(verdicts[0].reason.find(c.says), std::string::npos) << c.name << ": " << verdicts[0].reason;
        }
    }
}

// --fairness --bot human judges for the human model's reaction: two lanes to cross in 1.2 s leave the
// expert 0.9 s for the 0.7 s it takes, and the human 0.6 s.
TEST(Fairness, TheHumanModelsReactionLeavesLessTime) {
    swerve::FairLevel level;
    level.shapes = {{"Pair", {car(-1), car(0)}}};
    level.intervals = {1.2f};
    level.traffic_enter = 0.3f;
    level.traffic_leave = 0.45f;
    EXPECT_TRUE(swerve::check_fairness(level, {driver()}, swerve::kFairReactionSeconds).empty());
    auto verdicts = swerve::check_fairness(level, {driver()}, swerve::kHumanFairReactionSeconds);
    ASSERT_EQ(verdicts.size(), 1u);
    EXPECT_NE(verdicts[0].reason.find("0.60 s to move 2 lane(s) (0.70 s needed)"), std::string::npos) << verdicts[0].reason;
}

// Pairs and boost. Cars 30 units ahead at 8 units/s, the player at 12 (20 with boost), 8 units of road in
// view, a 0.3 s reaction: a shape is reached 7.5 s after it is placed and passed a second later.
TEST(Fairness, PairsAndBoostFindTheWaysThatCloseTooSoon) {
    FairShape left_middle{"LeftMiddle", {car(-1), car(0)}}, middle_right{"MiddleRight", {car(0), car(1)}};
    FairShape single{"Single", {car(-1)}};
    struct Case {
        const char* name;
        std::vector<FairShape> shapes;
        float interval;
        const char* then;  // the pair's second shape, "" for a shape alone at boost
        const char* says;  // "" when fair
        float boost_sight = 0; // units in view while boosting (0: the 8 of the plain view)
    } cases[] = {
        // From the right lane past the first pair, the way to the left crosses the middle it holds: from
        // 8.5 s, when it is passed, until the second is reached at 1.5 + 7.5 s.
        {"a mirrored pair too soon after", {left_middle, middle_right}, 1.5f, "MiddleRight",
         "from the right lane past the first, 0.50 s to move 2 lane(s) to the left (0.70 s needed)"},
        {"a mirrored pair with time to cross", {left_middle, middle_right}, 3, "MiddleRight", ""},
        {"a mirrored pair reached while passing the first", {left_middle, middle_right}, 0.9f, "MiddleRight",
         "no lane is free while passing both shapes at once"},
        {"the same pair twice", {left_middle}, 1.5f, "LeftMiddle", ""},
        // At boost the first car is in view for 8 / 12 s: 0.37 s after the reaction, enough for one lane,
        // not for two.
        {"one car at boost", {single}, 3, "", ""},
        {"a pair at boost", {left_middle}, 3, "", "0.37 s to move 2 lane(s) (0.70 s needed)"},
        // The view pulled back while boosting: 12.5 units are in view for 1.04 s, enough for two lanes;
        // 11 units leave 0.62 s after the reaction, not enough.
        {"a pair at boost, the view pulled back far enough", {left_middle}, 3, "", "", 12.5f},
        {"a pair at boost, the view pulled back too little", {left_middle}, 3, "", "0.62 s to move 2 lane(s) (0.70 s needed)", 11},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        swerve::FairLevel level;
        level.shapes = c.shapes;
        level.intervals = {c.interval};
        level.sight = 8;
        level.boost_sight = c.boost_sight;
        level.traffic_enter = 0.3f;
        level.traffic_leave = 0.45f;
        swerve::FairDriver d = driver();
        d.boost_speed = 20;
        std::vector<swerve::FairVerdict> found;
        for (auto& v : swerve::check_fairness(level, {d}))
            if (std::string(c.then).empty() ? v.boost : v.then == c.then) found.push_back(v);
        if (std::string(c.says).empty()) {
            EXPECT_TRUE(found.empty()) << found[0].reason;
        } else {
            ASSERT_EQ(found.size(), 1u);
            EXPECT_NE(found[0].reason.find(c.says), std::string::npos) << found[0].reason;
        }
    }
    // The pulled-back view is for boost only: at cruising speed a car in a 2-unit view is reached 0.5 s
    // after it shows, however far the boosting view reaches.
    {
        SCOPED_TRACE("a short plain view, a long boost view");
        swerve::FairLevel level;
        level.shapes = {left_middle};
        level.intervals = {3};
        level.sight = 2;
        level.boost_sight = 40;
        swerve::FairDriver d = driver();
        d.boost_speed = 20;
        auto found = swerve::check_fairness(level, {d});
        ASSERT_EQ(found.size(), 1u);
        EXPECT_FALSE(found[0].boost);
        EXPECT_NE(found[0].reason.find("0.20 s to move 2 lane(s)"), std::string::npos) << found[0].reason;
        // A vehicle's own view counts over the level's shortest: this one sees 8 units from its nose.
        d.sight = 8;
        EXPECT_TRUE(swerve::check_fairness(level, {d}).empty());
    }
    // A crash is avoidable when its shape, the pair it ends and, at boost, its shape at boost are fair.
    swerve::FairLevel level;
    level.shapes = {left_middle, middle_right, single};
    level.intervals = {1.5f, 3};
    level.sight = 8;
    swerve::FairDriver d = driver();
    d.boost_speed = 20;
    EXPECT_TRUE(swerve::crash_avoidable(level, d, "MiddleRight", "LeftMiddle", 1, false, 0.3f));
    EXPECT_FALSE(swerve::crash_avoidable(level, d, "MiddleRight", "LeftMiddle", 0, false, 0.3f));
    EXPECT_TRUE(swerve::crash_avoidable(level, d, "MiddleRight", "", 0, false, 0.3f));
    EXPECT_FALSE(swerve::crash_avoidable(level, d, "LeftMiddle", "", 1, true, 0.3f));
    EXPECT_TRUE(swerve::crash_avoidable(level, d, "Single", "", 1, true, 0.3f));
    EXPECT_FALSE(swerve::crash_avoidable(level, d, "unknown", "", 1, false, 0.3f));
}

std::string run(const std::string& args, int* rc) {
    fs::path out = fs::temp_directory_path() / ("swerve-fair-out-" + std::to_string(::getpid()));
    int status = std::system((std::string(std::getenv("SWERVE_BIN")) + " " + args + " >" + out.string() + " 2>&1").c_str());
    *rc = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream in(out);
    std::stringstream s;
    s << in.rdbuf();
    fs::remove(out);
    return s.str();
}

// Every shape of the shipped level alone at cruising speed leaves a lane; pairs and boost are listed as
// they are found, and the exit code says whether any case is unfair. A copy with a wall is caught.
TEST(Fairness, ShippedShapesAloneAreFairAndAWallIsNot) {
    if (!std::getenv("SWERVE_BIN")) GTEST_SKIP() << "SWERVE_BIN is set by ctest";
    fs::path dir = fs::temp_directory_path() / ("swerve-fair-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    int rc = 0;
    std::string out = run("--fairness --quiet --data-dir " + (dir / "a").string(), &rc);
    std::istringstream lines(out);
    int unfair = 0;
    for (std::string l; std::getline(lines, l);) {
        if (l.rfind("unfair: ", 0) != 0) continue;
        ++unfair;
        EXPECT_TRUE(l.find(" then ") != std::string::npos || l.find(" at boost with ") != std::string::npos) << l;
    }
    EXPECT_EQ(rc, unfair > 0 ? 1 : 0) << out;
    EXPECT_NE(out.find("11 traffic shapes, 121 ordered pairs, "), std::string::npos) << out;

    // The same level with the single middle car made a wall across the road.
    fs::path data = dir / "data";
    fs::create_directories(data / "scenes");
    for (const char* f : {"gameplay", "vehicles", "road_content", "road", "ui", "daily", "lesson", "shop"})
        fs::copy_file(fs::path(SWERVE_DATA_DIR) / "scenes" / (std::string(f) + ".json"), data / "scenes" / (std::string(f) + ".json"));
    fs::copy_file(fs::path(SWERVE_DATA_DIR) / "settings.json", data / "settings.json");
    fs::create_directory_symlink(fs::path(SWERVE_DATA_DIR) / "art", data / "art");
    nlohmann::json content = nlohmann::json::parse(std::ifstream(data / "scenes" / "road_content.json"));
    auto& shape = content["templates"]["Traffic_SingleMiddle"];
    auto spot = shape["components"][0]["fields"]["tSpots"][0];
    shape["components"][0]["fields"]["tSpots"] = nlohmann::json::array();
    for (int lane : {-1, 0, 1}) {
        spot["point"] = "./Spot" + std::to_string(lane + 1);
        shape["components"][0]["fields"]["tSpots"].push_back(spot);
        shape["children"][static_cast<size_t>(lane + 1)] = {{"name", "Spot" + std::to_string(lane + 1)}, {"position", {lane, 0, 0}}};
    }
    std::ofstream(data / "scenes" / "road_content.json") << content.dump(1);
    out = run("--fairness --quiet --data " + data.string() + " --data-dir " + (dir / "b").string(), &rc);
    EXPECT_EQ(rc, 1) << out;
    EXPECT_NE(out.find("unfair: Traffic_SingleMiddle with Vehicle00 from difficulty step 0"), std::string::npos) << out;
    EXPECT_NE(out.find("no lane is free"), std::string::npos) << out;
    fs::remove_all(dir);
}

} // namespace
