// The vehicle templates as scene data: every one is built as the game expects (one body child with the
// intact and wreck looks, a lane-sized solid box, a dynamic body, tag and layer, paint tables that fit),
// and every one drives well as the player's car: up to speed in a second or two, one lane in under half a
// second without wobble, a boost that is felt.
#include "driving/Car.h"
#include "driving/PlayerController.h"
#include "engine/box_collider2d.h"
#include "engine/log.h"
#include "engine/scene.h"
#include "values/Util_GlobalValues.h"

#include "process_state.h"

#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <set>
#include <string>

using GV = Util_GlobalValues;

namespace {

constexpr int kVehicles = 16;
// The fastest a held boost may go, units/s: the pulled-back view shows 9.2 units ahead of the longest
// car's nose, and behind the slowest pair (8.4 units/s) that leaves 1.48 s, a 0.6 s reaction and the
// 0.88 s it takes to get clear across two lanes.
constexpr float kBoostTopMost = 14.6f;

std::string template_name(int id) {
    char buf[24];
    std::snprintf(buf, sizeof buf, "Vehicle%02d", id);
    return buf;
}

class VehicleTest : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override {
        eng::Log::set_console(false);
        eng::Log::clear();
        reset_process_state();
        GV::Add_Value("Score", GV::Float(0), GV::ValueType::Float, false);
        scene.make_current();
        nlohmann::json doc = {
            {"include", {"vehicles.json"}},
            {"objects",
             {{{"name", "Player"},
               {"template", template_name(GetParam())},
               {"components", {{{"type", "PlayerController"}, {"fields", {{"accLock", true}}}}}},
               {"children", {{{"template", "EffectsHolder"}}}}}}}};
        std::string error;
        ASSERT_TRUE(scene.load_json(doc, std::string(SWERVE_DATA_DIR) + "/scenes/vehicle_check.json", &error)) << error;
        player = scene.find("Player");
        car = player->get_component<Car>();
        pc = player->get_component<PlayerController>();
        ASSERT_TRUE(car && pc);
        // As the player's vehicle: faster than its traffic copies, effects taken from the holder.
        car->topSpeed += 10;
        car->Get_Ready();
    }
    void TearDown() override { reset_process_state(); }
    void frames(int n) {
        for (int i = 0; i < n; ++i) scene.frame(1.0f / 60);
    }

    eng::Scene scene;
    eng::Object* player = nullptr;
    Car* car = nullptr;
    PlayerController* pc = nullptr;
};

TEST_P(VehicleTest, IsBuiltAsTheGameExpects) {
    const eng::Template* t = scene.find_template(template_name(GetParam()));
    ASSERT_NE(t, nullptr);
    eng::Object* v = scene.instantiate(t);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->tag(), "Car");
    EXPECT_EQ(v->layer(), 11);
    ASSERT_EQ(v->child_count(), 1) << "the effects holder must become child 1";
    eng::Object* look = v->child(0);
    ASSERT_EQ(look->child_count(), 2);
    auto* c = v->get_component<Car>();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->visualBody.get(), look->child(0));
    EXPECT_EQ(c->deadBody.get(), look->child(1));
    EXPECT_TRUE(look->child(0)->get_component<eng::Renderer>());
    EXPECT_TRUE(look->child(1)->get_component<eng::Renderer>());
    EXPECT_FALSE(look->child(1)->active_self());

    auto* box = v->get_component<eng::BoxCollider2D>();
    ASSERT_NE(box, nullptr);
    EXPECT_FALSE(box->is_trigger());
    EXPECT_LT(box->size().x, 0.7f) << "fits a lane";
    EXPECT_LT(box->size().y, 2.0f);
    auto* body = v->get_component<eng::Rigidbody2D>();
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->body_type(), eng::BodyType::Dynamic);

    EXPECT_GT(c->acc, 0);
    EXPECT_GT(c->brk, 0);
    EXPECT_FALSE(c->relative) << "lanes are held by sliding, not turning";
    ASSERT_FALSE(c->paintJobInfo.empty());
    EXPECT_GE(c->paintJobCount, 1);
    for (const PaintJobInfo& p : c->paintJobInfo) {
        ASSERT_TRUE(p.mRend) << p.name;
        EXPECT_GE(static_cast<int>(p.matRef.size()), c->paintJobCount) << p.name;
        EXPECT_LT(c->destroyedPaintJob, static_cast<int>(p.matRef.size())) << p.name;
        EXPECT_LT(p.targetMatIndex, p.mRend->material_count()) << p.name;
        for (const eng::Material& m : p.matRef) EXPECT_TRUE(m) << p.name;
    }
    EXPECT_EQ(eng::Log::count("does not fit"), 0u);
}

