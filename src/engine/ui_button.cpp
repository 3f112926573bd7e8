/*
 * Passes a click on to onClick only while the button is interactable, and registers its fields and
 * its SetInteractable operation under fixed names.
 */
#include "engine/ui_button.h"

namespace eng {

void UIButton::on_pointer_click() {
    if (interactable) onClick.invoke();
}

ENG_REGISTER_COMPONENT(UIButton,
    t.field("interactable", &UIButton::interactable);
    t.field("onClick", &UIButton::onClick);
    t.field("pressed_tint", &UIButton::pressed_tint);
    t.field("disabled_tint", &UIButton::disabled_tint);
    t.field("focus_first", &UIButton::focus_first);
    t.field("cancel", &UIButton::cancel);
    t.op("SetInteractable", &UIButton::set_interactable);
);

} // namespace eng
