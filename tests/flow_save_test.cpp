// The player's save through the game's own moments: what reaches permanent storage at the end of a run
// and after a payment, what a scene load keeps, and which saved values are refused at start.
#include "flow_gameplay_fixture.h"

#include <cmath>
#include <filesystem>
#include <functional>

namespace gameplay_test {
namespace {

namespace fs = std::filesystem;

TEST_F(GamePlayTest, TheEndOfARunAndEveryPaymentAreCommittedAtOnce) {
    launch(false); // no video: the coin revive is offered
    ASSERT_TRUE(prefs_.commit()); // what an earlier pause or quit committed
    play();
    run(1);
    // A pickup writes with saving; it is permanent only once the run is over.
    GV::Set_Value("Coin", GV::Int(640), true);
    EXPECT_EQ(committed("Coin"), "500");
    crash();
    run(0.1);
    EXPECT_EQ(committed("Coin"), "640") << "the crash commits the run's pickups";
    run(4.1);
    ASSERT_TRUE(shown("Revive/ReviveCoin"));
    float best = value_float("BestScore");
    ASSERT_GT(best, 0);
    EXPECT_EQ(committed("BestScore"), std::to_string(best)) << "a new best score is committed with the game over";
    gpm()->Revive();
    EXPECT_EQ(committed("Coin"), "440") << "the revive's payment is committed with it";
    EXPECT_EQ(prefs_.pending_count(), 0u);
}

TEST_F(GamePlayTest, LoadingASceneKeepsThePlayersValues) {
    prefs_.set_int("Coin", 250);
    prefs_.set_string("CarOwn", "1000000010000000");
    ASSERT_TRUE(prefs_.commit());
    launch();
    set_int("Coin", 700);
    gpm()->OnSelectVehicle(3);
    play();
    GV::Set_Value("Score", GV::Float(12), false);

    // As LoadScene does: the old scene goes, a new one with its own managers loads in the same process.
    scene_.reset();
    scene_ = std::make_unique<eng::Scene>();
    scene_->make_current();
    sdk::attach(scene_->main_queue());
    eng::Log::clear();
    std::string error;
    ASSERT_TRUE(scene_->load_json(scene_doc(), std::string(SWERVE_DATA_DIR) + "/scenes/gameplay_test.json", &error)) << error;
    run(0.25);
    EXPECT_EQ(value_int("Coin"), 400);
    EXPECT_EQ(text("CarOwn"), "1001000010000000");
    EXPECT_EQ(text("GameState"), "MM");
    EXPECT_EQ(value_float("Score"), 0) << "the values of a run start over";
    EXPECT_EQ(eng::Log::count("Trying to Add exisitng value : Coin, Using Set_Value instead."), 0u);

    // The next purchase commits what the player has, not what a fresh start would have.
    gpm()->OnSelectVehicle(5);
    EXPECT_EQ(committed("Coin"), "100");
    EXPECT_EQ(committed("CarOwn"), "1001010010000000");
}

TEST_F(GamePlayTest, SavedValuesOfTheWrongKindOrShapeAreKeptAsideAndTheDefaultsUsed) {
    const struct {
        const char* name;
        const char* key;
        std::function<void(eng::PrefStore&)> write;
        const char* value_after;
    } cases[] = {
        {"negative coins", "Coin", [](eng::PrefStore& p) { p.set_int("Coin", -5); }, "500"},
        {"coins as text", "Coin", [](eng::PrefStore& p) { p.set_string("Coin", "900"); }, "500"},
        {"negative gems", "Gem", [](eng::PrefStore& p) { p.set_int("Gem", -1); }, "10"},
        {"best score not a number", "BestScore", [](eng::PrefStore& p) { p.set_float("BestScore", NAN); }, "0"},
        {"best score as an int", "BestScore", [](eng::PrefStore& p) { p.set_int("BestScore", 40); }, "0"},
        {"empty ownership", "CarOwn", [](eng::PrefStore& p) { p.set_string("CarOwn", ""); }, "0000000010000000"},
        {"one character", "CarOwn", [](eng::PrefStore& p) { p.set_string("CarOwn", "1"); }, "0000000010000000"},
        {"one vehicle short", "CarOwn", [](eng::PrefStore& p) { p.set_string("CarOwn", "111111111111111"); },
         "0000000010000000"},
        {"no control scheme", "Controls", [](eng::PrefStore& p) { p.set_string("Controls", ""); }, "S"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        scene_.reset();
        sdk::shutdown();
        reset_process_state();
        prefs_.close();
        fs::remove_all(dir_ / "prefs");
        ASSERT_TRUE(prefs_.open((dir_ / "prefs").string()));
        c.write(prefs_);
        ASSERT_TRUE(prefs_.commit());
        eng::Log::clear();
        launch();
        EXPECT_EQ(text(c.key), c.value_after);
        size_t errors = 0;
        bool named = false, kept = false;
        for (auto& l : eng::Log::lines()) {
            if (l.level != eng::LogLevel::Error) continue;
            ++errors;
            named |= l.text.starts_with(std::string(c.key) + " : ");
        }
        EXPECT_EQ(errors, 1u);
        for (auto& f : fs::directory_iterator(dir_ / "prefs")) kept |= f.path().filename().string().starts_with("prefs.sqlite.rejected-");
        EXPECT_TRUE(named);
        EXPECT_TRUE(kept) << "the refused value is kept, not lost";
    }
}

// Any character but "0" is an owned vehicle: a string another build or a hand edit wrote keeps every
// vehicle it marks, and only what cannot be played (the starting vehicle marked "0") is repaired, said
// once as a warning; nothing is set aside.
TEST_F(GamePlayTest, AnOwnershipStringIsKeptAndOnlyTheStartingVehicleRepaired) {
    const struct {
        const char* name;
        const char* saved;
        const char* after;
        bool repaired;
        std::vector<int> owned; // vehicles the shop treats as owned (no price tag)
    } cases[] = {
        {"a character other than 0 or 1", "00000000100000x0", "00000000100000x0", false, {8, 14}},
        {"letters everywhere", "ABCDEFGHIJKLMNOP", "ABCDEFGHIJKLMNOP", false, {0, 3, 8, 15}},
        {"starting vehicle marked 0", "1000000000000000", "1000000010000000", true, {0, 8}},
        {"starting vehicle 0, others odd", "2000000000000009", "2000000010000009", true, {0, 8, 15}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        scene_.reset();
        sdk::shutdown();
        reset_process_state();
        prefs_.close();
        fs::remove_all(dir_ / "prefs");
        ASSERT_TRUE(prefs_.open((dir_ / "prefs").string()));
        prefs_.set_string("CarOwn", c.saved);
        ASSERT_TRUE(prefs_.commit());
        eng::Log::clear();
        launch();
        EXPECT_EQ(text("CarOwn"), c.after);
        GV::Save_Finish();
        EXPECT_EQ(committed("CarOwn"), c.after) << "what is read is written back as read";
        EXPECT_EQ(eng::Log::count(std::string("CarOwn : Stored value repaired (the starting vehicle is always owned), ") +
                                  c.saved + " read as " + c.after + "; the vehicles bought are kept."),
                  c.repaired ? 1u : 0u);
        for (auto& l : eng::Log::lines()) EXPECT_NE(l.level, eng::LogLevel::Error) << l.text;
        bool aside = false;
        for (auto& f : fs::directory_iterator(dir_ / "prefs")) aside |= f.path().filename().string().starts_with("prefs.sqlite.rejected-");
        EXPECT_FALSE(aside);
        for (int id : c.owned) {
            int coins = value_int("Coin");
            gpm()->OnSelectVehicle(id);
            EXPECT_EQ(value_int("Coin"), coins) << "vehicle " << id << " is owned: selecting it costs nothing";
        }
    }
}

TEST_F(GamePlayTest, AVehicleTheOwnershipStringHasNoCharacterForIsNotOwned) {
    launch();
    GV::Set_Value("CarOwn", GV::NewText("00000000100"), false); // short, as a bad value in memory would be
    set_int("Coin", 0);
    eng::Object* before = pc()->object();
    gpm()->OnSelectVehicle(13);
    EXPECT_EQ(pc()->object(), before) << "not owned and not affordable";
    set_int("Coin", kPrice);
    gpm()->OnSelectVehicle(13);
    EXPECT_NE(pc()->object(), before);
    EXPECT_EQ(text("CarOwn"), "00000000100001");
    EXPECT_EQ(value_int("Coin"), 0);
}

} // namespace
} // namespace gameplay_test
