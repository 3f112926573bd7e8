#include "scene_utils/Util_UIButton.h"

void Util_UIButton::on_pointer_down() {
    OnDown.invoke();
    // Interval 0: a single hold notification at the next processing of delayed calls.
    invoke_repeating("OnPointerHold", 0, 0);
}

void Util_UIButton::OnPointerHold() { onHold.invoke(); }

void Util_UIButton::on_pointer_up() {
    cancel_invoke(); // a hold not yet delivered is dropped
    OnUp.invoke();
}

void Util_UIButton::on_pointer_click() {
    OnClick.invoke();
    for (const auto& b : forceClickUIButtons)
        if (b) b->onClick.invoke();
}

void Util_UIButton::describe(eng::TypeBuilder<Util_UIButton>& t) {
    t.field("OnDown", &Util_UIButton::OnDown);
    t.field("onHold", &Util_UIButton::onHold);
    t.field("OnUp", &Util_UIButton::OnUp);
    t.field("OnClick", &Util_UIButton::OnClick);
    t.field("forceClickUIButtons", &Util_UIButton::forceClickUIButtons);
    t.op("OnPointerHold", &Util_UIButton::OnPointerHold);
}

ENG_REGISTER_COMPONENT(Util_UIButton, Util_UIButton::describe(t););
