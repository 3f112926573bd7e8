// Pointer button: relays pointer down, one hold notification, pointer up and click to scene-data
// listeners, and clicks other buttons along with its own click.
#pragma once

#include "engine/ui_button.h"

#include "engine/object.h"
#include "engine/scene_event.h"

#include <vector>

class Util_UIButton : public eng::Component {
public:
    eng::SceneEvent<> OnDown;
    eng::SceneEvent<> onHold;
    eng::SceneEvent<> OnUp;
    eng::SceneEvent<> OnClick;

    void on_pointer_down() override;
    void on_pointer_up() override;
    void on_pointer_click() override;
    void OnPointerHold();

    static void describe(eng::TypeBuilder<Util_UIButton>& t);

private:
    // UI buttons whose click listeners run after our own click, as if they had been clicked.
    std::vector<eng::Ref<eng::UIButton>> forceClickUIButtons; // set in scene data
};
