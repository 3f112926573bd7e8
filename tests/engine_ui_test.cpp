// The engine's UI: anchored layout on the scaled canvas, which control a press reaches, the pointer
// sequence seen by the button's components, key bindings and labels fed by value synchronisation.
#include "engine/draw_list.h"
#include "engine/key_bindings.h"
#include "engine/log.h"
#include "engine/number_format.h"
#include "engine/scene.h"
#include "engine/ui_button.h"
#include "engine/ui_rect.h"
#include "engine/ui_system.h"
#include "engine/ui_text.h"
#include "scene_utils/Util_UIButton.h"
#include "values/Util_GlobalValues.h"
#include "values/Util_GVSync.h"

#include "listener_probe.h"
#include "process_state.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>

#include <cmath>
#include <string>
#include <vector>

namespace {

using json = nlohmann::json;
using Hits = std::vector<std::string>;


json rect(json anchor_min, json anchor_max, json pivot, json pos, json size) {
    return {{"type", "UIRect"},
            {"fields",
             {{"anchor_min", anchor_min}, {"anchor_max", anchor_max}, {"pivot", pivot}, {"anchored_position", pos}, {"size_delta", size}}}};
}

json centred(float w, float h) { return rect({0.5, 0.5}, {0.5, 0.5}, {0.5, 0.5}, {0, 0}, {w, h}); }

json canvas(const std::string& name, json children, int sort_order = 0) {
    return {{"name", name},
            {"components", {{{"type", "UICanvas"}, {"fields", {{"sort_order", sort_order}}}}}},
            {"children", std::move(children)}};
}

class EngineUI : public SceneTest {
protected:
    void SetUp() override {
        SceneTest::SetUp();
        ListenerProbe::hits.clear();
    }
    bool load(json objects, std::string* error = nullptr) {
        objects.insert(objects.begin(), probe_object());
        std::string e;
        bool ok = scene.load_json({{"objects", objects}}, "ui.json", &e);
        if (error) *error = e;
        else EXPECT_TRUE(ok) << e;
        return ok;
    }
    eng::Rect screen_rect(const std::string& path) { return scene.find(path)->get_component<eng::UIRect>()->screen_rect(); }
    eng::UISystem& ui() { return scene.ensure_system<eng::UISystem>(); }

};

TEST_F(EngineUI, AnchoredLayoutFollowsTheScreenSize) {
    load({canvas("Canvas",
                 {{{"name", "TopBar"}, {"components", {rect({0, 1}, {1, 1}, {0.5, 1}, {0, 0}, {0, 200})}}},
                  {{"name", "Corner"}, {"components", {rect({1, 0}, {1, 0}, {1, 0}, {-20, 20}, {100, 100})}}},
                  {{"name", "Box"},
                   {"components", {centred(200, 100)}},
                   // A grouping object without a rect passes the box's rect on to its children.
                   {"children", {{{"name", "Group"}, {"children", {{{"name", "Inset"}, {"components", {rect({0, 0}, {1, 1}, {0.5, 0.5}, {0, 0}, {-20, -20})}}}}}}}}}})});
    struct Case {
        eng::Vec2 screen;
        eng::Rect top, corner, box, inset;
    };
    const Case cases[] = {
        {{1080, 1920}, {0, 1720, 1080, 200}, {960, 20, 100, 100}, {440, 910, 200, 100}, {450, 920, 180, 80}},
        // Half the reference: the canvas scales by one half, every rect with it.
        {{540, 960}, {0, 860, 540, 100}, {480, 10, 50, 50}, {220, 455, 100, 50}, {225, 460, 90, 40}},
        // A taller phone at the reference width: the canvas grows upward, anchors keep their edges.
        {{1080, 2400}, {0, 2200, 1080, 200}, {960, 20, 100, 100}, {440, 1150, 200, 100}, {450, 1160, 180, 80}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.screen.x) + " x " + std::to_string(c.screen.y));
        ui().set_screen_size(c.screen);
        EXPECT_EQ(screen_rect("Canvas/TopBar"), c.top);
        EXPECT_EQ(screen_rect("Canvas/Corner"), c.corner);
        EXPECT_EQ(screen_rect("Canvas/Box"), c.box);
        EXPECT_EQ(screen_rect("Canvas/Box/Group/Inset"), c.inset);
    }
    // Matching the height instead: the tall phone scales by 2400 / 1920.
    scene.find("Canvas")->get_component<eng::UICanvas>()->match = 1;
    EXPECT_EQ(screen_rect("Canvas/TopBar"), (eng::Rect{0, 2150, 1080, 250}));
}

