// The shop that answers and the looks that gems buy, on the gameplay test scene: what a press on a card
// does with enough coins or gems, exactly enough, one short and none; the question and its two answers;
// what is kept (the committed store, the file on disk, a second start); and what the run then draws.
#include "engine/number_format.h"
#include "engine/renderer.h"
#include "engine/ui_rect.h"
#include "flow/Cosmetics.h"
#include "flow/Shop.h"
#include "scene_utils/Util_FxPulse.h"

#include "flow_gameplay_fixture.h"

namespace gameplay_test {
namespace {

// Items of the test: one of each kind, and a dearer trail.
constexpr int kTrail = 0, kDecal = 1, kHorn = 2, kDearTrail = 3;
// These prices feed both the catalogue in shop_doc and the expected balances below, so a change
// moves both together. Only the refusal "Need 8\nmore gems" repeats a price by hand and has to
// follow kDecalGems. The horn has no constant because it is free.
constexpr int kTrailGems = 5, kDecalGems = 8, kDearGems = 20;

// Extends the gameplay scene with one counter object, which carries the logic, and one canvas,
// which carries the cards, the message, the question and the picker. The two are tied together by
// path strings alone, so renaming an object here means changing its path in the shop fields and in
// the tests as well.
json shop_doc() {
    json doc = scene_doc();
    // The catalogue items name these materials and this sprite, and the drawing test recognises
    // the trail and the decal by the material names "Neon" and "Gold".
    doc["assets"] = {{"materials", {{"Neon", {{"color", {0.2, 0.95, 1, 1}}}}, {"Gold", {{"color", {1, 0.8, 0.1, 1}}}}}},
                     {"sprites", {{"Star", {{"color", {1, 1, 1, 1}}}}}}};
    auto ui = [](const std::string& name, json extra = json::array(), json pos = {0, 0}) {
        // json::array is spelled out because a bare braced list of string-led pairs would be taken
        // for an object, while the components have to be a list.
        json comps = json::array(
            {{{"type", "UIRect"}, {"fields", {{"anchor_min", {0.5, 0.5}}, {"anchor_max", {0.5, 0.5}}, {"anchored_position", pos}, {"size_delta", {200, 200}}}}}});
        for (auto& c : extra) comps.push_back(c);
        return json{{"name", name}, {"components", comps}};
    };
    json text = json::array({{{"type", "UIText"}, {"fields", json::object()}}});
    json canvas = ui("Canvas", json::array({{{"type", "UICanvas"}, {"fields", json::object()}}}));
    json cards = ui("Cards"), cardRefs = json::array();
    // One card for each character of the ownership string, named Card00 to Card15. The two digits
    // matter: card_at and the bar lookup rebuild the same names. Card 3 rests at x = 30, so its
    // rest position is not zero when the shake is measured.
    for (int i = 0; i < 16; ++i) {
        char n[16];
        std::snprintf(n, sizeof n, "Card%02d", i);
        json card = ui(n, json::array(), {i * 10, 0});
        // The name has to match the "bar" entry of the stats below; the last test reads the drawn
        // share from this rectangle.
        json bar = ui("Fill");
        card["children"] = json::array({ui("Picture", json::array({{{"type", "UIImage"}, {"fields", {{"color", {1, 0, 0, 1}}}}}})), bar});
        cards["children"].push_back(card);
        cardRefs.push_back(std::string("Canvas/Cards/") + n);
    }
    json confirm = ui("Confirm");
    confirm["children"] = json::array({ui("Text", text), ui("Balance", text)});
    json picker = ui("Picker"), itemRefs = json::array();
    // The picker cards are listed in the same order as the catalogue, so Item0 shows item 0
    // (kTrail) and Item3 shows item 3 (kDearTrail).
    for (int k = 0; k < 4; ++k) {
        json card = ui("Item" + std::to_string(k));
        card["children"] = json::array({ui("Name", text), ui("Price", text), ui("InUse")});
        picker["children"].push_back(card);
        itemRefs.push_back("Canvas/Picker/Item" + std::to_string(k));
    }
    canvas["children"] = json::array({cards, ui("Short", text), confirm, picker});
    // The order is fixed by kTrail, kDecal, kHorn and kDearTrail: the tests pass those indexes to
    // Press_Item, Buy and Choose. The saved lists use the id instead, as in "08.trail_neon".
    json items = json::array({
        {{"id", "trail_neon"}, {"kind", "Trail"}, {"name", "Neon trail"}, {"gems", kTrailGems}, {"material", "Neon"}},
        {{"id", "decal_star"}, {"kind", "Decal"}, {"name", "Roof star"}, {"gems", kDecalGems}, {"material", "Gold"}, {"sprite", "Star"}, {"size", {0.6, 0.34}}},
        {{"id", "horn"}, {"kind", "Horn"}, {"name", "Horn"}, {"gems", 0}, {"clip", "horn"}},
        {{"id", "trail_flame"}, {"kind", "Trail"}, {"name", "Flame trail"}, {"gems", kDearGems}, {"material", "Gold"}}});
    json shop = {{"stats", json::array({{{"field", "topSpeed"}, {"add", 10}, {"bar", "Fill"}}})}, // the fleet's own range
                 {"cards", cardRefs},
                 {"shortText", "Canvas/Short:UIText"},
                 {"confirm", "Canvas/Confirm"},
                 {"confirmText", "Canvas/Confirm/Text:UIText"},
                 {"confirmBalance", "Canvas/Confirm/Balance:UIText"},
                 {"picker", "Canvas/Picker"},
                 {"itemCards", itemRefs}};
    // Shop and Cosmetics sit on the same object, and the horn's AudioSource on a child of it,
    // reached by the path "ShopCounter/Horn:AudioSource".
    json counter = {{"name", "ShopCounter"},
                    {"components", json::array({{{"type", "Shop"}, {"fields", shop}},
                                                {{"type", "Cosmetics"}, {"fields", {{"items", items}, {"horn", "ShopCounter/Horn:AudioSource"}}}}})},
                    {"children", json::array({{{"name", "Horn"}, {"components", json::array({{{"type", "AudioSource"}, {"fields", json::object()}}})}}})}};
    doc["objects"].push_back(counter);
    doc["objects"].push_back(canvas);
    return doc;
}

class ShopTest : public GamePlayTest {
protected:
    // Common start of the tests: load the scene, let it settle for a quarter of a second, choose
    // vehicle 8 and run one frame so that the choice takes effect. It returns void because
    // ASSERT_TRUE can only be used in such a function.
    void launch_shop() {
        ASSERT_TRUE(load_scene(shop_doc(), std::string(SWERVE_DATA_DIR) + "/scenes/shop_test.json"));
        run(0.25);
        gpm()->OnSelectVehicle(8); // the owned Police car, as the level's first frame chooses it
        run(1.0 / 60);
    }
    // The next start of the game on the same store: the scene and the process state go, the store stays.
    void restart_shop() {
        // The old scene goes first, while the services and values it uses still exist. The store
        // is handed over after the process reset and before the scene loads, so that the new start
        // reads the saved values. prefs_ itself is neither closed nor reopened.
        scene_.reset();
        sdk::shutdown();
        reset_process_state();
        Util_GlobalValues::Set_Store(&prefs_);
        launch_shop();
    }
    // Read afresh on each call, because restart_shop replaces the scene and a pointer kept across
    // it would belong to the old one.
    static Shop* shop() { return Shop::inst; }
    static Cosmetics* looks() { return Cosmetics::inst; }
    bool shown_now(const char* path) { return scene_->find(path)->active_in_hierarchy(); }
    std::string text_of(const char* path) { return scene_->find(path)->get_component<eng::UIText>()->text; }
    // Set without saving, so when a test later finds the reduced gems on disk, it was the purchase
    // that put them there.
    void set_gems(int n) { GV::Set_Value("Gem", GV::Int(n), false); }
    eng::Vec2 card_at(int id) { return scene_->find("Canvas/Cards/Card" + std::string(id < 10 ? "0" : "") + std::to_string(id))->get_component<eng::UIRect>()->anchored_position; }
};

TEST_F(ShopTest, AVehicleCardSelectsAsksOrSaysHowManyCoinsAreMissing) {
    struct Case {
        int id, coins;
        bool asks;       // the question comes up
        const char* said; // the refusal, or "" for none
    };
    const Case cases[] = {
        {8, 0, false, ""},                           // owned: selected at once, nothing asked
        {0, 1000, true, ""},                         // more than the price
        {0, kPrice, true, ""},                       // exactly the price
        {0, kPrice - 1, false, "Need 1\nmore coin"},  // one short
        {0, 0, false, "Need 300\nmore coins"},        // none at all
        {3, 1, false, "Need 299\nmore coins"},
    };
    launch_shop();
    for (const Case& c : cases) {
        // Packs the case into one number for the failure message: vehicle 3 with 1 coin reads
        // 300001.
        SCOPED_TRACE(c.id * 100000 + c.coins);
        set_int("Coin", c.coins);
        // Events pile up over the cases, so the count before the press is kept and only the
        // difference is checked.
        size_t selects = events("MM_SelectCar").size();
        shop()->Press_Vehicle(c.id);
        run(1.0 / 60);
        EXPECT_EQ(shown_now("Canvas/Confirm"), c.asks);
        EXPECT_EQ(shown_now("Canvas/Short"), *c.said != 0);
        if (*c.said) {
            EXPECT_EQ(text_of("Canvas/Short"), c.said);
        }
        if (c.asks) {
            EXPECT_EQ(text_of("Canvas/Confirm/Text"), "Buy " + vehicles_name(c.id) + "\nfor 300 coins?");
            EXPECT_EQ(text_of("Canvas/Confirm/Balance"), "You have " + eng::format_number(c.coins, "N0") + " coins");
        }
        // Asking or refusing buys nothing and selects nothing; only an owned vehicle is chosen at once.
        EXPECT_EQ(value_int("Coin"), c.coins);
        EXPECT_EQ(text("CarOwn"), "0000000010000000");
        EXPECT_EQ(events("MM_SelectCar").size(), selects + (c.id == 8 ? 1 : 0));
        // Answered in all cases, also where no question is open, so that the next case starts with
        // the question closed.
        shop()->Confirm_No();
        run(2.0); // the message goes
        EXPECT_FALSE(shown_now("Canvas/Short"));
    }
}

TEST_F(ShopTest, TheAnswerDecidesThePurchaseAndOnlyYesSpendsAndCommits) {
    launch_shop();
    // Exactly the price: No has to leave 300 and Yes has to leave 0, so a payment taken at the
    // wrong moment shows up at once.
    set_int("Coin", kPrice);
    shop()->Press_Vehicle(0);
    shop()->Confirm_No();
    run(0.2);
    EXPECT_FALSE(shown_now("Canvas/Confirm"));
    EXPECT_EQ(value_int("Coin"), kPrice);
    EXPECT_EQ(text("CarOwn"), "0000000010000000");
    ASSERT_EQ(events("MM_BuyAnswer").size(), 1u);
    EXPECT_EQ(events("MM_BuyAnswer")[0]["params"][1]["value"], "No");

    shop()->Press_Vehicle(0);
    shop()->Confirm_Yes();
    run(0.2);
    EXPECT_FALSE(shown_now("Canvas/Confirm"));
    EXPECT_EQ(value_int("Coin"), 0);
    // Character i stands for vehicle i: the new 1 at position 0 is the purchase, the one at
    // position 8 the vehicle owned from the start.
    EXPECT_EQ(committed("CarOwn"), "1000000010000000");
    EXPECT_EQ(on_disk_int("Coin", -1), 0) << "the coins are committed with the ownership";
    EXPECT_EQ(events("MM_BuyAnswer").back()["params"][1]["value"], "Yes");
    EXPECT_EQ(events("MM_SelectCar").back()["params"][0]["value"], vehicles_name(0));
    EXPECT_EQ(gpm()->roadVehicle, 0);

    // A Yes that comes when the coins went meanwhile buys nothing: the manager checks them again.
    set_int("Coin", kPrice);
    shop()->Press_Vehicle(1);
    // The drop falls between question and answer: 300 coins when asked, 299 when answered. The
    // check made at the press is therefore not enough, and the 299 have to stay unspent.
    set_int("Coin", kPrice - 1);
    shop()->Confirm_Yes();
    EXPECT_EQ(text("CarOwn"), "1000000010000000");
    EXPECT_EQ(value_int("Coin"), kPrice - 1);
}

TEST_F(ShopTest, ALookIsBoughtWithItsGemsAtThePriceAndRefusedOneShort) {
    struct Case {
        int item, gems;
        bool bought;
        const char* said;
    };
    // The cases cover both sides of a price: 4 gems against 5 is refused with the singular "gem",
    // 0 against 8 with the plural, and 11 against 8 leaves 3. Since the loop clears ownership
    // before each case, the same item can come up twice.
    const Case cases[] = {
        {kTrail, kTrailGems, true, ""},
        {kTrail, kTrailGems - 1, false, "Need 1\nmore gem"},
        {kDecal, kDecalGems + 3, true, ""},
        {kDecal, 0, false, "Need 8\nmore gems"},
        {kHorn, 0, true, ""}, // free: asked all the same
        {kDearTrail, kDearGems - 1, false, "Need 1\nmore gem"},
        {kDearTrail, kDearGems, true, ""},
    };
    launch_shop();
    shop()->Open_Picker();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item * 1000 + c.gems);
        // Nothing owned, as on a first start, and the gems of the case.
        GV::Set_Value("CosOwn", GV::NewText(""), true);
        GV::Set_Value("CosUse", GV::NewText(""), true);
        // The emptied lists are committed as well, not just set. Otherwise a refused case would
        // still find the previous case's purchase in committed("CosOwn").
        GV::Save_Finish();
        set_gems(c.gems);
        size_t bought = events("MM_BuyCosmetic").size();
        shop()->Press_Item(c.item);
        EXPECT_EQ(shown_now("Canvas/Confirm"), c.bought);
        EXPECT_EQ(shown_now("Canvas/Short"), *c.said != 0);
        if (*c.said) {
            EXPECT_EQ(text_of("Canvas/Short"), c.said);
        }
        if (c.bought) {
            EXPECT_EQ(text_of("Canvas/Confirm/Balance"), "You have " + std::to_string(c.gems) + " gems");
        }
        // Yes is sent after a refusal too. With no question open it must buy nothing, which the
        // else branch below checks.
        shop()->Confirm_Yes();
        run(0.1);
        EXPECT_EQ(looks()->Owns(8, c.item), c.bought);
        EXPECT_EQ(looks()->Owns(0, c.item), false) << "bought for the Police car only";
        int price = looks()->items[static_cast<size_t>(c.item)].gems;
        EXPECT_EQ(value_int("Gem"), c.bought ? c.gems - price : c.gems);
        if (c.bought) {
            EXPECT_EQ(on_disk_int("Gem", -1), c.gems - price) << "the gems are committed with the purchase";
            // An entry is the vehicle in two digits, a dot and the item's id, so the trail bought
            // for vehicle 8 is stored as "08.trail_neon".
            EXPECT_EQ(committed("CosOwn"), "08." + looks()->items[static_cast<size_t>(c.item)].id);
            EXPECT_EQ(looks()->Chosen(8, looks()->items[static_cast<size_t>(c.item)].kind), c.item) << "a new look is put on";
            EXPECT_EQ(text_of(("Canvas/Picker/Item" + std::to_string(c.item) + "/Price").c_str()), "In use");
            ASSERT_EQ(events("MM_BuyCosmetic").size(), bought + 1);
            EXPECT_EQ(events("MM_BuyCosmetic").back()["params"][2]["value"], price);
        } else {
            EXPECT_EQ(committed("CosOwn"), "");
            EXPECT_EQ(events("MM_BuyCosmetic").size(), bought);
        }
        run(2.0); // the message goes
    }
}

