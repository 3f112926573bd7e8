// Text on an SDL renderer: the game's fonts (from Debian's font packages), a glyph cache filled the
// first time a glyph is drawn at a size, and layout inside a UI rect (wrapping, nine alignments,
// outline). Glyphs are drawn white and tinted, so a label that changes every frame (the score)
// costs no new textures once its digits have been seen.
#pragma once

#include "engine/math.h"
#include "engine/ui_rect.h"
#include "engine/ui_text.h"

#include <SDL.h>
#include <SDL_ttf.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

namespace plat {

class TextDrawer {
public:
    explicit TextDrawer(SDL_Renderer* renderer);
    ~TextDrawer();
    TextDrawer(const TextDrawer&) = delete;
    TextDrawer& operator=(const TextDrawer&) = delete;

    // False when no font could be opened (the log says which); text then draws nothing.
    bool ok() const { return ok_; }

    // Draws `label` inside `rect` (SDL pixels, origin top left), glyphs `scale` times the label's
    // reference size. With `fit_scale` (0: none) below `scale`, the glyphs grow past `fit_scale` only as
    // far as the label still fits its rect, when it fits at `fit_scale`: larger text that does not burst
    // a price tag or a card.
    void draw(const eng::UIText& label, SDL_FRect rect, float scale, float fit_scale = 0);
    // Width and height the text would take on one line, in pixels.
    SDL_FPoint measure(std::string_view text, eng::FontFace face, bool bold, int px);

    size_t cached_glyphs() const { return glyphs_.size(); }

private:
    struct Glyph {
        SDL_Texture* texture = nullptr;
        int w = 0, h = 0;
        int advance = 0;
    };
    TTF_Font* font(eng::FontFace face, bool bold, int px, int outline);
    const Glyph& glyph(eng::FontFace face, bool bold, int px, int outline, uint32_t cp);
    int line_width(std::string_view text, size_t begin, size_t end, eng::FontFace face, bool bold, int px);
    static constexpr int kMaxLines = 48;
    using Lines = std::array<std::pair<size_t, size_t>, kMaxLines>; // [begin, end) of each line in the text
    int break_lines(const eng::UIText& label, int px, float max_w, Lines& lines, bool* too_wide);
    bool fits(const eng::UIText& label, SDL_FRect rect, float scale);

    SDL_Renderer* renderer_;
    bool ok_ = false;
    std::string paths_[3][2]; // face, bold
    std::unordered_map<uint64_t, TTF_Font*> fonts_;
    std::unordered_map<uint64_t, Glyph> glyphs_;
};

// Next code point of UTF-8 text from `i` (advanced); U+FFFD for a broken sequence.
uint32_t next_code_point(std::string_view s, size_t& i);

} // namespace plat