// A banner over the top of the screen: the parts of the UI that keep clear of it are laid out below it
// (the score, the pause button), the others stay where they are; a press lands where the picture is.
TEST_F(EngineUI, TopInsetMovesOnlyWhatKeepsClearOfIt) {
    json hud = rect({0, 0}, {1, 1}, {0.5, 0.5}, {0, 0}, {0, 0});
    hud["fields"]["clear_of_top_inset"] = true;
    json pause = {rect({1, 1}, {1, 1}, {1, 1}, {-20, -20}, {100, 100}), {{"type", "UIButton"}}, {{"type", "UIImage"}}};
    load({canvas("Canvas", {{{"name", "Hud"}, {"components", {hud}}, {"children", {{{"name", "Pause"}, {"components", pause}}}}},
                            {{"name", "Title"}, {"components", {rect({0.5, 1}, {0.5, 1}, {0.5, 1}, {0, -10}, {300, 50}), {{"type", "UIPanel"}}}}}})});
    ui().set_screen_size({540, 960}); // half the reference: the inset is screen pixels, the layout canvas ones
    EXPECT_EQ(screen_rect("Canvas/Hud/Pause"), (eng::Rect{480, 900, 50, 50}));
    ui().set_top_inset(80);
    EXPECT_EQ(screen_rect("Canvas/Hud/Pause"), (eng::Rect{480, 820, 50, 50}));
    EXPECT_EQ(screen_rect("Canvas/Title"), (eng::Rect{195, 930, 150, 25})) << "not asked to keep clear";
    EXPECT_EQ(ui().hit_test({505, 845}), scene.find("Canvas/Hud/Pause"));
    EXPECT_EQ(ui().hit_test({505, 925}), nullptr);
    eng::DrawList list;
    list.build(scene, {540, 960});
    bool drawn = false;
    for (const eng::UIDraw& d : list.ui)
        if (d.kind == eng::UIDraw::Kind::Image) {
            EXPECT_EQ(d.rect, (eng::Rect{480, 820, 50, 50}));
            drawn = true;
        }
    EXPECT_TRUE(drawn);
    // Beyond half the screen it is taken as half; nonsense as none.
    ui().set_top_inset(5000);
    EXPECT_EQ(ui().top_inset(), 480);
    ui().set_top_inset(std::nanf(""));
    EXPECT_EQ(ui().top_inset(), 0);
}

TEST_F(EngineUI, WhatGivesWayToTheTopInsetIsNeitherDrawnNorPressed) {
    json logo = rect({0.5, 1}, {0.5, 1}, {0.5, 1}, {0, -300}, {300, 100});
    logo["fields"]["hidden_under_top_inset"] = true;
    load({canvas("Canvas", {{{"name", "Logo"}, {"components", {logo, {{"type", "UIButton"}}, {{"type", "UIImage"}}}},
                             {"children", {{{"name", "Badge"}, {"components", {centred(50, 50), {{"type", "UIImage"}}}}}}}}})});
    ui().set_screen_size({1080, 1920});
    auto images = [&] {
        eng::DrawList list;
        list.build(scene, {1080, 1920});
        int n = 0;
        for (const eng::UIDraw& d : list.ui) n += d.kind == eng::UIDraw::Kind::Image ? 1 : 0;
        return n;
    };
    eng::Vec2 on_logo{540, 1920 - 350};
    EXPECT_EQ(ui().hit_test(on_logo), scene.find("Canvas/Logo"));
    EXPECT_EQ(images(), 2);
    ui().set_top_inset(160); // well clear of the logo: it goes anyway, with what it holds
    EXPECT_EQ(ui().hit_test(on_logo), nullptr);
    EXPECT_EQ(images(), 0);
    ui().set_top_inset(0);
    EXPECT_EQ(ui().hit_test(on_logo), scene.find("Canvas/Logo"));
    EXPECT_EQ(images(), 2);
}

