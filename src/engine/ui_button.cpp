#include "engine/ui_button.h"

namespace eng {

void UIButton::on_pointer_click() {
    if (interactable) onClick.invoke();
}

ENG_REGISTER_COMPONENT(UIButton,
    t.field("interactable", &UIButton::interactable);
    t.field("onClick", &UIButton::onClick);
    t.op("SetInteractable", &UIButton::set_interactable);
);

} // namespace eng
