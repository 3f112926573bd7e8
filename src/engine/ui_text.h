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

// Typefaces the front-end has: a plain sans, a display face for titles and big numbers, and an icon
// font whose glyphs are named by their code points.
enum class FontFace { Sans, Display, Icons };
template <>
struct EnumNames<FontFace> {
    static constexpr std::array<const char*, 3> names{"Sans", "Display", "Icons"};
};

class UIText : public Component {
public:
    std::string text;
    // Glyph height in the canvas's reference pixels. Default 48; readable on a phone from 28 up.
    int font_size = 48;
    Color color{1, 1, 1, 1};
    TextAlignment alignment = TextAlignment::Center;
    FontFace font = FontFace::Sans;
    bool bold = false;
    // Outline width in reference pixels around every glyph (0: none). Default 0; 0 to 8.
    float outline = 0;
    Color outline_color{0, 0, 0, 0.85f};
    // Longer lines wrap at the rect's width; '\n' breaks a line.
    bool wrap = true;
    std::string format; // for SetInt and SetFloat
    bool raycast_target = false; // labels let presses through to what lies under them

    // Out of line on purpose: users of the label pull this file, and with it the registration, into the link.
    void set_text(const std::string& t);
    void set_int(int v);
    void set_float(float v);
    void set_color(Color c) { color = c; }
};

} // namespace eng
