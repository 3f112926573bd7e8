// The value synchronisation component: bool tests and comparisons, text formatting, which handlers
// bind, and binding across enable, disable and destroy.
#include "engine/log.h"
#include "engine/scene.h"
#include "values/Util_GlobalValues.h"
#include "values/Util_GVEditor.h"
#include "values/Util_GVSync.h"

#include "values_fixture.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <optional>

namespace {

// Drives a Util_GVSync against the value store and records what its events deliver. make()
// attaches a recorder to each event, every recorder appends a tagged string to seen_, and tests
// compare that list whole, so a missing, extra or misordered firing fails alike. The tests add
// their values before make(), because binding looks the name up as soon as the object becomes
// active.
class ValuesSync : public ValuesTest {
protected:

    // A sync component on its own object, configured before it is first enabled, past its first frame.
    Util_GVSync* make(const std::function<void(Util_GVSync&)>& setup) {
        // The object is made inactive before the component is added, so setup and the recorders
        // are in place before the component is first enabled. Otherwise binding would run with
        // default fields and its first firing would go unrecorded.
        eng::Object* o = scene_.create_object("Sync");
        o->set_active(false);
        auto* s = o->add_component<Util_GVSync>();
        s->syncValueName = "V";
        // Runs before the recorders are added, so a listener that setup attaches is registered
        // ahead of them. It may also replace the default name "V".
        setup(*s);
        s->uBoolEvent.add_listener(eng::make_action<bool>([this](bool b) { seen_.push_back(b ? "true" : "false"); }));
        s->uIntEvent.add_listener(eng::make_action<int>([this](int i) { seen_.push_back("int " + std::to_string(i)); }));
        s->uFloatEvent.add_listener(eng::make_action<float>([this](float f) { seen_.push_back("float " + std::to_string(f)); }));
        s->uStringEvent.add_listener(eng::make_action<std::string>([this](std::string t) { seen_.push_back("text " + t); }));
        s->uColorEvent.add_listener(eng::make_action<eng::Color>([this](eng::Color c) { seen_.push_back("color " + std::to_string(c.r)); }));
        s->uSpriteEvent.add_listener(eng::make_action<eng::Sprite>([this](eng::Sprite p) { seen_.push_back("sprite " + (p ? p->name : "none")); }));
        o->set_active(true);
        scene_.frame(1 / 60.0f);
        return s;
    }
    // Counts what is bound to "V". The value must already have been added, since onChange is
    // dereferenced without a check.
    size_t listeners() { return GV::gValues["V"].onChange->listener_count(); }

