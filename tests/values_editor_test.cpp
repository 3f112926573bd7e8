// The value editor: operations on the selected entry, saving, and what it leaves alone.
#include "engine/log.h"
#include "engine/prefs.h"
#include "engine/scene.h"
#include "values/Util_GlobalValues.h"
#include "values/Util_GVEditor.h"

#include "values_fixture.h"

#include <gtest/gtest.h>

#include <climits>
#include <map>
#include <filesystem>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Drives an editor component that changes whichever entry of the global value store is selected,
// and checks the result in the store, in the log and through listeners. The fixture registers an
// integer, a float and a text, and attaches to each a listener that counts change events under the
// entry's name. Base set-up must run first because it resets the shared store, and the log is
// emptied last so that tests can demand exact contents.
class ValuesEditor : public ValuesTest {
protected:
    void SetUp() override {
        ValuesTest::SetUp();
        editor_ = scene_.create_object("Button")->add_component<Util_GVEditor>();
        GV::Add_Value("Coin", GV::Int(500), VT::Int, false);
        GV::Add_Value("Speed", GV::Float(1.5f), VT::Float, false);
        GV::Add_Value("Controls", GV::Text("S"), VT::String, false);
        for (const char* key : {"Coin", "Speed", "Controls"}) {
            std::string k = key;
            actions_.push_back(eng::make_action<GValue>([this, k](GValue) { ++changes_[k]; }));
            // The last argument turns off the immediate call on adding, so the counts start from
            // nothing and changes_ stays empty until an entry is really set.
            GV::Add_Listener(k, actions_.back(), false);
        }
        eng::Log::clear();
    }

    eng::Scene scene_;
    Util_GVEditor* editor_ = nullptr;
    std::vector<eng::SceneAction<GValue>> actions_;
    std::map<std::string, int> changes_;
};

// With no entry selected each operation returns silently, unlike a selected name the store does
// not know, which is logged.
TEST_F(ValuesEditor, NothingSelectedDoesNothing) {
    editor_->Set_Int_To(1);
    editor_->Add_To_Int(1);
    editor_->Set_Float_To(1);
    editor_->Add_To_Float(1);
    editor_->Set_String_To("T");
    EXPECT_TRUE(changes_.empty());
    EXPECT_TRUE(eng::Log::lines().empty());
}

TEST_F(ValuesEditor, ChangesTheSelectedEntry) {
    editor_->Select_Value("Coin");
    editor_->Add_To_Int(-50);
    EXPECT_EQ(*GV::As_Int(GV::Get_Value("Coin")), 450);
    editor_->Set_Int_To(450); // an equal number still counts as a change
    // Two events: 500 - 50 gives 450, and then setting 450 again, which arrives as a new instance.
    EXPECT_EQ(changes_["Coin"], 2);
    editor_->Set_Int_To(INT_MAX);
    // Adding past the largest integer wraps round: INT_MAX + 1 is stored as INT_MIN.
    editor_->Add_To_Int(1);
    EXPECT_EQ(*GV::As_Int(GV::Get_Value("Coin")), INT_MIN);

    editor_->Select_Value("Speed");
    editor_->Add_To_Float(0.25f);
    EXPECT_EQ(*GV::As_Float(GV::Get_Value("Speed")), 1.75f);
    // The count stays at 1, from the float addition, because an operation of the wrong kind leaves
    // the entry alone.
    editor_->Add_To_Int(1); // the entry holds no integer
    EXPECT_EQ(changes_["Speed"], 1);

    editor_->Select_Value("Controls");
    editor_->Set_String_To("S"); // a text from scene data is not the program's constant
    EXPECT_EQ(changes_["Controls"], 1);
    EXPECT_TRUE(eng::Log::lines().empty());
}

TEST_F(ValuesEditor, UnknownEntryLogsTheStoreError) {
    editor_->Select_Value("Nope");
    editor_->Set_Int_To(1);
    editor_->Add_To_Float(1);
    // Setting goes straight to the store and gets its SET message. Adding has to read the current
    // number first, so it gets the GET message and stops without trying to set, which makes two
    // lines in all.
    EXPECT_EQ(eng::Log::count("Nope : Unable to SET value, GlobalKey does not exist."), 1u);
    EXPECT_EQ(eng::Log::count("Nope : Unable to GET value, GlobalKey does not exist."), 1u);
    EXPECT_EQ(eng::Log::lines().size(), 2u);
}

TEST_F(ValuesEditor, SavesEachChangeWhenAsked) {
    fs::path dir = fs::temp_directory_path() / ("swerve_editor_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    eng::PrefStore prefs;
    ASSERT_TRUE(prefs.open(dir.string()));
    GV::Set_Store(&prefs);
    editor_->Select_Value("Coin");
    editor_->Set_Int_To(7);
    // By default a change stays in memory, so the 7 never reaches the preferences. With the flag
    // on, the 8 can be read back at once, before the commit below.
    EXPECT_FALSE(prefs.has_key("Coin"));
    editor_->saveValueInMemory = true;
    editor_->Set_Int_To(8);
    EXPECT_EQ(prefs.get_int("Coin", -1), 8);
    GV::Save_Finish();
    EXPECT_EQ(prefs.pending_count(), 0u);
    // The store holds a pointer to this local object, so it must be detached before prefs goes out
    // of scope.
    GV::Set_Store(nullptr);
    prefs.close();
    fs::remove_all(dir);
}

} // namespace
