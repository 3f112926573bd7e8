// Copies a frame's draw list to an SDL renderer (a window's, or a software renderer on an image for
// screenshots). The shapes are textures made once when the drawer is made; sprites are pictures a
// sprite source provides, drawn into textures once and kept; nothing is built shape by shape per frame.
#pragma once

#include "engine/draw_list.h"
#include "platform/art_textures.h"
#include "platform/sdl_text.h"
#include "platform/ui_layer_cache.h"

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

    // Textures of the sprites' pictures are kept by sprite, paint and size; a picture that cannot be
    // made draws the shape's fill colour instead.
    void forget_sprites();
    size_t sprite_textures() const { return sprites_.size(); }

private:
    SDL_Texture* sprite_texture(const eng::SpriteAsset* sprite, const eng::Color* paint, int w, int h);
    void draw_picture(const eng::WorldDraw& d, SDL_Texture* t, SDL_FRect dst);
    void draw_tiled(const eng::WorldDraw& d, SDL_FRect dst);
    SDL_Texture* strip_texture(SDL_Texture* tile, int tw, int th, int cols, int rows);
    bool draw_ui_picture(const eng::UIDraw& u, SDL_FRect r);
    SDL_FRect to_sdl(const eng::Rect& r) const;
    void set_color(SDL_Texture* t, eng::Color c);

    SDL_Renderer* renderer_;
    int width_, height_;
    SDL_Texture* white_ = nullptr;
    SDL_Texture* disc_ = nullptr;     // an antialiased white circle
    SDL_Texture* capsule_ = nullptr;  // a white rect with rounded corners, for world shapes
    TextDrawer text_;
    ArtTextures art_;
    UiLayerCache ui_cache_; // in the browser: the menu's layer in one copy a frame
    struct SpriteKey {
        const eng::SpriteAsset* sprite;
        uint32_t paint; // RGB bytes, or 0xFF000000 for none
        int w, h;
        bool operator==(const SpriteKey&) const = default;
    };
    struct SpriteKeyHash {
        size_t operator()(const SpriteKey& k) const {
            return std::hash<const void*>()(k.sprite) ^ (static_cast<size_t>(k.paint) * 0x9E3779B97F4A7C15ull) ^
                   (static_cast<size_t>(k.w) << 20) ^ static_cast<size_t>(k.h);
        }
    };
    std::unordered_map<SpriteKey, SDL_Texture*, SpriteKeyHash> sprites_;
    // A tiled strip's picture laid out once: `cols` x `rows` copies of one tile texture, so a frame
    // draws the strip with one copy of it instead of one per tile.
    struct StripKey {
        SDL_Texture* tile;
        int cols, rows;
        bool operator==(const StripKey&) const = default;
    };
    struct StripKeyHash {
        size_t operator()(const StripKey& k) const {
            return std::hash<const void*>()(k.tile) ^ (static_cast<size_t>(k.cols) << 16) ^ static_cast<size_t>(k.rows);
        }
    };
    std::unordered_map<StripKey, SDL_Texture*, StripKeyHash> strips_;
};

} // namespace plat
