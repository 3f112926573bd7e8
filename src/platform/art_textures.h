// The game's SVG art as SDL textures: each sprite's file read once, its paint placeholders swapped for
// the paint asked for, and rasterised at the size it is shown, so the picture is sharp at the window's
// scale. The drawer keeps what this makes and asks again only for a new sprite, paint or size.
#pragma once

#include "engine/assets.h"

#include <SDL.h>

#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace plat {

class ArtTextures {
public:
    // A new texture of the sprite's picture at w x h pixels, painted with `paint` (alpha ignored) when
    // given; null (after one log line for the file) when the sprite has no picture or it cannot be read.
    SDL_Texture* make(SDL_Renderer* renderer, const eng::SpriteAsset& sprite, const eng::Color* paint, int w, int h);
    // The picture's own size in pixels (its reference size); false when it has none.
    bool natural_size(const eng::SpriteAsset& sprite, int& w, int& h);

private:
#ifdef SWERVE_BAKED_ART
    // The browser build draws from PNGs made on the host (web_art_bake.cpp), not from the SVG.
    struct Baked {
        bool ok = false;
        int w = 0, h = 0; // the picture's own size
        bool paint = false;
        std::vector<int> scales;
    };
    const Baked* baked(const std::string& file);
    std::unordered_map<std::string, Baked> baked_; // by SVG path; !ok: not drawn on the host
#else
    const std::string* text(const std::string& file);
    std::unordered_map<std::string, std::string> files_; // SVG text by path; empty text: unreadable
    // The picture's own size by path, read once (a UI picture asks every frame); 0 x 0: it has none.
    std::unordered_map<std::string, std::pair<int, int>> sizes_;
#endif
};

} // namespace plat
