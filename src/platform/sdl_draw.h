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
#include <vector>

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
    SDL_Texture* tile_texture(const eng::WorldDraw& d, SDL_FRect dst, float& tw, float& th, float& aw, float& ah);
    bool hides_columns(const eng::WorldDraw& d, float& x0, float& x1);
    void draw_tiled_around(const eng::WorldDraw& d, SDL_FRect dst, size_t index);
    SDL_Texture* sliced_texture(const eng::UIDraw& u, SDL_Texture* t, int tw, int th, int w, int h);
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
    // Opaque strips that cover the screen from top to bottom, this frame: what was drawn before them in
    // their columns is never seen, so it is not drawn (the verge under the road, the clear under the verge).
    struct Cover {
        size_t index; // in the world list
        float x0, x1; // screen columns, whole pixels
    };
    std::vector<Cover> covers_;
    // A UI picture in nine pieces laid out once at the size it is shown: one copy a frame instead of nine
    // scaled ones. Kept by sprite, paint, canvas scale and size; at most kMaxSliced of them.
    struct SlicedKey {
        const eng::SpriteAsset* sprite;
        uint32_t paint;
        float scale;
        int w, h;
        bool operator==(const SlicedKey&) const = default;
    };
    struct SlicedKeyHash {
        size_t operator()(const SlicedKey& k) const {
            return std::hash<const void*>()(k.sprite) ^ (static_cast<size_t>(k.paint) * 0x9E3779B97F4A7C15ull) ^
                   (static_cast<size_t>(k.w) << 20) ^ static_cast<size_t>(k.h) ^ (static_cast<size_t>(std::hash<float>()(k.scale)) << 7);
        }
    };
    static constexpr size_t kMaxSliced = 96;
    std::unordered_map<SlicedKey, SDL_Texture*, SlicedKeyHash> sliced_;
};

} // namespace plat
