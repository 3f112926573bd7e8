#include "engine/ui_text.h"

namespace eng {

void UIText::set_text(const std::string& t) { text = t; }

ENG_REGISTER_COMPONENT(UIText,
    t.field("text", &UIText::text);
    t.op("SetText", &UIText::set_text);
);

} // namespace eng
