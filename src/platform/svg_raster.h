// Turns our SVG art into pixels (librsvg + cairo), and swaps the paint placeholders of vehicle art for a
// paint material's colour. No SDL here: the output is plain RGBA8 that an SDL texture of
// SDL_PIXELFORMAT_ABGR8888 takes as it is.
#pragma once

#include "engine/math.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace plat {

// The placeholder fills of paintable art: the paint itself, a darker shade of it (sides, shadows of the
// bodywork) and a lighter one (highlights). Art uses exactly these six-digit forms.
inline constexpr std::string_view kPaintBase = "#ff00ff";
inline constexpr std::string_view kPaintDark = "#cc00cc";
inline constexpr std::string_view kPaintLight = "#ff66ff";

// Largest side we rasterise: a sprite bigger than this is a caller's mistake, not art.
inline constexpr int kMaxRasterSide = 8192;

// Renders `svg_text` stretched to exactly width_px x height_px (draw at the file's own aspect to avoid
// distortion). `rgba_out` receives width*height pixels, top row first, straight (not premultiplied) alpha,
// bytes R,G,B,A in memory order. On failure: one log line naming `name`, `rgba_out` empty, `*error` (when
// given) set to the same text, and false.
bool rasterize_svg(std::string_view svg_text, int width_px, int height_px, std::vector<uint32_t>& rgba_out,
                   std::string* error, std::string_view name = "svg");

// The size the file asks for (its width and height, in px at 80 px per world unit), rounded to whole
// pixels; false with a logged error when it states none (neither width/height nor a viewBox).
bool svg_intrinsic_size(std::string_view svg_text, int& width_px, int& height_px, std::string* error,
                        std::string_view name = "svg");

// Reads a whole SVG file; false with a logged error naming the path when it cannot be read.
bool read_svg_file(const std::string& path, std::string& text_out, std::string* error);

// Reads `path` and rasterises it; errors name the path. width_px/height_px of 0 mean the file's own size.
bool rasterize_svg_file(const std::string& path, int width_px, int height_px, std::vector<uint32_t>& rgba_out,
                        std::string* error);

// The paint's three shades as "#rrggbb": base, darker (x0.8, as #cc is to #ff) and lighter (40 % of the way
// to white, as #66 is to #00). Alpha is ignored: paint is opaque.
struct PaintShades {
    std::string base, dark, light;
};
PaintShades paint_shades(eng::Color paint);

// A copy of `svg_text` with the three placeholders (in any letter case) replaced by the paint's shades.
std::string apply_paint(std::string_view svg_text, eng::Color paint);

} // namespace plat
