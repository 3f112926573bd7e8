// The fairness check: the model finds the shapes a player cannot get through (a wall, two lanes to
// cross in too little time, a car that may swerve into the lane the player waits in just before it is
// reached) and passes the ones it can; on the real binary, the shipped level is fair and a copy made
// unfair on purpose is reported.
#include "tools/fairness.h"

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

TEST(Fairness, ShippedLevelIsFairAndAWallIsNot) {
    if (!std::getenv("SWERVE_BIN")) GTEST_SKIP() << "SWERVE_BIN is set by ctest";
    fs::path dir = fs::temp_directory_path() / ("swerve-fair-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    int rc = 0;
    std::string out = run("--fairness --quiet --data-dir " + (dir / "a").string(), &rc);
    EXPECT_EQ(rc, 0) << out;
    EXPECT_NE(out.find("every shape leaves a lane the player can reach"), std::string::npos) << out;

    // The same level with the single middle car made a wall across the road.
    fs::path data = dir / "data";
    fs::create_directories(data / "scenes");
    for (const char* f : {"gameplay", "vehicles", "road_content", "road", "ui"})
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
