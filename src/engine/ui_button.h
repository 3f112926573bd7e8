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

    void on_pointer_click() override;
    void set_interactable(bool b) { interactable = b; }
    // Whether a press can reach the button now: its object active, the button enabled and interactable.
    bool accepts_press() const { return interactable && is_active_and_enabled(); }
};

} // namespace eng