TEST_F(ShopTest, OwnedLooksAndChoicesAreKeptPerVehicleAcrossStarts) {
    launch_shop();
    set_gems(100);
    ASSERT_TRUE(looks()->Buy(8, kTrail));
    ASSERT_TRUE(looks()->Buy(8, kDecal));
    ASSERT_TRUE(looks()->Buy(0, kDearTrail));
    ASSERT_FALSE(looks()->Buy(8, kTrail)) << "owned already: not bought twice";
    ASSERT_TRUE(looks()->Choose(8, kDecal)); // taken off again
    // 100 - 5 - 8 - 20 leaves 67: the refused second purchase and taking the decal off cost
    // nothing.
    EXPECT_EQ(value_int("Gem"), 100 - kTrailGems - kDecalGems - kDearGems);

    restart_shop();
    EXPECT_EQ(value_int("Gem"), 100 - kTrailGems - kDecalGems - kDearGems);
    EXPECT_TRUE(looks()->Owns(8, kTrail));
    EXPECT_TRUE(looks()->Owns(8, kDecal));
    EXPECT_FALSE(looks()->Owns(8, kDearTrail));
    EXPECT_TRUE(looks()->Owns(0, kDearTrail));
    EXPECT_EQ(looks()->Chosen(8, Cosmetics::Kind::Trail), kTrail);
    // -1 means nothing of that kind is worn. The decal is still owned, as checked above; ownership
    // and choice are kept apart.
    EXPECT_EQ(looks()->Chosen(8, Cosmetics::Kind::Decal), -1);
    EXPECT_EQ(looks()->Chosen(0, Cosmetics::Kind::Trail), kDearTrail);
    // Choosing another of a kind puts the first one off.
    ASSERT_TRUE(looks()->Buy(8, kDearTrail));
    EXPECT_EQ(looks()->Chosen(8, Cosmetics::Kind::Trail), kDearTrail);
    ASSERT_TRUE(looks()->Choose(8, kTrail));
    EXPECT_EQ(looks()->Chosen(8, Cosmetics::Kind::Trail), kTrail);
    EXPECT_FALSE(looks()->Choose(3, kTrail)) << "not owned for that vehicle";
}

