// The vehicle shop and the vehicle change: what a selection costs, what it writes and commits, which
// price tags show, which card carries the selection frame, and how the new vehicle takes over the
// effects holder and a fresh controller.
#include "flow_gameplay_fixture.h"

namespace gameplay_test {
namespace {

TEST_F(GamePlayTest, ShopSellsWhatTheCoinsCoverAndCommitsBoth) {
    struct Case {
        const char* name;
        int coins, id;
        int coins_after;
        bool bought;  // owned afterwards and now the player's vehicle
        int framed;   // the one card with the selection frame afterwards
    };
    const Case cases[] = {
        {"OwnedCostsNothing", 500, 8, 500, true, 8},
        {"ExactlyThePrice", kPrice, 3, 0, true, 3},
        {"OneCoinShort", kPrice - 1, 5, kPrice - 1, false, 3},
    };
    launch();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GV::Set_Value("CarOwn", GV::NewText("0000000010000000"), false);
        set_int("Coin", c.coins);
        size_t sent = events("MM_SelectCar").size();
        eng::Object* before = pc()->object();
        gpm()->OnSelectVehicle(c.id);
        run(1.0 / 60);
        EXPECT_EQ(value_int("Coin"), c.coins_after);
        EXPECT_EQ(text("CarOwn")[static_cast<size_t>(c.id)], c.bought ? '1' : '0');
        for (int i = 0; i < 16; ++i) {
            char frame[16];
            std::snprintf(frame, sizeof frame, "Shop/Sel%02d", i);
            EXPECT_EQ(shown(frame), i == c.framed) << frame;
        }
        EXPECT_EQ(events("MM_SelectCar").size(), sent + (c.bought ? 1 : 0));
        EXPECT_EQ(pc()->object() != before, c.bought);
        if (c.bought) {
            EXPECT_EQ(events("MM_SelectCar").back()["params"][0]["value"], vehicles_name(c.id));
        }
        if (c.bought && c.id != 8) {
            // A purchase reaches permanent storage at once, the ownership and the coins it cost alike.
            EXPECT_EQ(committed("CarOwn"), text("CarOwn"));
            EXPECT_EQ(committed("Coin"), std::to_string(c.coins_after));
            EXPECT_FALSE(shown("Shop/Tag03"));
        }
    }
}

TEST_F(GamePlayTest, PriceTagsShowWhileNotOwnedAndAMissingTagIsSkipped) {
    prefs_.set_string("CarOwn", "1000000010000001"); // bought before: 0 and 15, which has no tag
    launch();
    for (int i = 0; i < 15; ++i) {
        char path[16];
        std::snprintf(path, sizeof path, "Shop/Tag%02d", i);
        EXPECT_EQ(shown(path), i != 0 && i != 8) << path;
    }
    set_int("Coin", 1000);
    gpm()->OnSelectVehicle(kUntagged - 1);
    gpm()->OnSelectVehicle(kUntagged); // owned already; no tag to hide
    EXPECT_EQ(value_int("Coin"), 1000 - kPrice);
    EXPECT_FALSE(shown("Shop/Tag14"));
}

TEST_F(GamePlayTest, SelectingTwiceHandsTheEffectsHolderToTheSecondVehicle) {
    launch();
    scene().find("Follower")->set_position({0, 37.5f, 0});
    set_int("Coin", 2 * kPrice);
    gpm()->OnSelectVehicle(1);
    eng::Ref<eng::Object> first = pc()->object();
    eng::Ref<eng::Object> holder = first->child(1);
    gpm()->OnSelectVehicle(2);
    run(1.0 / 60);
    EXPECT_FALSE(first) << "the first new vehicle is replaced";
    EXPECT_FALSE(scene().find("Player")) << "and so is the placeholder the scene started with";
    eng::Object* v = player();
    ASSERT_TRUE(holder);
    EXPECT_EQ(holder->parent(), v);
    EXPECT_EQ(v->child(1), holder.get());
    EXPECT_EQ(holder->local_position(), (eng::Vec3{0, 0, 0}));
    // Waiting for the run: inactive, where the follower is, 10 faster than its traffic copies.
    EXPECT_FALSE(v->active_self());
    EXPECT_EQ(v->position(), (eng::Vec3{0, 37.5f, 0}));
    Car* car = v->get_component<Car>();
    EXPECT_EQ(pc()->car.get(), car);
    EXPECT_FLOAT_EQ(car->topSpeed, template_top_speed(2) + 10);
    ASSERT_EQ(car->hitSounds.size(), 2u); // taken from the holder
    EXPECT_EQ(car->hitSounds[0]->object(), holder->child(0));
    EXPECT_EQ(gpm()->follower->target.get(), v);
}

} // namespace
} // namespace gameplay_test
