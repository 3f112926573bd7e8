// UI text labels: the text a control shows, with font size, colour and alignment for the front-end,
// and operations that show a number through a standard number format (`format`).
#pragma once

#include "engine/object.h"

#include <array>
#include <string>

namespace eng {

enum class TextAlignment { TopLeft, Top, TopRight, Left, Center, Right, BottomLeft, Bottom, BottomRight };
template <>
struct EnumNames<TextAlignment> {
    static constexpr std::array<const char*, 9> names{"TopLeft", "Top",        "TopRight", "Left",       "Center",
                                                      "Right",   "BottomLeft", "Bottom",   "BottomRight"};
};

// Numbers shown through SetInt and SetFloat follow `format` (see engine/number_format.h).

class UIText : public Component {
public:
    std::string text;
    int font_size = 48;
    Color color{1, 1, 1, 1};
    TextAlignment alignment = TextAlignment::Center;
    std::string format; // for SetInt and SetFloat
    bool raycast_target = false; // labels let presses through to what lies under them

    // Out of line on purpose: users of the label pull this file, and with it the registration, into the link.
    void set_text(const std::string& t);
    void set_int(int v);
    void set_float(float v);
    void set_color(Color c) { color = c; }
};

} // namespace eng