TEST_F(ShopTest, SavedListsCountOnlyWellFormedOwnedEntries) {
    struct Case {
        const char* own;
        const char* use;
        int trail; // Chosen(8, Trail)
    };
    // A look counts only when the same vehicle has it in both lists, the item is in the catalogue
    // and its kind is the one asked for. Bad entries are passed over one by one, so a good entry
    // beside them still counts.
    const Case cases[] = {
        {"08.trail_neon", "08.trail_neon", kTrail},
        {"", "08.trail_neon", -1},                          // chosen but never bought
        {"8.trail_neon", "8.trail_neon", -1},               // one digit
        {"08.trail_neon,,x,08.", "08.trail_neon", kTrail},  // rubbish around a good entry
        {"08.trail_gold", "08.trail_gold", -1},             // an item the catalogue no longer has
        {"08.horn", "08.horn", -1},                         // chosen, but not a trail
        {"00.trail_neon", "00.trail_neon", -1},             // another vehicle's
    };
    launch_shop();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.own);
        // The strings are replaced while the game runs, with no restart between cases, so Chosen
        // has to follow the current values rather than a list read once at the start.
        GV::Set_Value("CosOwn", GV::NewText(c.own), false);
        GV::Set_Value("CosUse", GV::NewText(c.use), false);
        EXPECT_EQ(looks()->Chosen(8, Cosmetics::Kind::Trail), c.trail);
    }
}

