/*
 * Checks components that pass on what happens to them: contacts, lifecycle steps, button presses
 * and changes of a bool, plus a frame counter that writes to a text. Listeners added in code write
 * to a local list or counter, while listeners described in scene data report to
 * ListenerProbe::hits, which all tests share. Most expectations compare the full list of calls, so
 * an extra, missing or reordered call fails the test.
 */
#include "engine/audio_listener.h"
#include "engine/log.h"
#include "engine/scene.h"
#include "engine/ui_text.h"
#include "scene_utils/Util_CommonAction.h"
#include "scene_utils/Util_EventTrigger_Collider2D.h"
#include "scene_utils/Util_EventTrigger_Life.h"
#include "scene_utils/Util_FPS.h"
#include "scene_utils/Util_UIButton.h"

#include "listener_probe.h"
#include "process_state.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using Hits = std::vector<std::string>;


class RelayTest : public SceneTest {
protected:
    void SetUp() override {
        SceneTest::SetUp();
        // The list is static and outlives the scene, so hits from an earlier test would otherwise
        // show up in this one.
        ListenerProbe::hits.clear();
    }
    // Puts the probe object ahead of the given ones, because their listeners refer to it and some,
    // such as awake and enable, already fire during the load.
    void load(nlohmann::json objects) {
        objects.insert(objects.begin(),
                       probe_object());
        std::string error;
        ASSERT_TRUE(scene.load_json({{"objects", objects}}, "relays.json", &error)) << error;
    }
};

TEST_F(RelayTest, ContactRelayFiltersByLayerAndCaseSensitiveTag) {
    struct Case {
        std::vector<std::string> tags;
        std::vector<int> layers;
        std::string otherTag;
        int otherLayer;
        bool fires;
    };
    // An empty list lets everything through. If both lists are filled, both must match, so
    // "Player" on layer 9 fails against layer 8. Within a list one matching entry is enough, and
    // "player" does not match "Player".
    const Case cases[] = {
        {{}, {}, "Anything", 3, true},
        {{"Player"}, {8}, "Player", 9, false},
        {{"Player"}, {8}, "Player", 8, true},
        {{"Player"}, {}, "player", 0, false},
        {{"Car", "Player"}, {2, 8}, "Player", 2, true},
        {{}, {8}, "Car", 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.otherTag + " on layer " + std::to_string(c.otherLayer));
        auto* relay = scene.create_object("Trigger")->add_component<Util_EventTrigger_Collider2D>();
        relay->tagFilters = c.tags;
        relay->layerFilters = c.layers;
        int fired = 0;
        // All six events add to one counter, so a case must end at 6 or 0; any number between
        // means that one kind of contact is filtered differently.
        for (auto* ev : {&relay->onTriggerEnter2D, &relay->onTriggerStay2D, &relay->onTriggerExit2D,
                         &relay->onCollisionEnter2D, &relay->onCollisionStay2D, &relay->onCollisionExit2D})
            ev->add_listener([&fired] { ++fired; });
        eng::Object* other = scene.create_object("Other");
        other->set_tag(c.otherTag);
        other->set_layer(c.otherLayer);
        // The same object stands as the collider's owner and as the body's owner, so it makes no
        // difference here which of the two a handler looks at. The next test tells them apart.
        eng::Contact contact{other, other, nullptr, nullptr};
        relay->on_overlap_enter(contact);
        relay->on_overlap_stay(contact);
        relay->on_overlap_exit(contact);
        relay->on_contact_enter(contact);
        relay->on_contact_stay(contact);
        relay->on_contact_exit(contact);
        EXPECT_EQ(fired, c.fires ? 6 : 0);
    }
}

