// UI text labels: the text a control shows, with font size, colour and alignment for the front-end,
// and operations that show a number through a standard number format (`format`).
#pragma once

#include "engine/object.h"

#include <array>
#include <string>
#include <string_view>

namespace eng {

enum class TextAlignment { TopLeft, Top, TopRight, Left, Center, Right, BottomLeft, Bottom, BottomRight };
template <>
struct EnumNames<TextAlignment> {
    static constexpr std::array<const char*, 9> names{"TopLeft", "Top",        "TopRight", "Left",       "Center",
                                                      "Right",   "BottomLeft", "Bottom",   "BottomRight"};
};

// Number formats, a letter with an optional precision (0-99), case-insensitive:
//   N[p] grouped digits, p decimals (default 2)   1500 "N0" -> 1,500     1234.5 "N1" -> 1,234.5
//   F[p] fixed, p decimals (default 2)            3.14159 "F1" -> 3.1
//   D[p] whole number, at least p digits          42 "D4" -> 0042 (floats are rounded first)
//   G[p] p significant digits; plain G or an empty format gives the default text
// The default text: whole numbers in plain digits, floats with up to seven significant digits.
// Rounding is half away from zero on the shortest decimal form; "-0" never shows. Separators are
// '.' and ','. Unknown formats give false and the default text.
bool format_int(int value, std::string_view format, std::string& out);
bool format_float(float value, std::string_view format, std::string& out);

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