TEST_F(ShopTest, TheRunDrawsTheChosenTrailAndDecalOverTheUnchangedPaint) {
    launch_shop();
    set_gems(100);
    ASSERT_TRUE(looks()->Buy(8, kTrail));
    ASSERT_TRUE(looks()->Buy(8, kDecal));
    gpm()->OnGamePlay();
    run(1.0);
    Car* car = pc()->car.get();
    ASSERT_TRUE(car && car->visualBody);
    eng::Object* decal = car->visualBody->find_child("Decal");
    ASSERT_NE(decal, nullptr) << "the decal rides on the body";
    auto* r = decal->get_component<eng::Renderer>();
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->shared_material()->name, "Gold");
    EXPECT_GT(r->sorting_order, 2) << "drawn on the body";
    // The paint rules stay: the body has paint variant 0 under the decal.
    EXPECT_EQ(car->paintJobInfo[0].mRend->shared_materials()[0], car->paintJobInfo[0].matRef[0]);
    // The puffs are looked for among the scene's roots, not under the car: they stay where they
    // were laid while the car drives on towards larger y. Inactive ones are not counted.
    int puffs = 0;
    for (auto& o : scene_->roots())
        if (o->name() == "TrailPuff" && o->active_in_hierarchy()) {
            ++puffs;
            EXPECT_EQ(o->get_component<eng::Renderer>()->shared_material()->name, "Neon");
            EXPECT_LT(o->position().y, player()->position().y) << "behind the car";
        }
    EXPECT_EQ(puffs, looks()->trailPuffs) << "a second of driving lays the whole trail";

    // In a car with no looks bought, nothing is drawn.
    crash();
    run(4.5);
    gpm()->OnQuit();
    // Enough for vehicle 0 at 300 coins. Calling the manager directly buys and selects it without
    // the shop's question.
    set_int("Coin", 1000);
    gpm()->OnSelectVehicle(0);
    run(1.0 / 60);
    gpm()->OnGamePlay();
    run(1.0);
    EXPECT_EQ(pc()->car->visualBody->find_child("Decal"), nullptr);
    for (auto& o : scene_->roots())
        if (o->name() == "TrailPuff") {
            // Puffs left over from the first run may still exist as objects; what matters is that
            // none of them is active.
            EXPECT_FALSE(o->active_in_hierarchy());
        }
    EXPECT_EQ(looks()->dressed, 0);
    EXPECT_EQ(looks()->trailItem, -1);
}

