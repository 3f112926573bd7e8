// The UI service of a scene: the screen size the canvases scale to, pointer routing to controls,
// presses and key input for scripts, and a read-out of the UI tree for state dumps.
//
// Draw order: root canvases by sort order (scene order among equals), each tree parent before
// children, children in order; what comes later lies on top. A press goes to the topmost element
// under the pointer that catches presses (an interactable button, or a panel, image or text that is a
// raycast target), and from there to the nearest button at or above it; if that button does not
// accept presses, or there is none, the press reaches nothing.
#pragma once

#include "engine/math.h"
#include "engine/scene.h"

#include <string>
#include <string_view>
#include <vector>

namespace eng {

class UIButton;

class UISystem final : public SceneSystem {
public:
    explicit UISystem(Scene& scene);

    static constexpr Vec2 kDefaultScreen{1080, 1920};
    Vec2 screen_size() const { return screen_; }
    void set_screen_size(Vec2 size);
    // The screen size of a scene's UI (the default when it has no UI system yet).
    static Vec2 screen_size_of(const Scene* scene);
    // A strip along the top of the screen that something outside the scene covers (a banner ad): the
    // root canvases end below it, so that what is anchored to the top (the score, the pause button)
    // stays in sight and within reach. Screen pixels, 0 to half the screen's height.
    float top_inset() const { return top_inset_; }
    void set_top_inset(float screen_pixels);
    static float top_inset_of(const Scene* scene);

    // Pointer routing; positions in screen pixels, origin bottom left. Down goes to the control
    // under the pointer (returned, or null); up goes to the control the same pointer pressed, and a
    // click follows when the pointer comes up over that same control.
    Object* hit_test(Vec2 screen_point) const;
    Object* pointer_down(Vec2 screen_point, int pointer = 0);
    void pointer_up(Vec2 screen_point, int pointer = 0);
    Object* pressed(int pointer = 0) const;

    // Down, up and click on a control at once, wherever it lies. False (and nothing delivered) when
    // the object has no button or the button does not accept presses now; `why` then says which.
    bool press(Object* control, std::string* why = nullptr);
    // The same press held: down now (with what down sets off, such as a hold notification), and up
    // later, with a click when the control still accepts presses. Up is refused for a control that
    // is not held down.
    bool press_down(Object* control, std::string* why = nullptr);
    bool press_up(Object* control, std::string* why = nullptr);

    // A key went down or came up: every active KeyBindings in scene order fires its matching
    // entries. A key that no binding takes drives the focus: arrows move it between the controls
    // that can be pressed now, Enter and Space press the focused one, Escape presses the screen's
    // cancel control. False for a key name the engine does not know (nothing fires).
    bool key(std::string_view name, bool down);

    // Platform side: pointer and key events wait here until the frame's input phase routes them,
    // the point of the frame where a device's event system does it, so a press never lands between
    // frames.
    void queue_pointer_down(Vec2 screen_point, int pointer);
    void queue_pointer_up(Vec2 screen_point, int pointer);
    void queue_key(std::string_view name, bool down);
    void input() override;

    // Keyboard and gamepad focus. The focused control is shown once a key has moved or used it,
    // and hidden again by a pointer press.
    Object* focused() const { return focus_.get(); }
    bool focus_visible() const { return focus_visible_ && focus_; }
    // Controls that a press can reach now: active, interactable and not covered where they lie.
    std::vector<Object*> focus_candidates() const;

    // Clicks delivered so far (pointer and scripted presses alike): what a click sound listens for.
    long click_count() const { return clicks_; }

    // Every UI element in draw order: {path, kind, active, rect [x, y, w, h] in screen pixels}, with
    // "text" for labels and "interactable" for buttons.
    json read_out() const;
    json dump() const override; // read_out()
    const char* dump_key() const override { return "ui"; }

    std::vector<Object*> draw_order() const;

private:
    // Held presses from scripts have a pointer of their own, apart from every finger's.
    static constexpr int kScriptPointer = -1;
    bool can_press(Object* control, std::string* why) const;
    struct Press {
        int pointer = 0;
        Ref<Object> control;
    };
    enum class Queued { Down, Up, KeyDown, KeyUp };
    struct Event {
        Queued kind;
        Vec2 point;
        int pointer = 0;
        std::string key;
    };
    bool focus_valid() const;
    void ensure_focus();
    void move_focus(Vec2 dir);
    void navigate(std::string_view name);

    Scene& scene_;
    Vec2 screen_ = kDefaultScreen;
    float top_inset_ = 0;
    std::vector<Press> presses_;
    std::vector<Event> queue_;
    std::vector<Event> routing_; // the queue being routed, swapped so routing may queue more
    Ref<Object> focus_;
    bool focus_visible_ = false;
    long clicks_ = 0;
};

} // namespace eng
