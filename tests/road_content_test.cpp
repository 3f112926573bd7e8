// The road content as the level designer set it up: every traffic shape leaves the player a free lane,
// and all traffic is slow enough that the player catches it and shapes cannot close up on each other.
#include "engine/log.h"
#include "engine/scene.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

namespace {

using json = nlohmann::json;

TEST(RoadContent, EveryTrafficShapeLeavesALaneFreeAtSpeedsJustBelowThePlayers) {
    eng::Scene scene;
    scene.make_current();
    eng::Log::set_console(false);
    std::string error;
    // The templates refer to the containers and pools that a scene places from RoadContent.
    json doc = {{"include", {"vehicles.json", "road_content.json"}},
                {"objects", {{{"name", "RoadContent"}, {"template", "RoadContent"}}}}};
    ASSERT_TRUE(scene.load_json(doc,
                                std::string(SWERVE_DATA_DIR) + "/scenes/road_content_test.json", &error))
        << error;

    auto top_speed = [&](int id) {
        char name[16];
        std::snprintf(name, sizeof name, "Vehicle%02d", id);
        const eng::Template* t = scene.find_template(name);
        EXPECT_NE(t, nullptr) << name;
        if (!t) return 0.0f;
        for (auto& c : (*t->data)["components"])
            if (c["type"] == "Car") return c["fields"].value("topSpeed", 20.0f);
        return 20.0f;
    };
    float slowest_player = 1e9f;
    for (int id = 0; id < 16; ++id) slowest_player = std::min(slowest_player, top_speed(id) + 10);

    const char* shapes[] = {"Traffic_SingleLeft",      "Traffic_SingleMiddle",    "Traffic_SingleRight",
                            "Traffic_PairLeftMiddle",  "Traffic_PairMiddleRight", "Traffic_PairSides",
                            "Traffic_LaneChanger",     "Traffic_Swerver",         "Traffic_TruckConvoyLeft",
                            "Traffic_TruckConvoyRight", "Traffic_Stalled"};
    float lo = 1e9f, hi = 0;
    std::set<int> ids;
    for (const char* name : shapes) {
        SCOPED_TRACE(name);
        const eng::Template* t = scene.find_template(name);
        ASSERT_NE(t, nullptr);
        const json& spots = (*t->data)["components"][0]["fields"]["tSpots"];
        // The lanes each spot may cover: its own, and for a lane changer the lanes it moves between.
        std::set<int> covered;
        bool changer = false;
        for (size_t i = 0; i < spots.size(); ++i) {
            const json& s = spots[i];
            float x = (*t->data)["children"][i]["position"][0].get<float>();
            int lane = static_cast<int>(std::lround(x));
            EXPECT_EQ(static_cast<float>(lane), x) << "spot " << i << " off a lane centre";
            covered.insert(lane);
            std::string type = s["type"];
            if (type == "SwitchOnceIf" || type == "SwitchNonstop") {
                changer = true;
                covered.insert(0);
                if (lane == 0 || type == "SwitchNonstop") covered.insert({-1, 1});
            }
            for (int id : s["reference"]) {
                ids.insert(id);
                float v = top_speed(id) * s["speedMul"].get<float>();
                lo = std::min(lo, v);
                hi = std::max(hi, v);
            }
        }
        // A lane changer covers at most two lanes at any moment: it must drive alone.
        if (changer) {
            EXPECT_EQ(spots.size(), 1u);
        } else {
            EXPECT_LE(covered.size(), 2u);
        }
        for (int lane : covered) EXPECT_LE(std::abs(lane), 1);
    }
    EXPECT_EQ(ids.size(), 16u); // every vehicle shows up in traffic
    // A narrow band: a later shape cannot catch an earlier one before the player has passed both. Close
    // below the slowest player car: every car is overtaken, slowly enough to be seen coming at phone size.
    EXPECT_GE(lo, 7.5f);
    EXPECT_LE(hi, 9.2f);
    EXPECT_GE(slowest_player - hi, 2.0f);
    EXPECT_LE(slowest_player - lo, 5.0f);
}

} // namespace