TEST_F(ShopTest, ARefusedCardShakesBackToItsPlaceAndUnderReducedMotionOnlySaysIt) {
    for (bool reduced : {false, true}) {
        SCOPED_TRACE(reduced);
        launch_shop();
        // Set after launch_shop on each pass, so that the start itself cannot undo it before the
        // press.
        Util_FxPulse::reducedMotion = reduced;
        set_int("Coin", 0);
        eng::Vec2 rest = card_at(3);
        shop()->Press_Vehicle(3);
        // Holds the largest distance seen over 20 frames, a third of a second. A single sample
        // could catch the card just as it swings through its rest position.
        float moved = 0;
        for (int f = 0; f < 20; ++f) {
            run(1.0 / 60);
            moved = std::max(moved, std::abs(card_at(3).x - rest.x));
        }
        if (reduced) {
            EXPECT_EQ(moved, 0);
        } else {
            EXPECT_GT(moved, 5);
        }
        EXPECT_TRUE(shown_now("Canvas/Short"));
        EXPECT_EQ(text_of("Canvas/Short"), "Need 300\nmore coins");
        run(1.0);
        // Compared exactly, not within a tolerance: the card has to be put back on its stored
        // position, since adding and subtracting offsets could leave a small remainder.
        EXPECT_EQ(card_at(3).x, rest.x) << "back at rest";
        EXPECT_EQ(card_at(3).y, rest.y);
        restart_shop();
    }
}