TEST_F(EngineUI, PressGoesToTheTopmostElementThatCatchesIt) {
    auto button = [](const std::string& name, float size, bool active = true, bool interactable = true, bool image = true) {
        json comps = {centred(size, size), {{"type", "UIButton"}, {"fields", {{"interactable", interactable}}}}};
        if (image) comps.push_back({{"type", "UIImage"}});
        return json{{"name", name}, {"active", active}, {"components", comps}};
    };
    load({canvas("Main", {button("Low", 400), button("High", 200), button("Hidden", 100, false),
                          button("Locked", 50, true, false, false)}),
          // Drawn under the main canvas: its full-screen panel does not shield the buttons.
          canvas("Backdrop", {{{"name", "Panel"}, {"components", {rect({0, 0}, {1, 1}, {0.5, 0.5}, {0, 0}, {0, 0}), {{"type", "UIPanel"}}}}}}, -1),
          canvas("Modal", {{{"name", "Panel"}, {"active", false}, {"components", {centred(300, 300), {{"type", "UIPanel"}}}}}}, 1)});
    eng::Vec2 centre{540, 960};
    EXPECT_EQ(ui().hit_test(centre), scene.find("Main/High"));          // inactive and non-interactable ones above are passed over
    EXPECT_EQ(ui().hit_test({540 + 150, 960}), scene.find("Main/Low")); // beside High, still on Low
    EXPECT_EQ(ui().hit_test({10, 10}), nullptr);                         // only the backdrop panel there

    scene.find("Modal/Panel")->set_active(true); // a modal panel on a higher canvas shields what lies under it
    EXPECT_EQ(ui().hit_test(centre), nullptr);
    EXPECT_EQ(ui().hit_test({540 + 180, 960}), scene.find("Main/Low"));
    scene.find("Modal/Panel")->set_active(false);

    // A greyed-out button still covers what lies under it.
    scene.find("Main/High")->get_component<eng::UIButton>()->interactable = false;
    EXPECT_EQ(ui().hit_test(centre), nullptr);
}

TEST_F(EngineUI, PointerSequenceReachesEveryComponentOfTheButton) {
    load({canvas("Canvas",
                 {{{"name", "Play"},
                   {"components",
                    {centred(200, 100),
                     {{"type", "UIButton"}, {"fields", {{"onClick", probe_listener("button click")}}}},
                     {{"type", "Util_UIButton"},
                      {"fields", {{"OnDown", probe_listener("down")}, {"OnUp", probe_listener("up")}, {"OnClick", probe_listener("click")}, {"onHold", probe_listener("hold")}}}}}}}})});
    eng::Object* play = scene.find("Canvas/Play");
    eng::Vec2 on{540, 960}, off{100, 100};

    EXPECT_EQ(ui().pointer_down(on), play);
    EXPECT_EQ(ui().pressed(), play);
    ui().pointer_up(on);
    EXPECT_EQ(ListenerProbe::hits, (Hits{"down", "up", "button click", "click"}));
    EXPECT_EQ(ui().pressed(), nullptr);

    // Released elsewhere: up still reaches the pressed button, but no click.
    ListenerProbe::hits.clear();
    ui().pointer_down(on);
    ui().pointer_up(off);
    EXPECT_EQ(ListenerProbe::hits, (Hits{"down", "up"}));

    // A script press does the whole sequence at once.
    ListenerProbe::hits.clear();
    EXPECT_TRUE(ui().press(play));
    EXPECT_EQ(ListenerProbe::hits, (Hits{"down", "up", "button click", "click"}));

    // A held script press: the hold comes between down and up (once), the click on the way up; up with
    // nothing held is refused.
    ListenerProbe::hits.clear();
    std::string why;
    EXPECT_FALSE(ui().press_up(play, &why));
    EXPECT_EQ(why, "not held down");
    EXPECT_TRUE(ui().press_down(play));
    for (int i = 0; i < 10; ++i) scene.frame(1 / 60.0f);
    EXPECT_TRUE(ui().press_up(play));
    EXPECT_EQ(ListenerProbe::hits, (Hits{"down", "hold", "up", "button click", "click"}));

    // A press that starts on nothing reaches nothing when it ends over the button.
    ListenerProbe::hits.clear();
    EXPECT_EQ(ui().pointer_down(off), nullptr);
    ui().pointer_up(on);
    EXPECT_TRUE(ListenerProbe::hits.empty());
}

