/*
 * Turns UTF-8 labels into tinted glyph quads on an SDL renderer. Drawing settles a pixel size,
 * breaks the label into byte ranges, places the block by its alignment, then walks each range code
 * point by code point and copies a cached texture for each. Layout and drawing share the same
 * cached advances, so a line measured as fitting is drawn at that width. Fonts are opened on first
 * use and kept beside the glyphs, one per face, weight, size and outline. If the constructor
 * cannot find the base fonts, measuring and drawing return early.
 */
#include "platform/sdl_text.h"

#include "engine/log.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>

namespace plat {
namespace {

// Where Debian puts the fonts we use; the first file found of each list serves.
std::string find_font(std::initializer_list<const char*> candidates) {
    for (const char* c : candidates) {
        std::string p = std::string(SWERVE_FONT_DIR) + "/" + c;
        if (std::filesystem::exists(p)) return p;
    }
    return {};
}

// Packs the four values into separate bit fields: pixels in bits 0 to 23, outline in 24 to 31,
// bold in 39, face from 40 up. glyph() shifts this left by 21 to make room for a code point, so a
// face number has to stay below 8 to survive in 64 bits.
uint64_t font_key(eng::FontFace face, bool bold, int px, int outline) {
    return (static_cast<uint64_t>(face) << 40) | (static_cast<uint64_t>(bold) << 39) |
           (static_cast<uint64_t>(outline & 0xff) << 24) | static_cast<uint64_t>(px & 0xffffff);
}

} // namespace

// Needs i < s.size(), as the lead byte is read unchecked. The two bytes C3 A9 give one
// continuation byte, a lead payload of 3, then (3 << 6) | 0x29 = 0xE9, with i moved on by 2.
uint32_t next_code_point(std::string_view s, size_t& i) {
    auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char c = byte(i);
    int extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
    // A sequence cut off by the end of the text counts as broken; the added 1 keeps a plain ASCII
    // last byte from failing this test.
    if (extra < 0 || i + static_cast<size_t>(extra) >= s.size() + (extra == 0 ? 1 : 0)) {
        ++i;
        return 0xFFFD;
    }
    uint32_t cp = extra == 0 ? c : c & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k) {
        unsigned char n = byte(i + static_cast<size_t>(k));
        if ((n >> 6) != 2) {
            // Skips just the lead byte, so a valid character right after a broken sequence is
            // still decoded.
            ++i;
            return 0xFFFD;
        }
        cp = (cp << 6) | (n & 0x3F);
    }
    i += static_cast<size_t>(extra) + 1;
    return cp;
}

TextDrawer::TextDrawer(SDL_Renderer* renderer) : renderer_(renderer) {
    if (!TTF_WasInit() && TTF_Init() != 0) {
        eng::Log::error(std::string("Text: SDL_ttf could not start: ") + TTF_GetError());
        return;
    }
    std::string sans = find_font({"truetype/dejavu/DejaVuSans.ttf"});
    std::string sans_bold = find_font({"truetype/dejavu/DejaVuSans-Bold.ttf"});
    if (sans.empty() || sans_bold.empty()) {
        eng::Log::error("Text: no DejaVu Sans under " + std::string(SWERVE_FONT_DIR) + " (Debian package fonts-dejavu-core); text is not drawn");
        return;
    }
    std::string display = find_font({"opentype/league-spartan/LeagueSpartan-Bold.otf"});
    std::string display_bold = find_font({"opentype/league-spartan/LeagueSpartan-ExtraBold.otf", "opentype/league-spartan/LeagueSpartan-Bold.otf"});
    std::string icons = find_font({"truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf"});
    paths_[0][0] = sans;
    paths_[0][1] = sans_bold;
    // Display and icon fonts are optional: they fall back to DejaVu, so once ok_ is set no entry
    // of paths_ is empty.
    paths_[1][0] = display.empty() ? sans_bold : display;
    paths_[1][1] = display_bold.empty() ? sans_bold : display_bold;
    paths_[2][0] = paths_[2][1] = icons.empty() ? sans : icons;
    ok_ = true;
}

// The renderer must still exist here, since SDL frees a renderer's textures along with it. Both
// caches can hold nulls from failed loads.
TextDrawer::~TextDrawer() {
    for (auto& [k, g] : glyphs_)
        if (g.texture) SDL_DestroyTexture(g.texture);
    for (auto& [k, f] : fonts_)
        if (f) TTF_CloseFont(f);
}

TTF_Font* TextDrawer::font(eng::FontFace face, bool bold, int px, int outline) {
    uint64_t key = font_key(face, bold, px, outline);
    if (auto it = fonts_.find(key); it != fonts_.end()) return it->second;
    const std::string& path = paths_[static_cast<int>(face)][bold ? 1 : 0];
    TTF_Font* f = TTF_OpenFont(path.c_str(), px);
    if (!f) eng::Log::error("Text: cannot open " + path + ": " + TTF_GetError());
    else {
        TTF_SetFontHinting(f, TTF_HINTING_LIGHT);
        // The outline is a setting of the font object, which is why outlined and plain text use
        // separate TTF_Font entries.
        if (outline > 0) TTF_SetFontOutline(f, outline);
    }
    // A failed open is stored as null too, so the error is logged once per key and not on each
    // frame.
    fonts_[key] = f;
    return f;
}