    eng::Scene scene_;
    std::vector<std::string> seen_;
};

// One row of the bool event table: value is set on a value declared as type, and the remaining
// fields configure the component. flt is compared for the numeric kinds and str for text, and both
// matter only when useComparison is true.
struct BoolCase {
    VT type;
    GValue value;
    bool useComparison;
    float flt;
    const char* str;
    bool invert;
    std::optional<bool> expected; // none: the event must not fire
};

TEST_F(ValuesSync, BoolEventTestsOrComparesTheValue) {
    auto image = std::make_shared<const eng::SpriteAsset>(eng::SpriteAsset{"img", {}, {}, 0});
    // An Int comparison drops the fraction of the float operand toward zero: 2.9 becomes 2, so 2
    // matches and 3 does not, and -2.9 matches -2. An operand beyond the int range, 1e20, must not
    // match 0. A Float is compared unrounded, so 1.5 differs from 1. Null text is distinct from
    // empty text: it does not equal "", and without a comparison it tests true where "" tests
    // false.
    const BoolCase cases[] = {
        {VT::Int, GV::Int(0), false, 1, "", false, false},
        {VT::Int, GV::Int(5), false, 1, "", false, true},
        {VT::Int, GV::Int(-1), false, 1, "", false, true},
        {VT::Int, GV::Int(0), false, 1, "", true, true},
        {VT::Int, GV::Int(2), true, 2.9f, "", false, true},
        {VT::Int, GV::Int(3), true, 2.9f, "", false, false},
        {VT::Int, GV::Int(-2), true, -2.9f, "", false, true},
        {VT::Int, GV::Int(0), true, 1e20f, "", false, false},
        {VT::Float, GV::Float(1), true, 1, "", false, true},
        {VT::Float, GV::Float(1.5f), true, 1, "", false, false},
        {VT::Float, GV::Float(0), false, 1, "", false, false},
        {VT::String, GV::Text("IG"), true, 1, "IG", false, true},
        {VT::String, GV::Text("MM"), true, 1, "IG", false, false},
        {VT::String, GV::Text("GG"), true, 1, "IG", true, true},
        {VT::String, GV::Text("IG"), true, 1, "IG", true, false},
        {VT::String, nullptr, true, 1, "", false, false},
        {VT::String, GV::Text(""), false, 1, "", false, false},
        {VT::String, GV::Text("x"), false, 1, "", false, true},
        {VT::String, nullptr, false, 1, "", false, true},
        {VT::Bool, GV::Bool(true), false, 1, "", false, true},
        {VT::Bool, GV::Bool(true), false, 1, "", true, false},
        {VT::Color, GV::Color({}), false, 1, "", false, std::nullopt},
        {VT::Sprite, GV::Sprite(image), false, 1, "", false, std::nullopt},
        {VT::Int, GV::Text("5"), false, 1, "", false, std::nullopt}, // not of the named kind
    };
    // Rows carry no label, so failures are reported by this index, counted from zero.
    int row = 0;
    for (const auto& c : cases) {
        // Objects from earlier rows stay in scene_ until the test ends. Resetting the values and
        // clearing seen_ limits each row's expectation to its own component.
        GV::Reset_For_Tests();
        seen_.clear();
        GV::Add_Value("V", GV::NewText("start"), c.type, false); // anything but the value set below
        make([&](Util_GVSync& s) {
            s.valueType = c.type;
            // Keeps binding itself silent, so the one Set_Value below is the only source of a
            // recorded event.
            s.changeCallbackOnly = true;
            s.useBoolEvent = true;
            s.useComparison = c.useComparison;
            s.compairWithFlt = c.flt;
            s.compairWithStr = c.str;
            s.invertBoolValue = c.invert;
        });
        GV::Set_Value("V", c.value, false);
        std::vector<std::string> want;
        // With no expected result the list stays empty, which asserts that nothing fired at all,
        // not merely that no true was seen.
        if (c.expected) want.push_back(*c.expected ? "true" : "false");
        EXPECT_EQ(seen_, want) << "row " << row;
        ++row;
    }
}

// One row of the text event table. Here expected is the complete text with pre and post applied,
// and none means the event must not fire.
struct TextCase {
    VT type;
    GValue value;
    const char* format;
    const char* pre;
    const char* post;
    std::optional<std::string> expected;
};

TEST_F(ValuesSync, TextEventFormatsByKind) {
    // The pattern applies to numbers only: text ignores "N0", and null text leaves just the prefix
    // and postfix, "<>". A Bool is written when there is no pattern, but any pattern silences it.
    // Halves round away from zero, so 88.5 under "0" gives 89.
    const TextCase cases[] = {
        {VT::Int, GV::Int(1500), "", "x", "", "x1500"},
        {VT::Int, GV::Int(1500), "N0", "", " coins", "1,500 coins"},
        {VT::Int, GV::Int(-7), "", "", "", "-7"},
        {VT::Float, GV::Float(2.5f), "", "", "", "2.5"},
        {VT::Float, GV::Float(88.5f), "0", "Score ", "", "Score 89"},
        {VT::String, GV::Text("abc"), "N0", "<", ">", "<abc>"},
        {VT::String, nullptr, "", "<", ">", "<>"},
        {VT::Bool, GV::Bool(true), "", "", "", "true"},
        {VT::Bool, GV::Bool(true), "0", "", "", std::nullopt},
        {VT::Color, GV::Color({}), "0", "", "", std::nullopt},
        {VT::Sprite, nullptr, "0", "", "", std::nullopt},
    };
    int row = 0;
    for (const auto& c : cases) {
        GV::Reset_For_Tests();
        seen_.clear();
        GV::Add_Value("V", c.value, c.type, false);
        // changeCallbackOnly is left at its default, so binding fires with the value added above
        // and no later set is needed.
        make([&](Util_GVSync& s) {
            s.valueType = c.type;
            s.useStringEvent = true;
            s.stringFormat = c.format;
            s.preFix = c.pre;
            s.postFix = c.post;
        });
        std::vector<std::string> want;
        if (c.expected) want.push_back("text " + *c.expected);
        EXPECT_EQ(seen_, want) << "row " << row;
        ++row;
    }
}

// vInt is written only on the patterned path: without a pattern it stays 0 although the text event
// is in use, and with "N0" it holds 1500. Neither setup names a valueType, so the test relies on
// the default handling an Int.
TEST_F(ValuesSync, UnpatternedTextRecordsNothing) {
    GV::Add_Value("V", GV::Int(1500), VT::Int, false);
    auto* plain = make([](Util_GVSync& s) { s.useStringEvent = true; });
    EXPECT_EQ(plain->vInt, 0);
    auto* patterned = make([](Util_GVSync& s) {
        s.useStringEvent = true;
        s.stringFormat = "N0";
    });
    EXPECT_EQ(patterned->vInt, 1500);
}

// The formatters are static, so this test needs no scene, value store or fixture.
TEST(ValuesFormat, Patterns) {
    struct Case {
        // A double carries both kinds of input: it holds every int32 exactly, INT_MIN included,
        // and is narrowed to float for the other rows.
        double value;
        bool is_int;
        const char* pattern;
        const char* expected;
    };
    // Several rows pin edges. INT_MIN has no positive int32 counterpart, so its sign cannot be
    // handled by negating in that type. The float nearest 9.995 lies just below it, so rounding
    // the stored binary value would give 9.99 rather than 10.00. The 1e20 row expects the float's
    // exact digits, not a one followed by zeros. A negative that rounds to zero loses its sign,
    // "#" shows zero as nothing, and quoted digits are literal.
    const Case cases[] = {
        {1500, true, "N0", "1,500"},
        {1500, true, "n2", "1,500.00"},
        {INT_MIN, true, "N0", "-2,147,483,648"},
        {42, true, "D5", "00042"},
        {-42, true, "D3", "-042"},
        {1500, true, "#,##0", "1,500"},
        {7, true, "00", "07"},
        {0, true, "#", ""},
        {12, true, "x 0 pts", "x 12 pts"},
        {12, true, "'0' 0", "0 12"},
        {1234.5, false, "N2", "1,234.50"},
        {3.14159, false, "F1", "3.1"},
        {2.5, false, "F0", "3"},
        {-2.5, false, "0", "-3"},
        {9.995, false, "F2", "10.00"},
        {0.25, false, "0.0#", "0.25"},
        {0.5, false, "0.0#", "0.5"},
        {0.125, false, "#.##", ".13"},
        {-0.001, false, "0.00", "0.00"},
        {1e20, false, "N0", "100,000,002,004,087,734,272"},
        {88.5, false, "G", "88.5"},
        {2.5, false, "D2", "03"},
    };
    for (const auto& c : cases) {
        std::string got = c.is_int ? Util_GVSync::Format_Int(static_cast<int32_t>(c.value), c.pattern)
                                   : Util_GVSync::Format_Float(static_cast<float>(c.value), c.pattern);
        EXPECT_EQ(got, c.expected) << c.value << " with " << c.pattern;
    }
}

TEST_F(ValuesSync, BindsTheBoolHandlerThenOneOther) {
    GV::Add_Value("V", GV::Int(3), VT::Int, false);
    make([](Util_GVSync& s) {
        s.useBoolEvent = true;
        s.useStringEvent = true;
        s.useIntEvent = true; // takes precedence over the text handler
    });
    // Text was enabled too but leaves no entry: the int handler took the single place beside the
    // bool one. Both fire while binding, bool first.
    EXPECT_EQ(seen_, (std::vector<std::string>{"true", "int 3"}));
    EXPECT_EQ(listeners(), 2u);
    GV::Set_Value("V", GV::Int(0), false);
    EXPECT_EQ(seen_, (std::vector<std::string>{"true", "int 3", "false", "int 0"}));
}

TEST_F(ValuesSync, ChangeCallbackOnlyWaitsForAChange) {
    GV::Add_Value("V", GV::Float(4), VT::Float, false);
    make([](Util_GVSync& s) {
        s.valueType = VT::Float;
        s.useFloatEvent = true;
        s.changeCallbackOnly = true;
    });
    EXPECT_TRUE(seen_.empty());
    GV::Set_Value("V", GV::Float(5), false);
    // std::to_string prints six decimals. The starting 4 is absent, so binding fired nothing.
    EXPECT_EQ(seen_, (std::vector<std::string>{"float 5.000000"}));
}

TEST_F(ValuesSync, DefaultsBindExactlyWhileEnabled) {
    GV::Add_Value("V", GV::Int(1), VT::Int, false);
    auto* s = make([](Util_GVSync& x) { x.useIntEvent = true; });
    EXPECT_EQ(seen_, (std::vector<std::string>{"int 1"})); // enabling then the first frame binds once
    EXPECT_EQ(listeners(), 1u);

    s->set_enabled(false);
    EXPECT_FALSE(s->syncStatus);
    // Set while disabled, so nothing may be recorded here. The "int 2" expected below has to come
    // from binding again.
    GV::Set_Value("V", GV::Int(2), false);
    s->set_enabled(true);
    EXPECT_EQ(seen_, (std::vector<std::string>{"int 1", "int 2"})); // rebinding fires with the current value
    GV::Set_Value("V", GV::Int(3), false);
    EXPECT_EQ(seen_.back(), "int 3");
    // A listener left over from the first binding would have recorded "int 3" twice and made this
    // four.
    EXPECT_EQ(seen_.size(), 3u);
}

TEST_F(ValuesSync, InactiveSyncStaysBoundUntilDestroyed) {
    GV::Add_Value("V", GV::Bool(true), VT::Bool, false);
    auto* s = make([](Util_GVSync& x) {
        x.valueType = VT::Bool;
        x.useBoolEvent = true;
        x.inactiveSync = true;
    });
    eng::Object* o = s->object();
    // The binding brings its own panel back when the value turns true.
    s->uBoolEvent.add_listener(eng::make_action<bool>([o](bool b) { o->set_active(b); }));
    o->set_active(false);
    EXPECT_TRUE(s->syncStatus);
    // V already holds true, so this also depends on a set to an equal value still reaching the
    // handlers.
    GV::Set_Value("V", GV::Bool(true), false);
    EXPECT_TRUE(o->active_self());

    scene_.destroy(o);
    // The count is read after another frame, so unbinding may happen in destroy itself or during
    // that frame. Neither o nor s may be used from here on.
    scene_.frame(1 / 60.0f);
    EXPECT_EQ(listeners(), 0u);
}

TEST_F(ValuesSync, UnknownNameLogsAtEveryChangeOfState) {
    GV::Add_Value("V", GV::Int(1), VT::Int, false);
    auto* s = make([](Util_GVSync& x) {
        x.syncValueName = "Missing";
        x.useIntEvent = true;
    });
    s->set_enabled(false);
    s->set_enabled(true);
    // Three attempts: the enabling inside make(), the disable and the second enable. The text,
    // spelling included, has to match the logged message exactly.
    EXPECT_EQ(eng::Log::count("Missing : Unable to Add Listner, GlobalKey does not exist."), 3u);
    // syncStatus is true although no such value exists, so it follows the enabled state and does
    // not prove that a listener was bound.
    EXPECT_TRUE(s->syncStatus);
}

TEST_F(ValuesSync, SceneDataBindsAnEventToAnEditor) {
    GV::Add_Value("Coin", GV::Int(500), VT::Int, false);
    GV::Add_Value("Mirror", GV::Int(0), VT::Int, false);
    GV::Add_Value("GameState", GV::Text("MM"), VT::String, false);
    // The scene wires both components by object name. A Coin change passes through CoinText's int
    // event to the editor, which writes Mirror. Hud targets itself, so its comparison result shows
    // or hides the very object holding the component, and inactiveSync is what lets it hear the
    // later change to "IG".
    eng::json doc = eng::json::parse(R"({
      "objects": [
        { "name": "Editor", "components": [
            { "type": "Util_GVEditor", "fields": { "GlobalValueName": "Mirror" } } ] },
        { "name": "CoinText", "components": [
            { "type": "Util_GVSync", "fields": {
                "syncValueName": "Coin", "useIntEvent": true,
                "uIntEvent": [ { "target": "Editor", "component": "Util_GVEditor", "op": "Set_Int_To" } ] } } ] },
        { "name": "Hud", "components": [
            { "type": "Util_GVSync", "fields": {
                "syncValueName": "GameState", "valueType": "String", "useBoolEvent": true,
                "useComparison": true, "compairWithStr": "IG", "inactiveSync": true,
                "uBoolEvent": [ { "target": "Hud", "op": "SetActive" } ] } } ] }
      ] })");
    std::string error;
    // Stops the test on a load failure, since hud is dereferenced below.
    ASSERT_TRUE(scene_.load_json(doc, "values_sync.json", &error)) << error;
    scene_.frame(1 / 60.0f);
    EXPECT_EQ(*GV::As_Int(GV::Get_Value("Mirror")), 500);
    GV::Set_Value("Coin", GV::Int(530), false);
    // No frame runs after the set: the whole chain from Coin to Mirror completes inside Set_Value.
    EXPECT_EQ(*GV::As_Int(GV::Get_Value("Mirror")), 530);