TEST_F(EngineUI, PressOnAControlThatCannotTakeItDoesNothing) {
    auto listens = json{{"type", "Util_UIButton"}, {"fields", {{"OnDown", probe_listener("down")}, {"OnClick", probe_listener("click")}}}};
    load({canvas("Canvas",
                 {{{"name", "Off"}, {"active", false}, {"components", {centred(100, 100), {{"type", "UIButton"}}, listens}}},
                  {{"name", "Closed"}, {"active", false}, {"children", {{{"name", "Inner"}, {"components", {centred(100, 100), {{"type", "UIButton"}}, listens}}}}}},
                  {{"name", "Grey"}, {"components", {centred(100, 100), {{"type", "UIButton"}, {"fields", {{"interactable", false}}}}, listens}}},
                  {{"name", "Disabled"}, {"components", {centred(100, 100), {{"type", "UIButton"}, {"enabled", false}}, listens}}},
                  {{"name", "Plain"}, {"components", {centred(100, 100), listens}}}})});
    struct Case {
        const char* path;
        const char* why;
    };
    const Case cases[] = {{"Canvas/Off", "inactive"},
                          {"Canvas/Closed/Inner", "inactive"},
                          {"Canvas/Grey", "not interactable"},
                          {"Canvas/Disabled", "its button is disabled"},
                          {"Canvas/Plain", "not a control (no UIButton)"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        std::string why;
        EXPECT_FALSE(ui().press(scene.find(c.path), &why));
        EXPECT_EQ(why, c.why);
    }
    EXPECT_TRUE(ListenerProbe::hits.empty());
}

TEST_F(EngineUI, KeyBindingsInvokeTheirSceneEvents) {
    auto binding = [](const char* key, const char* when, const std::string& what) {
        return json{{"key", key}, {"when", when}, {"event", probe_listener(what)}};
    };
    load({{{"name", "Keys"},
           {"components",
            {{{"type", "KeyBindings"},
              {"fields", {{"bindings", {binding("Left", "down", "left down"), binding("Left", "up", "left up"), binding("A", "down", "a down"),
                                        binding("Left", "down", "left again")}}}}}}}},
          {{"name", "Asleep"},
           {"active", false},
           {"components", {{{"type", "KeyBindings"}, {"fields", {{"bindings", {binding("Left", "down", "asleep")}}}}}}}}});
    EXPECT_TRUE(ui().key("Left", true));
    EXPECT_TRUE(ui().key("Right", true)); // known, bound nowhere
    EXPECT_TRUE(ui().key("Left", false));
    EXPECT_TRUE(ui().key("A", true));
    EXPECT_EQ(ListenerProbe::hits, (Hits{"left down", "left again", "left up", "a down"}));

    EXPECT_FALSE(ui().key("Lefty", true));
    EXPECT_EQ(eng::Log::count("UI: unknown key 'Lefty'"), 1);

    eng::Scene other;
    std::string error;
    EXPECT_FALSE(other.load_json({{"objects", {{{"name", "Keys"}, {"components", {{{"type", "KeyBindings"}, {"fields", {{"bindings", {binding("Lft", "down", "x")}}}}}}}}}}},
                                 "keys.json", &error));
    EXPECT_NE(error.find("key name"), std::string::npos) << error;
    scene.make_current();
}

TEST_F(EngineUI, LabelShowsNumbersThroughItsFormat) {
    struct Case {
        const char* format;
        bool whole;
        float value;
        const char* text;
    };
    const Case cases[] = {
        {"", true, 1500, "1500"},      {"N0", true, 1500, "1,500"},     {"N0", true, -1234567, "-1,234,567"},
        {"D5", true, 42, "00042"},     {"", false, 2.5f, "2.5"},        {"F1", false, 3.14159f, "3.1"},
        {"F1", false, 0.25f, "0.3"},   {"N2", false, 1234.5f, "1,234.50"}, {"F0", false, -0.4f, "0"},
        {"f2", false, 9.995f, "10.00"}, // the shortest form 9.995 is rounded, not the float just below it
    };
    eng::UIText* label = scene.create_object("Label")->add_component<eng::UIText>();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.format) + " " + std::to_string(c.value));
        label->format = c.format;
        if (c.whole) label->set_int(static_cast<int>(c.value));
        else label->set_float(c.value);
        EXPECT_EQ(label->text, c.text);
    }
    // Custom patterns are the same notation as value bindings use.
    label->format = "0.00";
    label->set_int(7);
    EXPECT_EQ(label->text, "7.00");
    label->format = "#,##0 'm'";
    label->set_float(12345.6f);
    EXPECT_EQ(label->text, "12,346 m");
}