TEST_F(ShopTest, StatBarsShareTheWayFromTheLeastToTheMost) {
    struct Case {
        float value, min, max, share;
    };
    // The share runs from 0.15 at the least to 1 at the most: 2.2 lies halfway between 1.6 and
    // 2.8, giving 0.15 + 0.85 * 0.5 = 0.575. Values outside the range are held at its ends, and a
    // range of zero width gives a full bar instead of a division by zero.
    const Case cases[] = {
        {1.6f, 1.6f, 2.8f, 0.15f}, {2.8f, 1.6f, 2.8f, 1.0f}, {2.2f, 1.6f, 2.8f, 0.575f},
        {0.5f, 1.6f, 2.8f, 0.15f}, {9.0f, 1.6f, 2.8f, 1.0f}, {2.0f, 2.0f, 2.0f, 1.0f},
    };
    for (const Case& c : cases) EXPECT_NEAR(Shop::Bar_Share(c.value, c.min, c.max), c.share, 1e-5) << c.value;
    launch_shop();
    // Each card's bar is drawn from its template's own value, on the way from the slowest of the fleet
    // (the shortest bar) to the fastest (the full bar).
    auto bar = [&](int id) {
        // The right anchor is the bar's end as a fraction of its parent's width, so it can be
        // compared with the share directly.
        return scene_->find("Canvas/Cards/Card" + std::string(id < 10 ? "0" : "") + std::to_string(id) + "/Fill")->get_component<eng::UIRect>()->anchor_max.x;
    };
    float lo = template_top_speed(0), hi = lo;
    int slowest = 0, fastest = 0;
    for (int id = 1; id < 16; ++id) {
        float v = template_top_speed(id);
        // The comma keeps both assignments under the if. On a tie the lower id stays, which is
        // harmless because equal speeds have equal bars.
        if (v < lo) lo = v, slowest = id;
        if (v > hi) hi = v, fastest = id;
    }
    // With equal speeds throughout, the bars would all be full and the check for the shortest one
    // below would have no meaning.
    ASSERT_LT(lo, hi);
    for (int id = 0; id < 16; ++id) EXPECT_NEAR(bar(id), Shop::Bar_Share(template_top_speed(id), lo, hi), 1e-5) << id;
    // The two ends are checked against plain numbers, because the loop above takes its expected
    // values from Bar_Share itself.
    EXPECT_NEAR(bar(slowest), 0.15f, 1e-5);
    EXPECT_NEAR(bar(fastest), 1.0f, 1e-5);
}

} // namespace
} // namespace gameplay_test