TEST_F(RelayTest, ContactsJudgeTheBodyOwnerAndOverlapsTheColliderOwner) {
    auto* relay = scene.create_object("Trigger")->add_component<Util_EventTrigger_Collider2D>();
    relay->tagFilters = {"Player"};
    Hits got;
    relay->onTriggerEnter2D.add_listener([&] { got.push_back("overlap"); });
    relay->onCollisionEnter2D.add_listener([&] { got.push_back("contact"); });
    eng::Object* car = scene.create_object("Car");
    car->set_tag("Player");
    eng::Object* bumper = scene.create_object("Bumper", car);
    bumper->set_tag("Untagged");

    // The first entry is the collider's object, the second the body's. The overlap looks at the
    // untagged bumper and is dropped; the contact looks at the car, tagged "Player", and passes.
    relay->on_overlap_enter({bumper, car, nullptr, nullptr});
    relay->on_contact_enter({bumper, car, nullptr, nullptr});
    relay->on_contact_enter({car, nullptr, nullptr, nullptr}); // no body: the collider's object
    EXPECT_EQ(got, (Hits{"contact", "contact"}));
}

TEST_F(RelayTest, LifeRelayFollowsTheLifecycle) {
    load({{{"name", "Thing"},
           {"components",
            {{{"type", "Util_EventTrigger_Life"},
              {"fields",
               {{"onAwake", probe_listener("awake")}, {"onStart", probe_listener("start")}, {"onDestroy", probe_listener("destroy")},
                {"onEnable", probe_listener("enable")}, {"onDisable", probe_listener("disable")}}}}}}}});
    // Awake and enable come with the load itself; start waits for the first frame.
    EXPECT_EQ(ListenerProbe::hits, (Hits{"awake", "enable"}));
    scene.frame(1.0f / 60);
    eng::Object* thing = scene.find("Thing");
    thing->set_active(false);
    thing->set_active(true);
    scene.destroy(thing);
    scene.frame(1.0f / 60);
    // Switching the object back on gives another enable but no second start. Destroying it while
    // it is active gives a disable before the destroy.
    EXPECT_EQ(ListenerProbe::hits, (Hits{"awake", "enable", "start", "disable", "enable", "disable", "destroy"}));
}

class ButtonTest : public RelayTest {
protected:
    void SetUp() override {
        RelayTest::SetUp();
        auto button = [](const std::string& name, nlohmann::json fields) {
            return nlohmann::json{{"name", name}, {"components", {{{"type", "Util_UIButton"}, {"fields", fields}}}}};
        };
        auto ui_button = [](const std::string& name, nlohmann::json fields) {
            return nlohmann::json{{"name", name}, {"components", {{{"type", "UIButton"}, {"fields", fields}}}}};
        };
        nlohmann::json ui = {
            {"name", "UI"},
            {"children",
             {button("A", {{"OnDown", probe_listener("down")}, {"onHold", probe_listener("hold")}, {"OnUp", probe_listener("up")},
                           {"OnClick", probe_listener("A click")}, {"forceClickUIButtons", {"UI/B", "UI/C:UIButton"}}}),
              ui_button("B", {{"onClick", probe_listener("B click")}}), ui_button("C", {{"onClick", probe_listener("C click")}})}}};
        load({ui});
        a = scene.find("UI/A")->get_component<Util_UIButton>();
        scene.frame(1.0f / 60);
    }
    Util_UIButton* a = nullptr;
};

TEST_F(ButtonTest, AHeldPressGivesOneHoldThenUpAndClickWithForcedClicksInOrder) {
    a->on_pointer_down();
    // Three seconds of holding still give a single "hold", not one per frame.
    for (int i = 0; i < 180; ++i) scene.frame(1.0f / 60);
    a->on_pointer_up();
    a->on_pointer_click();
    // Then the listed UI buttons' click listeners, in list order, as if they had been clicked.
    EXPECT_EQ(ListenerProbe::hits, (Hits{"down", "hold", "up", "A click", "B click", "C click"}));
}

TEST_F(ButtonTest, AReleaseBeforeDelayedCallsRunDropsTheHold) {
    a->on_pointer_down();
    a->on_pointer_up();
    // The hold is a delayed call that the press sets up. This frame would have run it if the
    // release had not cancelled it first.
    scene.frame(1.0f / 60);
    EXPECT_EQ(ListenerProbe::hits, (Hits{"down", "up"}));
}

