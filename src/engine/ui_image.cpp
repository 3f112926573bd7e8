/*
 * Registers panel and image fields by name, with operations that set the colour of either and the
 * sprite of an image.
 */
#include "engine/ui_image.h"

namespace eng {

ENG_REGISTER_COMPONENT(UIPanel,
    t.field("color", &UIPanel::color);
    t.field("raycast_target", &UIPanel::raycast_target);
    t.op("SetColor", &UIPanel::set_color);
);

ENG_REGISTER_COMPONENT(UIImage,
    t.field("sprite", &UIImage::sprite);
    t.field("color", &UIImage::color);
    t.field("raycast_target", &UIImage::raycast_target);
    t.op("SetSprite", &UIImage::set_sprite);
    t.op("SetColor", &UIImage::set_color);
);

} // namespace eng
