// The global value store: identity of values, change events, persistence and its messages.
#include "engine/log.h"
#include "engine/prefs.h"
#include "values/Util_GlobalValues.h"
#include "values/value_reads.h"

#include "values_fixture.h"

#include <gtest/gtest.h>

namespace {

// Exercises the global value store against a real preference file: when a set counts as a change,
// in what order listeners and the table are updated, what is written to disk, and which messages
// are logged. Entries live in one process-wide table, and the fixture attaches the preference
// store after the base class has reset both. Tests that need a second application start call
// restart, which commits, reopens the file and empties the table, so that registering the entries
// again reads the saved values.
class ValuesStore : public ValuesTest {
protected:
    void SetUp() override {
        ValuesTest::SetUp();
        // This has to follow the base set-up, which detaches whatever store is attached.
        open_store();
    }
    // Reopens the preference file as the next application start would.
    void restart() {
        // Pending writes are committed before the file is closed. The same prefs_ object is
        // reopened, so the pointer the value store holds stays good.
        GV::Save_Finish();
        prefs_.close();
        ASSERT_TRUE(prefs_.open(dir_.string()));
        // Without emptying the table, registering a name again would take the path for existing
        // names and set the default instead of reading the saved value.
        GV::Reset_For_Tests();
        eng::Log::clear();
    }
    // Counts change events of an entry.
    int* count_changes(const std::string& name) {
        // The count is shared between the listener and counters_, so the raw pointer returned
        // stays valid for the whole test. The entry must already exist: for an unknown name the
        // listener is refused and the count would stay at 0.
        auto n = std::make_shared<int>(0);
        keep_.push_back(eng::make_action<GValue>([n](GValue) { ++*n; }));
        counters_.push_back(n);
        GV::Add_Listener(name, keep_.back(), false);
        return n.get();
    }