TEST_P(VehicleTest, DrivesWellAsThePlayersCar) {
    // Full throttle: top speed in a few seconds, then held.
    int f = 0;
    while (car->velocity.y < car->topSpeed && f < 600) {
        frames(1);
        ++f;
    }
    EXPECT_LT(f, 5 * 60) << "top speed " << car->topSpeed << " in " << f / 60.0f << " s";
    EXPECT_GT(f, 45) << "not instant either";
    frames(120);
    EXPECT_NEAR(car->velocity.y, car->topSpeed, 0.6f);

    // One lane each way: over (in the band, the steering let go) well under a second at the design's
    // steering ramp, never past the band, the steering never reversed.
    for (int lane : {1, 0, -1}) {
        SCOPED_TRACE(lane);
        pc->Set_Lane(lane);
        int took = 0;
        bool reversed = false;
        float sign = 0;
        while (pc->laneSwitching && took < 120) {
            frames(1);
            ++took;
            if (car->steer != 0) {
                float s = car->steer > 0 ? 1.0f : -1.0f;
                if (sign != 0 && s != sign) reversed = true;
                sign = s;
            }
            ASSERT_LE(std::fabs(player->position().x - static_cast<float>(lane)), 1.0f + 0.15f);
        }
        EXPECT_LT(took, 60) << "frames at 60 a second";
        EXPECT_FALSE(reversed) << "wobble";
        EXPECT_NEAR(player->position().x, static_cast<float>(lane), 0.15f);
        frames(30);
    }

    // Boost: faster within a second, and held for ten it tops out where a car showing at the top of
    // the pulled-back view is still far enough ahead to get out of its way (--fairness).
    float before = car->velocity.y;
    pc->Set_Boost(1);
    frames(60);
    EXPECT_GT(car->velocity.y, before + 0.1f);
    frames(9 * 60);
    EXPECT_GT(car->velocity.y, before + 0.5f);
    EXPECT_LT(car->velocity.y, kBoostTopMost);
    pc->Set_Boost(0);

    // Wrecked: brakes bring it to rest within a few seconds.
    car->throttle = 0;
    car->breaks = 1;
    frames(4 * 60);
    EXPECT_NEAR(car->velocity.y, 0, 1e-3f);
}

INSTANTIATE_TEST_SUITE_P(Templates, VehicleTest, ::testing::Range(0, kVehicles),
                         [](const auto& p) { return template_name(p.param); });

TEST(VehicleNames, AreKindsAPlayerRecognisesAndAllDifferent) {
    eng::Log::set_console(false);
    eng::Scene scene;
    std::string error;
    ASSERT_TRUE(scene.load_file(std::string(SWERVE_DATA_DIR) + "/scenes/vehicles.json", &error)) << error;
    std::set<std::string> names;
    for (int id = 0; id < kVehicles; ++id) {
        const eng::Template* t = scene.find_template(template_name(id));
        ASSERT_NE(t, nullptr) << id;
        names.insert(t->data->value("name", ""));
    }
    EXPECT_EQ(names.size(), static_cast<size_t>(kVehicles));
    EXPECT_TRUE(names.count("Hatchback") && names.count("Taxi") && names.count("Bus"));
    EXPECT_EQ(scene.find_template(template_name(kVehicles)), nullptr);
    const eng::Template* holder = scene.find_template("EffectsHolder");
    ASSERT_NE(holder, nullptr);
    eng::Object* h = scene.instantiate(holder);
    EXPECT_EQ(h->tag(), "Player");
    EXPECT_EQ(h->layer(), 9);
    ASSERT_EQ(h->child_count(), 4);
    EXPECT_TRUE(h->child(0)->get_component<eng::AudioSource>());
    EXPECT_TRUE(h->child(1)->get_component<eng::AudioSource>());
    auto* blender = h->child(2)->get_component<eng::AudioBlender>();
    ASSERT_TRUE(blender);
    EXPECT_GE(blender->index_of("Run"), 0);
    EXPECT_FALSE(h->child(3)->active_self());
}

// The shop card tells the speed the vehicle drives at as the player's car: its bar is drawn from the
// template's topSpeed plus the 10 the player's copy gets, by the Shop from the templates themselves, so
// a retuned template cannot leave a card telling the old speed (the bars' figures are checked against
// the templates in ShopTest.StatBarsShareTheWayFromTheLeastToTheMost). Here: every card has the bar the
// Shop fills, the Shop fills it from topSpeed + 10, and no card writes a speed out by hand.
TEST(VehicleCards, TellTheSpeedTheCarDrivesAt) {
    nlohmann::json ui = nlohmann::json::parse(std::ifstream(std::string(SWERVE_DATA_DIR) + "/scenes/ui.json"));
    nlohmann::json shop = nlohmann::json::parse(std::ifstream(std::string(SWERVE_DATA_DIR) + "/scenes/shop.json"));
    std::string bar;
    for (auto& o : shop["objects"])
        for (auto& c : o.value("components", nlohmann::json::array()))
            if (c.value("type", "") == "Shop")
                for (auto& s : c["fields"]["stats"])
                    if (s.value("field", "") == "topSpeed") {
                        EXPECT_EQ(s.value("add", 0.0f), 10.0f);
                        bar = s.value("bar", "");
                    }
    ASSERT_FALSE(bar.empty()) << "the Shop draws no speed bar";
    int cards = 0;
    std::function<void(const nlohmann::json&, int)> walk = [&](const nlohmann::json& o, int card) {
        if (!o.is_object()) return;
        std::string name = o.value("name", "");
        for (int id = 0; id < kVehicles; ++id)
            if (name == template_name(id)) card = id;
        if (card >= 0 && name == template_name(card)) {
            // The bar's path under the card, one name at a time.
            const nlohmann::json* at = &o;
            for (size_t from = 0; at && from <= bar.size();) {
                size_t end = std::min(bar.find('/', from), bar.size());
                const nlohmann::json* next = nullptr;
                if (auto kids = at->find("children"); kids != at->end())
                    for (auto& ch : *kids)
                        if (ch.value("name", "") == bar.substr(from, end - from)) next = &ch;
                at = next;
                from = end + 1;
            }
            EXPECT_NE(at, nullptr) << template_name(card) << " has no " << bar;
            ++cards;
        }
        for (auto& c : o.value("components", nlohmann::json::array()))
            if (c.value("type", "") == "UIText") {
                EXPECT_EQ(c["fields"].value("text", "").rfind("Speed", 0), std::string::npos) << name;
            }
        if (o.contains("children"))
            for (auto& ch : o["children"]) walk(ch, card);
    };
    for (auto& o : ui["objects"]) walk(o, -1);
    EXPECT_EQ(cards, kVehicles);
}

} // namespace