// The returned reference stays valid while more glyphs are added, because unordered_map does not
// move its elements on a rehash. draw() relies on that when it holds a plain and an outlined glyph
// together.
const TextDrawer::Glyph& TextDrawer::glyph(eng::FontFace face, bool bold, int px, int outline, uint32_t cp) {
    uint64_t key = (font_key(face, bold, px, outline) << 21) ^ cp;
    if (auto it = glyphs_.find(key); it != glyphs_.end()) return it->second;
    Glyph g;
    if (TTF_Font* f = font(face, bold, px, outline)) {
        // The key was made from the requested code point, so a character the font lacks is cached
        // under its own code with the picture of '?'.
        if (!TTF_GlyphIsProvided32(f, cp)) cp = '?';
        int minx, maxx, miny, maxy, adv;
        if (TTF_GlyphMetrics32(f, cp, &minx, &maxx, &miny, &maxy, &adv) == 0) g.advance = adv;
        // A space needs its advance but no texture; drawing skips glyphs whose texture is null.
        if (cp != ' ') {
            if (SDL_Surface* s = TTF_RenderGlyph32_Blended(f, cp, SDL_Color{255, 255, 255, 255})) {
                g.texture = SDL_CreateTextureFromSurface(renderer_, s);
                g.w = s->w;
                g.h = s->h;
                SDL_FreeSurface(s);
                if (g.texture) SDL_SetTextureBlendMode(g.texture, SDL_BLENDMODE_BLEND);
            }
        }
    }
    return glyphs_.emplace(key, g).first->second;
}

int TextDrawer::line_width(std::string_view text, size_t begin, size_t end, eng::FontFace face, bool bold, int px) {
    int w = 0;
    for (size_t i = begin; i < end;) w += glyph(face, bold, px, 0, next_code_point(text, i)).advance;
    return w;
}

SDL_FPoint TextDrawer::measure(std::string_view text, eng::FontFace face, bool bold, int px) {
    if (!ok_) return {0, 0};
    TTF_Font* f = font(face, bold, px, 0);
    return {static_cast<float>(line_width(text, 0, text.size(), face, bold, px)), f ? static_cast<float>(TTF_FontHeight(f)) : 0.0f};
}

// The label's lines at `px`, as drawing breaks them: at '\n', and (when wrapping) at the last space that
// keeps the line inside `max_w`. With `too_wide`, it is set when a line cannot be kept inside (a label
// that does not wrap, or a word wider than the width); without, a label that does not wrap is not measured.
int TextDrawer::break_lines(const eng::UIText& label, int px, float max_w, Lines& lines, bool* too_wide) {
    std::string_view text = label.text;
    int count = 0;
    size_t start = 0;
    // The <= lets a trailing newline produce a final empty line: "a\n" gives [0, 1) and [2, 2). An
    // empty text gives one empty line, so the count is at least 1.
    while (start <= text.size() && count < kMaxLines) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        size_t line_start = start;
        if (label.wrap || too_wide) {
            // One greedy pass: remember the last space that still fits, break there when a glyph spills.
            int w = 0;
            size_t last_space = std::string_view::npos;
            // Stopping one short of kMaxLines keeps a slot for the rest of the paragraph, which is
            // stored after this loop.
            for (size_t i = line_start; i < end && count < kMaxLines - 1;) {
                size_t at = i;
                uint32_t cp = next_code_point(text, i);
                // Recorded before the width test, so a space that itself spills over can serve as
                // the break.
                if (cp == ' ') last_space = at;
                w += glyph(label.font, label.bold, px, 0, cp).advance;
                if (static_cast<float>(w) <= max_w) continue;
                // A space at the very start of a line is no break point, as it would leave an
                // empty line.
                if (label.wrap && last_space != std::string_view::npos && last_space > line_start) {
                    lines[static_cast<size_t>(count++)] = {line_start, last_space};
                    line_start = last_space + 1;
                    i = line_start;
                    w = 0;
                    last_space = std::string_view::npos;
                } else if (too_wide) {
                    *too_wide = true;
                }
            }
        }
        lines[static_cast<size_t>(count++)] = {line_start, end};
        start = end + 1;
    }
    return count;
}