// The grouped whole numbers the tally and the missions rewrite every frame, into a buffer of theirs:
// every size of number, the most negative one, and a buffer too small (cut, always ended).
TEST(NumberFormat, GroupedWholeNumbersFitTheirBuffer) {
    const struct {
        long long value;
        size_t size;
        const char* text;
    } cases[] = {
        {0, 16, "0"},           {999, 16, "999"},         {1000, 16, "1,000"},
        {-1234, 16, "-1,234"},  {1234567, 16, "1,234,567"}, {1234567, 6, "1,234"},
        {1000, 1, ""},          {LLONG_MIN, 32, "-9,223,372,036,854,775,808"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.value);
        char out[32];
        std::memset(out, 'x', sizeof out);
        eng::format_grouped(out, c.size, c.value);
        EXPECT_STREQ(out, c.text);
    }
}

TEST_F(EngineUI, ValueSyncTextReachesALabelThroughSceneData) {
    Util_GlobalValues::Set_Store(nullptr);
    Util_GlobalValues::Add_Value("Coin", Util_GlobalValues::Int(1500), Util_GlobalValues::ValueType::Int, false);
    load({canvas("Canvas", {{{"name", "Coins"}, {"components", {centred(300, 80), {{"type", "UIText"}}}}}}),
          {{"name", "Sync"},
           {"components",
            {{{"type", "Util_GVSync"},
              {"fields",
               {{"syncValueName", "Coin"}, {"useStringEvent", true}, {"stringFormat", "N0"}, {"preFix", "x"},
                {"uStringEvent", {{{"target", "Canvas/Coins"}, {"component", "UIText"}, {"op", "SetText"}}}}}}}}}}});
    scene.frame(1 / 60.0f);
    eng::UIText* label = scene.find("Canvas/Coins")->get_component<eng::UIText>();
    EXPECT_EQ(label->text, "x1,500");
    Util_GlobalValues::Set_Value("Coin", Util_GlobalValues::Int(2500), false);
    EXPECT_EQ(label->text, "x2,500");

    // The read-out shows the label in place.
    json out = ui().read_out();
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[1]["path"], "Canvas/Coins");
    EXPECT_EQ(out[1]["kind"], "text");
    EXPECT_EQ(out[1]["text"], "x2,500");
    EXPECT_EQ(out[1]["rect"], json::array({390, 920, 300, 80}));
}

} // namespace

