// A small gameplay scene for the gameplay manager's tests, on the shared session set-up: the real vehicle
// templates and effects holder, the application manager, a follower, three themes, price tags and
// selection frames, revive offers, two spawners of plain markers and the music.
#pragma once

#include "driving/AIController.h"
#include "driving/Car.h"
#include "driving/PlayerController.h"
#include "engine/box_collider2d.h"
#include "engine/random.h"
#include "flow/GamePlayManager.h"
#include "flow/GameManager.h"
#include "sdk/analytics.h"
#include "sdk/sdk.h"
#include "services/Util_AdMob.h"
#include "services/Util_FirebaseAnalytics.h"
#include "services/Util_GooglePlayServices.h"
#include "values/Util_GlobalValues.h"

#include "game_session_fixture.h"

#include <gtest/gtest.h>

#include <string>

namespace gameplay_test {

using nlohmann::json;
using GV = Util_GlobalValues;

constexpr int kPrice = 300;   // every vehicle but the Police car (8), which is owned from the start
constexpr int kUntagged = 15; // the vehicle whose price tag the scene leaves out

inline json scene_doc() {
    json prices = json::array(), tags = json::array(), vehicles = json::array(), tag_objects = json::array(),
         frames = json::array();
    for (int i = 0; i < 16; ++i) {
        char n[16];
        std::snprintf(n, sizeof n, "%02d", i);
        prices.push_back(i == 8 ? 0 : kPrice);
        vehicles.push_back(std::string("#Vehicle") + n);
        tags.push_back(i == kUntagged ? json(nullptr) : json(std::string("Shop/Tag") + n));
        tag_objects.push_back({{"name", std::string("Tag") + n}});
        frames.push_back(std::string("Shop/Sel") + n);
        tag_objects.push_back({{"name", std::string("Sel") + n}, {"active", false}});
    }
    auto spawner = [](const char* name, const char* parent) {
        return json{{"name", name},
                    {"position", {0, 30, 0}},
                    {"components",
                     {{{"type", "Util_Spawner"},
                       {"fields",
                        {{"spawnDelay", 0.5}, {"sizeVariation", 0}, {"spawnTemplates", {"#Marker"}}, {"parent", parent},
                         {"canSpawn", false}, {"difficulty_Delta", 0.05}, {"difficulty_Min", -0.3}, {"difficulty_Max", 0.5}}}}}}};
    };
    json gameplay = {
        {"follower", "Follower:Util_TargetFollower"},
        {"playerController", "Player:PlayerController"},
        {"trafficContainer", "Traffic"},
        {"firstTheme", "First"},
        {"themes", {"Themes/T0", "Themes/T1", "Themes/T2"}},
        {"themesOffset", {40, 904, 1768}},
        {"loopLength", 2593},
        {"carPrice", prices},
        {"priceTags", tags},
        {"selectedFrames", frames},
        {"reviveOptions", {"Revive/ReviveVideo", "Revive/ReviveCoin", "Revive/ReviveGem"}},
        {"vehicles", vehicles},
        {"spawners", {"Spawners/A:Util_Spawner", "Spawners/B:Util_Spawner"}},
        {"bgBlender", "Music:AudioBlender"},
        {"blendSpeed", 20}};
    auto offer = [](const char* name) { return json{{"name", name}, {"active", false}}; };
    auto named = [](const char* name) { return json{{"name", name}}; };
    auto with = [](const char* name, const char* type, json fields) {
        return json{{"name", name}, {"components", json::array({{{"type", type}, {"fields", fields}}})}};
    };
    json player = with("Player", "PlayerController", json::object());
    player["active"] = false;
    player["children"] = json::array({named("Body"), {{"template", "EffectsHolder"}}});
    json managers = named("Managers");
    managers["children"] = json::array({with("Game", "GameManager", json::object()), with("GamePlay", "GamePlayManager", gameplay)});
    json themes = named("Themes");
    themes["children"] = json::array({named("T0"), named("T1"), named("T2")});
    json shop = named("Shop");
    shop["children"] = tag_objects;
    json revive = named("Revive");
    revive["children"] = json::array({offer("ReviveVideo"), offer("ReviveCoin"), offer("ReviveGem")});
    json spawners = named("Spawners");
    spawners["children"] = json::array({spawner("A", "Traffic"), spawner("B", "Stuff")});
    json music = with("Music", "AudioBlender",
                      {{"sequences", json::array({{{"name", "Music"}, {"duration", 120}, {"playing", true}}})}});
    json doc;
    doc["include"] = json::array({"vehicles.json"});
    doc["templates"] = {{"Marker", named("Marker")}};
    // The follower comes before the managers, as the level's road does (it is included first): it
    // follows first, and the menu drift that comes after leaves it one frame's drift ahead of its target.
    doc["objects"] = json::array({with("Follower", "Util_TargetFollower", json::object()), managers, player, named("Traffic"),
                                  named("Stuff"), named("First"), themes, shop, revive, spawners, music});
    return doc;
}

class GamePlayTest : public GameSessionTest {
protected:
    void SetUp() override {
        GameSessionTest::SetUp();
        eng::Random::seed(11);
        sdk_.analytics.dependency_check_seconds = 0.1;
        sdk_.games.request_seconds = 0.1;
    }