// Whether the label's lines (broken as drawing breaks them) lie inside the rect at this scale.
bool TextDrawer::fits(const eng::UIText& label, SDL_FRect rect, float scale) {
    int px = std::max(1, static_cast<int>(std::lround(static_cast<float>(label.font_size) * scale)));
    TTF_Font* f = font(label.font, label.bold, px, 0);
    if (!f) return true;
    Lines lines;
    bool too_wide = false;
    int count = break_lines(label, px, rect.w, lines, &too_wide);
    if (too_wide) return false;
    // The last line counts its height, not its skip: three lines with skip 20 and height 18 take
    // 58 pixels.
    float block_h = static_cast<float>(TTF_FontLineSkip(f) * (count - 1) + TTF_FontHeight(f));
    return block_h <= rect.h + 0.5f;
}

// When growing, scales are tried downwards: from 1.2 with fit_scale 1 it tests 1.2, 1.15, 1.1 and
// so on, stopping at the first that fits. The clamp to fit_scale, already known to fit, ends the
// search.
void TextDrawer::draw(const eng::UIText& label, SDL_FRect rect, float scale, float fit_scale) {
    if (!ok_ || label.text.empty()) return;
    // Larger text grows as far as its box allows (in steps, so few sizes are made), when the box held it
    // at its plain size; a label that overflows by design is left as it was.
    if (fit_scale > 0 && fit_scale < scale && fits(label, rect, fit_scale))
        while (scale > fit_scale && !fits(label, rect, scale)) scale = std::max(fit_scale, scale - 0.05f * fit_scale);
    // Rounded exactly as in fits(), so the size tested is the size drawn.
    int px = std::max(1, static_cast<int>(std::lround(static_cast<float>(label.font_size) * scale)));
    // A requested outline never rounds away to nothing: 0.3 pixels still becomes 1.
    int outline = label.outline > 0 ? std::max(1, static_cast<int>(std::lround(label.outline * scale))) : 0;
    // A dark outline round dark letters only smudges them: those stand on a light ground anyway.
    auto luma = [](eng::Color c) { return 0.2126f * c.r + 0.7152f * c.g + 0.0722f * c.b; };
    if (luma(label.color) < 0.35f && luma(label.outline_color) < 0.35f) outline = 0;
    TTF_Font* f = font(label.font, label.bold, px, 0);
    if (!f) return;
    std::string_view text = label.text;

    Lines lines;
    int count = break_lines(label, px, rect.w, lines, nullptr);

    int line_h = TTF_FontLineSkip(f);
    float block_h = static_cast<float>(line_h * (count - 1) + TTF_FontHeight(f));
    int a = static_cast<int>(label.alignment);
    // Relies on the enum running row by row from the top left: value 5 gives column 2 and row 1,
    // the right edge at mid height.
    int col = a % 3, row = a / 3; // 0 left/top, 1 centre, 2 right/bottom
    float y = row == 0 ? rect.y : row == 1 ? rect.y + (rect.h - block_h) / 2 : rect.y + rect.h - block_h;
    auto color = [](eng::Color c) {
        auto u = [](float v) { return static_cast<Uint8>(std::lround(eng::clamp01(v) * 255)); };
        return SDL_Color{u(c.r), u(c.g), u(c.b), u(c.a)};
    };
    SDL_Color fill = color(label.color), edge = color(label.outline_color);
    for (int li = 0; li < count; ++li) {
        auto [b, e] = lines[static_cast<size_t>(li)];
        float w = static_cast<float>(line_width(text, b, e, label.font, label.bold, px));
        float x = col == 0 ? rect.x : col == 1 ? rect.x + (rect.w - w) / 2 : rect.x + rect.w - w;
        x = std::round(x);
        // Whole pixels keep glyphs from being blurred by resampling. y itself stays unrounded, so
        // rounding errors do not add up from line to line.
        float yy = std::round(y);
        // The whole line's outline goes down before its fill, otherwise a letter's outline would
        // cover the edge of its neighbour.
        for (int pass = outline > 0 ? 0 : 1; pass < 2; ++pass) {
            int o = pass == 0 ? outline : 0;
            SDL_Color c = pass == 0 ? edge : fill;
            float gx = x;
            for (size_t i = b; i < e;) {
                uint32_t cp = next_code_point(text, i);
                const Glyph& base = glyph(label.font, label.bold, px, 0, cp);
                const Glyph& g = o ? glyph(label.font, label.bold, px, o, cp) : base;
                if (g.texture) {
                    // Tints are set before each copy because the cached texture is shared by
                    // labels of different colours.
                    SDL_SetTextureColorMod(g.texture, c.r, c.g, c.b);
                    SDL_SetTextureAlphaMod(g.texture, c.a);
                    // An outlined glyph's picture is larger by the outline on each side, so
                    // shifting it back by o lines it up with the fill.
                    SDL_FRect dst{gx - static_cast<float>(o), yy - static_cast<float>(o), static_cast<float>(g.w), static_cast<float>(g.h)};
                    SDL_RenderCopyF(renderer_, g.texture, nullptr, &dst);
                }
                // Both passes step by the plain glyph's advance, which keeps them aligned and
                // matches line_width().
                gx += static_cast<float>(base.advance);
            }
        }
        y += static_cast<float>(line_h);
    }
}

} // namespace plat