namespace {

// A row of three buttons and a menu button under them; `extra` lets a case add a cover or bindings.
json focus_menu(json extra = json::array()) {
    auto button = [](const std::string& name, float x, float y, json fields) {
        fields["onClick"] = probe_listener(name);
        return json{{"name", name},
                    {"components", {rect({0.5, 0.5}, {0.5, 0.5}, {0.5, 0.5}, {x, y}, {200, 120}), {{"type", "UIButton"}, {"fields", fields}},
                                    {{"type", "UIImage"}}}}};
    };
    json children = {button("Left", -300, 0, json::object()), button("Play", 0, 0, {{"focus_first", true}}),
                     button("Right", 300, 0, json::object()), button("Back", 0, -400, {{"cancel", true}})};
    for (auto& e : extra) children.push_back(e);
    return json::array({canvas("Menu", children)});
}

} // namespace

TEST_F(EngineUI, KeysDriveTheFocusAmongTheControlsAPressCanReach) {
    load(focus_menu());
    // Play has the focus from the start; the first arrow only shows it; Enter and Space press.
    EXPECT_FALSE(ui().focus_visible());
    ui().key("Right", true);
    EXPECT_EQ(ui().focused(), scene.find("Menu/Play"));
    EXPECT_TRUE(ui().focus_visible());
    ui().key("Enter", true);
    EXPECT_EQ(ListenerProbe::hits, (Hits{"Play"}));
    ui().key("Right", true);
    ui().key("Space", true);
    ui().key("Left", true);
    ui().key("Left", true);
    ui().key("Down", true); // the nearest control below, whatever the column
    EXPECT_EQ(ui().focused(), scene.find("Menu/Back"));
    ui().key("Escape", true);
    EXPECT_EQ(ListenerProbe::hits, (Hits{"Play", "Right", "Back"}));
    // A pointer press hides the focus ring again.
    ui().queue_pointer_down({10, 10}, 0);
    scene.frame(1.0f / 60);
    EXPECT_FALSE(ui().focus_visible());
}

TEST_F(EngineUI, FocusSkipsCoveredControlsAndBoundKeysKeepTheirBindings) {
    json cover = {{"name", "Cover"}, {"components", {rect({0.5, 0.5}, {0.5, 0.5}, {0.5, 0.5}, {0, 0}, {900, 300}), {{"type", "UIPanel"}}}}};
    json keys = {{"name", "Keys"},
                 {"components", {{{"type", "KeyBindings"}, {"fields", {{"bindings", {{{"key", "Space"}, {"when", "down"}, {"event", probe_listener("boost")}}}}}}}}}};
    load(focus_menu({cover, keys}));
    std::vector<std::string> names;
    for (auto* o : ui().focus_candidates()) names.push_back(o->name());
    EXPECT_EQ(names, (Hits{"Back"})); // the row lies under the panel
    ui().key("Space", true);           // bound: a binding, not a press of the focused control
    ui().key("Enter", true);
    EXPECT_EQ(ListenerProbe::hits, (Hits{"boost", "Back"}));
}

TEST_F(EngineUI, QueuedPointerEventsAreRoutedInTheFramesInputPhase) {
    load(focus_menu());
    ui().queue_pointer_down({540, 960}, 3);
    ui().queue_pointer_up({540, 960}, 3);
    EXPECT_TRUE(ListenerProbe::hits.empty()); // nothing between frames
    scene.frame(1.0f / 60);
    EXPECT_EQ(ListenerProbe::hits, (Hits{"Play"}));
}