    std::vector<eng::SceneAction<GValue>> keep_;
    std::vector<std::shared_ptr<int>> counters_;
};

TEST_F(ValuesStore, SamenessIsIdentity) {
    GV::Add_Value("Coin", GV::Int(500), VT::Int, false);
    GV::Add_Value("GameState", GV::Text("MM"), VT::String, false);
    GV::Add_Value("Icon", nullptr, VT::Sprite, false);
    int* coin = count_changes("Coin");
    int* state = count_changes("GameState");
    int* icon = count_changes("Icon");

    // Each call to Int makes a separate instance, and sameness compares instances instead of
    // numbers.
    GV::Set_Value("Coin", GV::Int(500), false); // an equal number is still a new instance
    EXPECT_EQ(*coin, 1);

    // Text hands out one shared instance for equal contents, so setting it again is no change.
    // NewText makes a fresh instance each time, which is why the same letters count as a change
    // further down.
    EXPECT_EQ(GV::Text("MM"), GV::Text("MM"));
    GV::Set_Value("GameState", GV::Text("MM"), false);
    EXPECT_EQ(*state, 0);
    EXPECT_EQ(eng::Log::count("GameState : Have same value > MM"), 1u);
    GV::Set_Value("GameState", GV::NewText("MM"), false); // composed at run time: a change
    GV::Set_Value("GameState", GV::Text("IG"), false);
    EXPECT_EQ(*state, 2);

    // None set over none is the same value too, and its warning ends in empty text.
    GV::Set_Value("Icon", nullptr, false);
    EXPECT_EQ(eng::Log::count("Icon : Have same value > "), 1u);
    auto image = std::make_shared<const eng::SpriteAsset>(eng::SpriteAsset{"car", {}, {}, 0});
    GV::Set_Value("Icon", GV::Sprite(image), false);
    // Sprites are compared by the image they refer to, so wrapping the same image twice gives one
    // change and one warning.
    GV::Set_Value("Icon", GV::Sprite(image), false); // the same image object
    EXPECT_EQ(*icon, 1);
    EXPECT_EQ(eng::Log::count("Icon : Have same value > car"), 1u);
}

TEST_F(ValuesStore, SameValueWarningShowsDefaultText) {
    // Floats are shown in their short form: 0.1f reads 0.1, without the digits of its nearest
    // binary value, and 1234567 is not put in exponent form.
    GValue i = GV::Int(-42), f = GV::Float(0.1f), big = GV::Float(1234567.0f);
    EXPECT_EQ(GV::To_Text(i), "-42");
    EXPECT_EQ(GV::To_Text(f), "0.1");
    EXPECT_EQ(GV::To_Text(big), "1234567");
    EXPECT_EQ(GV::To_Text(nullptr), "");
    GV::Add_Value("Score", f, VT::Float, false);
    // The very same instance is passed again, which is what makes this a repeated value and brings
    // out the warning.
    GV::Set_Value("Score", f, false);
    EXPECT_EQ(eng::Log::count("Score : Have same value > 0.1"), 1u);
}

TEST_F(ValuesStore, ListenersRunInOrderBeforeTheEntryChanges) {
    GV::Add_Value("Coin", GV::Int(10), VT::Int, false);
    std::vector<std::string> seen;
    auto first = eng::make_action<GValue>([&](GValue v) {
        // Reading the store inside the listener shows what another part of the program would see
        // during the event: the new value is passed in while the table still holds the old one.
        seen.push_back("first " + GV::To_Text(v) + " stored " + GV::To_Text(GV::Get_Value("Coin")));
    });
    auto second = eng::make_action<GValue>([&](GValue v) { seen.push_back("second " + GV::To_Text(v)); });
    EXPECT_TRUE(GV::Add_Listener("Coin", first, true));
    EXPECT_TRUE(GV::Add_Listener("Coin", second, false));
    GV::Set_Value("Coin", GV::Int(11), false);
    EXPECT_TRUE(GV::Remove_Listener("Coin", first));
    GV::Set_Value("Coin", GV::Int(12), false);
    // The first line comes from the immediate call on adding. Setting 11 calls both listeners in
    // the order they were added, with 10 still stored, and after the removal the 12 reaches just
    // the second.
    EXPECT_EQ(seen, (std::vector<std::string>{"first 10 stored 10", "first 11 stored 10", "second 11", "second 12"}));
    EXPECT_EQ(*GV::As_Int(GV::Get_Value("Coin")), 12);
}

TEST_F(ValuesStore, InstantCallbackPassesNone) {
    GV::Add_Value("Name", nullptr, VT::String, false);
    int calls = 0;
    // This starts false, so it turns true only if the listener is really handed an empty value; an
    // entry holding none still gets its immediate call.
    bool was_none = false;
    auto cb = eng::make_action<GValue>([&](GValue v) {
        ++calls;
        was_none = v == nullptr;
    });
    GV::Add_Listener("Name", cb, true);
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(was_none);
}

TEST_F(ValuesStore, UnknownNamesLogAndGiveNeutralResults) {
    auto cb = eng::make_action<GValue>([](GValue) {});
    EXPECT_EQ(GV::Get_Value("Nope"), nullptr);
    GV::Set_Value("Nope", GV::Int(1), true);
    EXPECT_FALSE(GV::Add_Listener("Nope", cb, true));
    EXPECT_FALSE(GV::Remove_Listener("Nope", cb));
    EXPECT_EQ(GV::Load_Value("Nope", true), nullptr);
    EXPECT_FALSE(GV::Save_Value("Nope"));
    EXPECT_EQ(eng::Log::count("Nope : Unable to GET value, GlobalKey does not exist."), 1u);
    EXPECT_EQ(eng::Log::count("Nope : Unable to SET value, GlobalKey does not exist."), 1u);
    // Adding and removing a listener share one message, so the two calls count twice here.
    EXPECT_EQ(eng::Log::count("Nope : Unable to Add Listner, GlobalKey does not exist."), 2u);
    EXPECT_EQ(eng::Log::lines().size(), 4u); // loading and saving an unknown name say nothing
    EXPECT_FALSE(prefs_.has_key("Nope"));
}

// A read that keeps its entry sees every new value, logs a missing key as any read does, and finds the
// entry again once the table has been emptied (a kept node of the old table would be freed memory).
TEST_F(ValuesStore, AKeptReadFollowsTheEntryAndATableEmptiedUnderIt) {
    values::KeptRead coins("Coin");
    // The read is made before the entry exists. A failed look-up must not be remembered, because
    // the same object has to find the entry once it is added.
    EXPECT_EQ(coins.as_int(), nullptr);
    EXPECT_EQ(eng::Log::count("Coin : Unable to GET value, GlobalKey does not exist."), 1u);
    GV::Add_Value("Coin", GV::Int(3), VT::Int, false);
    ASSERT_NE(coins.as_int(), nullptr);
    EXPECT_EQ(*coins.as_int(), 3);
    GV::Set_Value("Coin", GV::Int(4), false);
    EXPECT_EQ(*coins.as_int(), 4);
    // Asking for another kind gives null and does not convert the 4 to text.
    EXPECT_EQ(coins.as_text(), nullptr); // of another kind
    GV::Reset_For_Tests();
    // The name returns with a different kind, so a read that still relied on the old entry could
    // not produce this text.
    GV::Add_Value("Coin", GV::Text("many"), VT::String, false);
    ASSERT_NE(coins.as_text(), nullptr);
    EXPECT_EQ(*coins.as_text(), "many");
}

TEST_F(ValuesStore, FirstStartWritesDefaultsAndNextStartReadsThemBack) {
    // Run once for each simulated start. The last argument marks an entry as persistent, which
    // GameState is not.
    auto register_all = [] {
        GV::Add_Value("Controls", GV::Text("S"), VT::String, true);
        GV::Add_Value("BestScore", GV::Float(0), VT::Float, true);
        GV::Add_Value("Coin", GV::Int(500), VT::Int, true);
        GV::Add_Value("Music", GV::Bool(true), VT::Bool, true);
        GV::Add_Value("GameState", GV::Text("MM"), VT::String, false);
    };
    register_all();
    for (const char* key : {"Controls", "BestScore", "Coin", "Music"}) {
        // On the first start each persistent key is missing, which is logged once, and its default
        // is written at once.
        EXPECT_EQ(eng::Log::count(std::string("Requested Key is not avaiable in Database ") + key), 1u) << key;
        EXPECT_TRUE(prefs_.has_key(key)) << key;
    }
    EXPECT_EQ(prefs_.get_string("Controls", "?"), "S");
    EXPECT_EQ(prefs_.get_int("Coin", -1), 500);
    EXPECT_EQ(prefs_.get_int("Music", -1), 1);
    EXPECT_FALSE(prefs_.has_key("GameState"));

    GV::Set_Value("Coin", GV::Int(730), true);
    GV::Set_Value("BestScore", GV::Float(88.5f), false); // not saved: the next start still sees 0
    GV::Set_Value("GameState", GV::Text("IG"), false);
    restart();
    register_all();
    EXPECT_EQ(eng::Log::count("Requested Key is not avaiable in Database Coin"), 0u);
    EXPECT_EQ(*GV::As_Int(GV::Get_Value("Coin")), 730);
    // The 88.5 lived in memory alone, so the second start finds the 0 that the first one wrote as
    // the default.
    EXPECT_EQ(*GV::As_Float(GV::Get_Value("BestScore")), 0.0f);
    EXPECT_EQ(*GV::As_Text(GV::Get_Value("GameState")), "MM");
}

TEST_F(ValuesStore, PersistedBoolIsTrueForAnyNonzeroInteger) {
    for (int stored : {0, 1, 7, -3}) {
        GV::Reset_For_Tests();
        prefs_.set_int("Flag", stored);
        // The default is deliberately the opposite of the expected answer, so a result taken from
        // it instead of the preferences would fail.
        GValue read = GV::Add_Value("Flag", GV::Bool(stored == 0), VT::Bool, true);
        ASSERT_NE(GV::As_Bool(read), nullptr);
        EXPECT_EQ(*GV::As_Bool(read), stored != 0) << stored;
        // Adding the entry also writes the value back in normal form: a stored 7 or -3 becomes 1,
        // and 0 stays 0.
        EXPECT_EQ(prefs_.get_int("Flag", -1), stored != 0 ? 1 : 0);
    }
}

TEST_F(ValuesStore, ColorAndSpriteAreNeverPersisted) {
    GValue tint = GV::Color({1, 0, 0, 1});
    // Null here means that nothing could be loaded or saved. The entry is still created and holds
    // the colour, as the next line shows.
    EXPECT_EQ(GV::Add_Value("Tint", tint, VT::Color, true), nullptr);
    EXPECT_EQ(GV::Get_Value("Tint"), tint);
    EXPECT_EQ(GV::Add_Value("Icon", nullptr, VT::Sprite, true), nullptr);
    EXPECT_FALSE(GV::Save_Value("Tint"));
    EXPECT_FALSE(GV::Save_Value("Icon"));
    EXPECT_EQ(eng::Log::count("Trying to Pref Save unsupported value."), 2u);
    EXPECT_FALSE(prefs_.has_key("Tint"));
}

TEST_F(ValuesStore, AddingAnExistingNameOnlySetsIt) {
    GV::Add_Value("Coin", GV::Int(500), VT::Int, false);
    int* changes = count_changes("Coin");
    GValue text = GV::Text("x");
    // For a name that exists the kind and the persistence flag are ignored: the entry stays an Int
    // although it now holds text, no preference is read or written, and listeners get one event.
    EXPECT_EQ(GV::Add_Value("Coin", text, VT::String, true), text);
    EXPECT_EQ(eng::Log::count("Trying to Add exisitng value : Coin, Using Set_Value instead."), 1u);
    EXPECT_EQ(eng::Log::count("Requested Key is not avaiable in Database Coin"), 0u);
    EXPECT_EQ(*changes, 1);
    EXPECT_EQ(GV::gValues["Coin"].type, VT::Int);
    EXPECT_FALSE(prefs_.has_key("Coin"));
}

TEST_F(ValuesStore, SaveValueInPrefsWritesOnlyKnownPreferenceKeys) {
    // A name that is neither in the table nor in the preferences is refused without a message.
    EXPECT_FALSE(GV::Save_Value_In_Prefs("Gem", VT::Int, GV::Int(3)));
    EXPECT_FALSE(prefs_.has_key("Gem"));
    EXPECT_TRUE(eng::Log::lines().empty());

    GV::Add_Value("Gem", GV::Int(10), VT::Int, true);
    // This writes straight to the preferences, so afterwards the file side holds 3 while the table
    // still holds 10.
    EXPECT_TRUE(GV::Save_Value_In_Prefs("Gem", VT::Int, GV::Int(3)));
    EXPECT_EQ(prefs_.get_int("Gem", -1), 3);
    EXPECT_EQ(*GV::As_Int(GV::Get_Value("Gem")), 10); // the table entry is not touched
    EXPECT_FALSE(GV::Save_Value_In_Prefs("Gem", VT::Color, GV::Color({})));
    EXPECT_EQ(eng::Log::count("Trying to Pref Save unsupported value."), 1u);
}

TEST_F(ValuesStore, ValueOfTheWrongKindIsNotWritten) {
    // The entry is declared an Int but given a text. Adding does not object; saving compares the
    // two and refuses, so the preferences never hold a value of the wrong kind.
    GV::Add_Value("Coin", GV::Text("oops"), VT::Int, false);
    EXPECT_FALSE(GV::Save_Value("Coin"));
    EXPECT_FALSE(prefs_.has_key("Coin"));
    EXPECT_EQ(eng::Log::count("Coin : Unable to SAVE value, it does not match the entry's type."), 1u);
}

TEST_F(ValuesStore, SaveFinishCommits) {
    GV::Add_Value("Coin", GV::Int(500), VT::Int, true);
    // The pending write is the default that adding a persistent entry puts into the preferences.
    EXPECT_EQ(prefs_.pending_count(), 1u);
    GV::Save_Finish();
    EXPECT_EQ(prefs_.pending_count(), 0u);
    ASSERT_EQ(prefs_.committed_entries().size(), 1u);
    EXPECT_EQ(prefs_.committed_entries()[0].i, 500);
}

TEST_F(ValuesStore, WithoutAStoreNothingIsKept) {
    // The preference store stays open but detached, so the last check can show that nothing
    // reached it. Adding still returns the default, and finishing a save with no store does
    // nothing.
    GV::Set_Store(nullptr);
    GValue read = GV::Add_Value("Coin", GV::Int(500), VT::Int, true);
    EXPECT_EQ(*GV::As_Int(read), 500);
    EXPECT_EQ(eng::Log::count("Requested Key is not avaiable in Database Coin"), 1u);
    GV::Save_Finish();
    EXPECT_FALSE(prefs_.has_key("Coin"));
}

} // namespace
