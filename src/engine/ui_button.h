// A UI control that can be pressed. The UI system delivers pointer down, up and click to every
// component of the button's object, so other components there hear them too; the button itself
// answers a click with `onClick`.
#pragma once

#include "engine/object.h"
#include "engine/scene_event.h"

namespace eng {

class UIButton : public Component {
public:
    bool interactable = true;
    SceneEvent<> onClick;
    // Looks: the image's colour is multiplied by these while held down, or while not interactable.
    Color pressed_tint{0.78f, 0.78f, 0.78f, 1};
    Color disabled_tint{0.55f, 0.55f, 0.55f, 0.6f};
    // Keyboard and gamepad: the control that takes the focus when its screen comes up, and the one
    // that Escape (or B) presses to go back from its screen.
    bool focus_first = false;
    bool cancel = false;

    void on_pointer_down() override { held_ = true; }
    void on_pointer_up() override { held_ = false; }
    void on_pointer_click() override;
    void on_disable() override { held_ = false; }
    bool held() const { return held_; }
    void set_interactable(bool b) { interactable = b; }
    // Whether a press can reach the button now: its object active, the button enabled and interactable.
    bool accepts_press() const { return interactable && is_active_and_enabled(); }

private:
    bool held_ = false;
};

} // namespace eng
