/*
 * Turns numbers into a label's text and registers the label's fields and operations by name, so
 * that scene data can set and call them.
 */
#include "engine/ui_text.h"

#include "engine/number_format.h"


namespace eng {


void UIText::set_text(const std::string& t) { text = t; }

// Uses `format` as it stands at the call and keeps just the resulting text; a later change of
// `format` shows at the next SetInt or SetFloat.
void UIText::set_int(int v) { text = format_number(v, format); }

void UIText::set_float(float v) { text = format_number(v, format); }

ENG_REGISTER_COMPONENT(UIText,
    t.field("text", &UIText::text);
    t.field("font_size", &UIText::font_size);
    t.field("color", &UIText::color);
    t.field("alignment", &UIText::alignment);
    t.field("format", &UIText::format);
    t.field("font", &UIText::font);
    t.field("bold", &UIText::bold);
    t.field("outline", &UIText::outline);
    t.field("outline_color", &UIText::outline_color);
    t.field("wrap", &UIText::wrap);
    t.field("raycast_target", &UIText::raycast_target);
    t.op("SetText", &UIText::set_text);
    t.op("SetInt", &UIText::set_int);
    t.op("SetFloat", &UIText::set_float);
    t.op("SetColor", &UIText::set_color);
);

} // namespace eng
