// Copies a frame's draw list to an SDL renderer (a window's, or a software renderer on an image for
// screenshots). The shapes are textures made once when the drawer is made; sprites are pictures a
// sprite source provides, drawn into textures once and kept; nothing is built shape by shape per frame.
#pragma once

#include "engine/draw_list.h"
#include "platform/sdl_text.h"

#include <SDL.h>

#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

namespace plat {

// Overlays that do not come from the scene (ads, service screens, the debug read-out) draw here.
struct OverlayPainter {
    virtual ~OverlayPainter() = default;
    virtual void paint(class SdlDraw& draw) = 0;
};

class SdlDraw {
public:
    // `width` x `height`: the canvas in pixels that the draw list was built for.
    SdlDraw(SDL_Renderer* renderer, int width, int height);
    ~SdlDraw();
    SdlDraw(const SdlDraw&) = delete;
    SdlDraw& operator=(const SdlDraw&) = delete;

    void draw(const eng::DrawList& list);

    // Primitives for overlays, in SDL pixels (origin top left).
    void fill_rect(SDL_FRect r, eng::Color c);
    void round_rect(SDL_FRect r, float radius, eng::Color c);
    void frame_rect(SDL_FRect r, float thickness, eng::Color c);
    void text(const std::string& s, SDL_FRect r, int px, eng::Color c, eng::TextAlignment align = eng::TextAlignment::Center,
              bool bold = true, eng::FontFace face = eng::FontFace::Sans);
    TextDrawer& texts() { return text_; }
    SDL_Renderer* renderer() const { return renderer_; }
    int width() const { return width_; }
    int height() const { return height_; }

    // Pictures for sprites: asked once per sprite and paint, then kept. The source returns null when
    // it has no picture; the shape then draws its fill colour.
    using SpriteSource = std::function<SDL_Texture*(SDL_Renderer*, const eng::SpriteAsset*, const eng::MaterialAsset*, int w, int h)>;
    void set_sprite_source(SpriteSource s) { sprite_source_ = std::move(s); }
    void forget_sprites();

private:
    SDL_Texture* sprite_texture(const eng::WorldDraw& d);
    SDL_FRect to_sdl(const eng::Rect& r) const;
    void set_color(SDL_Texture* t, eng::Color c);

    SDL_Renderer* renderer_;
    int width_, height_;
    SDL_Texture* white_ = nullptr;
    SDL_Texture* disc_ = nullptr;     // an antialiased white circle
    SDL_Texture* capsule_ = nullptr;  // a white rect with rounded corners, for world shapes
    TextDrawer text_;
    SpriteSource sprite_source_;
    std::unordered_map<uint64_t, SDL_Texture*> sprites_;
};

} // namespace plat
