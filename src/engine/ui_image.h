// UI panels (a coloured background; shown while their object is active) and images (a sprite
// tinted by a colour). Both catch presses by default, so a panel laid over controls shields them.
#pragma once

#include "engine/assets.h"
#include "engine/object.h"

namespace eng {

class UIPanel : public Component {
public:
    Color color{1, 1, 1, 1};
    bool raycast_target = true;

    void set_color(Color c) { color = c; }
};

class UIImage : public Component {
public:
    Sprite sprite;
    Color color{1, 1, 1, 1};
    bool raycast_target = true;

    void set_sprite(Sprite s) { sprite = std::move(s); }
    void set_color(Color c) { color = c; }
};

} // namespace eng