TEST_F(RelayTest, BoolHolderRelaysChangesInItsFixedOrder) {
    struct Case {
        const char* name;
        bool start;
        void (*act)(Util_CommonAction&);
        Hits expected;
        bool end;
    };
    // A write gives the change event first, then the inverted value, then the event for true or
    // for false alone. The false event passes false itself, hence "false 0". A toggle raises only
    // its own event and none of those for a write.
    const Case cases[] = {
        {"write true", false, [](Util_CommonAction& c) { c.Change_Bool(true); },
         {"change 1", "inverted 0", "true 1"}, true},
        {"write false", true, [](Util_CommonAction& c) { c.Change_Bool(false); },
         {"change 0", "inverted 1", "false 0"}, false},
        {"toggle", false, [](Util_CommonAction& c) { c.Bool_Toggle(); }, {"toggle 1"}, true},
        {"scene data write", false,
         [](Util_CommonAction& c) {
             // Looks the operation up by name and calls it with a packed argument, as a listener
             // from scene data would. It must give the same events as the direct call.
             eng::call_op(*c.type().find_op("Change_Bool"), &c, eng::Arg(true), "test");
         },
         {"change 1", "inverted 0", "true 1"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* holder = scene.create_object("Holder")->add_component<Util_CommonAction>();
        // Written straight to the field, so it raises no event, and the listeners are not attached
        // yet either.
        holder->val_Bool = c.start;
        Hits got;
        auto record = [&got](const char* what) {
            return eng::make_action<bool>([&got, what](bool v) { got.push_back(std::string(what) + (v ? " 1" : " 0")); });
        };
        holder->onBoolChange.add_listener(record("change"));
        holder->Bool_Inveted.add_listener(record("inverted"));
        holder->Bool_True.add_listener(record("true"));
        holder->Bool_False.add_listener(record("false"));
        holder->onToggle.add_listener(record("toggle"));
        c.act(*holder);
        EXPECT_EQ(got, c.expected);
        EXPECT_EQ(holder->Change_Bool(), c.end);
    }
}

// Both forms of Enable_Audio from scene data: a bool event's own value, a constant, or (from an event
// without an argument) the held val_Bool.
TEST_F(RelayTest, BoolHolderPausesAndResumesAllAudioFromSceneData) {
    auto audio = [](nlohmann::json extra = nlohmann::json::object()) {
        nlohmann::json l = {{"target", "Holder"}, {"component", "Util_CommonAction"}, {"op", "Enable_Audio"}};
        l.update(extra);
        return nlohmann::json::array({l});
    };
    load({{{"name", "Holder"},
           {"components", {{{"type", "Util_CommonAction"}, {"fields", {{"onToggle", audio()}}}}}}},
          {{"name", "Button"},
           {"components",
            {{{"type", "Util_UIButton"}, {"fields", {{"OnClick", audio()}, {"OnDown", audio({{"arg", false}})}}}}}}}});
    auto* holder = scene.find("Holder")->get_component<Util_CommonAction>();
    auto* button = scene.find("Button")->get_component<Util_UIButton>();
    struct Case {
        const char* name;
        bool pause_before, val_Bool;
        std::function<void()> act;
        bool pause_after;
    };
    // Enabling audio means clearing the pause flag, so true leads to false here. pause_before is
    // the opposite of pause_after in each case, so a call that did nothing would fail. A toggle
    // flips val_Bool first and passes the new value on.
    const Case cases[] = {
        {"toggle to true passes true", true, false, [&] { holder->Bool_Toggle(); }, false},
        {"toggle to false passes false", false, true, [&] { holder->Bool_Toggle(); }, true},
        {"no argument reads val_Bool true", true, true, [&] { button->OnClick.invoke(); }, false},
        {"no argument reads val_Bool false", false, false, [&] { button->OnClick.invoke(); }, true},
        {"a constant wins over val_Bool", false, true, [&] { button->OnDown.invoke(); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        eng::AudioListener::pause = c.pause_before;
        holder->val_Bool = c.val_Bool;
        c.act();
        EXPECT_EQ(eng::AudioListener::pause, c.pause_after);
    }
    // The text after << is only evaluated when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(eng::Log::lines().empty()) << eng::Log::lines().front().text;

    // An operation that needs an argument the event does not give fails the load, not every call.
    eng::Scene other;
    // Loading happens in a second scene so that the failed load can't disturb the fixture's one.
    // The fixture's scene is made current again at the end.
    other.make_current();
    std::string error;
    EXPECT_FALSE(other.load_json(
        {{"objects",
          {{{"name", "Holder"},
            {"components",
             {{{"type", "Util_CommonAction"}},
              {{"type", "Util_UIButton"},
               {"fields", {{"OnClick", {{{"target", "Holder"}, {"component", "Util_CommonAction"}, {"op", "Change_Bool"}}}}}}}}}}}}},
        "needs_arg.json", &error));
    EXPECT_NE(error.find("operation 'Change_Bool' takes true or false, the event gives no argument"), std::string::npos) << error;
    scene.make_current();
}

TEST_F(RelayTest, FrameCounterClosesItsWindowOnceAFullSecondOfScaledTimeHasPassed) {
    // curFPS and frameCount are the values expected after the given number of frames. -7 means
    // that no window has closed, as the loop writes -7 beforehand.
    struct Case {
        float dt, scale;
        int frames;
        int curFPS, frameCount;
        const char* text;
    };
    // The window adds up dt x scale and closes on the frame that brings the sum to 1 or more. That
    // frame is counted too, and frameCount then returns to 0. At scale 0.5 each frame adds 1/120,
    // so it takes 121 frames. At scale 0 the sum stays at 0 and the frames just pile up.
    const Case cases[] = {
        {1.0f / 60, 1, 60, -7, 60, ""},  // 60 sixtieths of a second stay short of 1.0 as floats
        {1.0f / 60, 1, 61, 61, 0, "61"},
        {1.0f / 30, 1, 30, 30, 0, "30"},
        {1.0f / 60, 0.5f, 121, 121, 0, "121"}, // about twice the real rate
        {1.0f / 60, 0, 500, -7, 500, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.frames << " frames of " << c.dt << " at scale " << c.scale);
        // A scene of its own for each case, so that every window starts from zero time and zero
        // frames.
        eng::Scene s;
        s.make_current();
        std::string error;
        ASSERT_TRUE(s.load_json({{"objects",
                                  {{{"name", "Fps"},
                                    {"components", {{{"type", "UIText"}}, {{"type", "Util_FPS"}, {"fields", {{"targetFPS", 30}}}}}}}}}},
                                "fps.json", &error))
            << error;
        // Applied during the load, before any frame has run.
        EXPECT_EQ(s.time().target_frame_rate, 30);
        s.time().time_scale = c.scale;
        // A static field, so without this reset a case would see the count of the one before.
        Util_FPS::curFPS = -7;
        for (int i = 0; i < c.frames; ++i) s.frame(c.dt);
        auto* fps = s.find("Fps")->get_component<Util_FPS>();
        EXPECT_EQ(Util_FPS::curFPS, c.curFPS);
        EXPECT_EQ(fps->frameCount, c.frameCount);
        // No fpsDisplay is given in this scene, so the counter writes to the text on its own
        // object.
        EXPECT_EQ(s.find("Fps")->get_component<eng::UIText>()->text, c.text);
    }
    scene.make_current();
}

TEST_F(RelayTest, FrameCounterShowsTheCountInTheTextItIsGiven) {
    load({{{"name", "Label"}, {"components", {{{"type", "UIText"}}}}},
          {{"name", "Fps"}, {"components", {{{"type", "Util_FPS"}, {"fields", {{"fpsDisplay", "Label:UIText"}}}}}}}});
    // Without a targetFPS in the data the frame rate target stays at -1.
    EXPECT_EQ(scene.time().target_frame_rate, -1);
    for (int i = 0; i < 30; ++i) scene.frame(1.0f / 30);
    // The counter's object has no text of its own here, so the count can only have arrived through
    // the fpsDisplay reference.
    EXPECT_EQ(scene.find("Label")->get_component<eng::UIText>()->text, "30");
}

} // namespace