    eng::Object* hud = scene_.find("Hud");
    EXPECT_FALSE(hud->active_self()); // "MM" is not "IG"
    GV::Set_Value("GameState", GV::Text("IG"), false);
    EXPECT_TRUE(hud->active_self());
}

// With V at 0 the bool event fires false during binding and deactivates the object before the int
// handler has its turn. Binding must not carry on and leave that second listener on a disabled
// component.
TEST_F(ValuesSync, HidingItselfWhileBindingLeavesNothingBound) {
    GV::Add_Value("V", GV::Int(0), VT::Int, false);
    auto* s = make([](Util_GVSync& x) {
        x.useBoolEvent = true;
        x.useIntEvent = true;
        // x refers to the component itself, not to a local of make(), so the captured reference
        // stays valid after setup returns.
        x.uBoolEvent.add_listener(eng::make_action<bool>([&x](bool b) { x.object()->set_active(b); }));
    });
    EXPECT_FALSE(s->syncStatus);
    EXPECT_EQ(listeners(), 0u);
    // A nonzero value makes the bool event deliver true on the next activation. With 0 the object
    // would hide itself again and neither handler would stay bound.
    GV::Set_Value("V", GV::Int(4), false);
    s->object()->set_active(true);
    EXPECT_EQ(listeners(), 2u);
}

} // namespace