    // Starts the stand-ins and the scene, and runs its first frame (the first vehicle is chosen by the
    // test). `fill` decides whether ad loads succeed.
    void launch(bool fill = true) {
        sdk_.ads.fill_rate = fill ? 1.0 : 0.0;
        ASSERT_TRUE(load_scene(scene_doc(), std::string(SWERVE_DATA_DIR) + "/scenes/gameplay_test.json"));
        run(0.25); // first frames; analytics becomes ready
    }
    // A run of the owned Police car, started as the Play button does.
    void play() {
        gpm()->OnSelectVehicle(8);
        run(1.0 / 60);
        gpm()->OnGamePlay();
    }
    // A traffic car's stand-in right ahead of the player: the next contact wrecks the player's car.
    void crash() {
        eng::Object* wall = scene_->create_object("Wall");
        wall->set_tag("Car");
        wall->set_layer(11);
        eng::Vec3 p = player()->position();
        wall->set_position({p.x, p.y + 6, 0});
        wall->add_component<eng::BoxCollider2D>()->set_size({2.5f, 0.5f});
        for (int i = 0; i < 600 && !pc()->isDirty; ++i) run(1.0 / 60);
        ASSERT_TRUE(pc()->isDirty) << "no crash";
        scene_->destroy(wall);
    }
    static GamePlayManager* gpm() { return GamePlayManager::inst; }
    static PlayerController* pc() { return gpm()->playerController.get(); }
    static eng::Object* player() { return pc()->object(); }
    eng::Scene& scene() { return *scene_; }
    static int value_int(const char* key) { return *GV::As_Int(GV::Get_Value(key)); }
    static float value_float(const char* key) { return *GV::As_Float(GV::Get_Value(key)); }
    static std::string text(const char* key) { return GV::To_Text(GV::Get_Value(key)); }
    static void set_int(const char* key, int v) { GV::Set_Value(key, GV::Int(v), false); }
    static std::string vehicles_name(int id) {
        const eng::Template* t = gpm()->vehicles[static_cast<size_t>(id)];
        return t->data->value("name", t->name);
    }
    static float template_top_speed(int id) {
        for (auto& c : (*gpm()->vehicles[static_cast<size_t>(id)]->data)["components"])
            if (c["type"] == "Car") return c["fields"]["topSpeed"].get<float>();
        return 0;
    }
    bool shown(const char* path) { return scene_->find(path)->active_in_hierarchy(); }
    // The analytics events of this name, as the analytics sink received them.
    static std::vector<json> events(const std::string& name) {
        std::vector<json> out;
        for (auto& e : sdk::analytics::events())
            if (e["name"] == name) out.push_back(e);
        return out;
    }
    static json ads() { return sdk::dump_state()["ads"]; }
    static json games() { return sdk::dump_state()["games"]; }
    std::string committed(const std::string& key) const {
        for (auto& e : prefs_.committed_entries())
            if (e.key == key) return e.kind == eng::PrefEntry::Kind::String ? e.s : e.kind == eng::PrefEntry::Kind::Int ? std::to_string(e.i) : std::to_string(e.f);
        return "(none)";
    }
};

} // namespace gameplay_test
