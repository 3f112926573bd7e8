#include "platform/art_textures.h"

#include "engine/log.h"
#include "platform/svg_raster.h"

#include <algorithm>
#include <vector>

namespace plat {

const std::string* ArtTextures::text(const std::string& file) {
    auto it = files_.find(file);
    if (it == files_.end()) {
        std::string t, err;
        if (!read_svg_file(file, t, &err)) t.clear(); // the reader logged it; later asks stay quiet
        it = files_.emplace(file, std::move(t)).first;
    }
    return it->second.empty() ? nullptr : &it->second;
}

bool ArtTextures::natural_size(const eng::SpriteAsset& sprite, int& w, int& h) {
    if (sprite.file.empty()) return false;
    auto it = sizes_.find(sprite.file);
    if (it == sizes_.end()) {
        const std::string* t = text(sprite.file);
        std::string err;
        int sw = 0, sh = 0;
        if (!t || !svg_intrinsic_size(*t, sw, sh, &err, sprite.file)) sw = sh = 0;
        it = sizes_.emplace(sprite.file, std::make_pair(sw, sh)).first;
    }
    if (it->second.first <= 0) return false;
    w = it->second.first;
    h = it->second.second;
    return true;
}

SDL_Texture* ArtTextures::make(SDL_Renderer* renderer, const eng::SpriteAsset& sprite, const eng::Color* paint, int w, int h) {
    if (sprite.file.empty() || w <= 0 || h <= 0) return nullptr;
    const std::string* t = text(sprite.file);
    if (!t) return nullptr;
    std::vector<uint32_t> px;
    std::string err;
    bool ok = paint ? rasterize_svg(apply_paint(*t, *paint), w, h, px, &err, sprite.file) : rasterize_svg(*t, w, h, px, &err, sprite.file);
    if (!ok) return nullptr;
    // ARGB8888, the format of the screenshot canvas and what SDL's renderers prefer: a copy then needs no
    // per-pixel conversion (the rasteriser gives R, G, B, A bytes: swap R and B).
    for (auto& p : px) p = (p & 0xFF00FF00u) | ((p & 0xFFu) << 16) | ((p >> 16) & 0xFFu);
    SDL_Texture* tex = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, w, h);
    if (!tex) {
        eng::Log::error(sprite.file + ": cannot make a texture (" + SDL_GetError() + ")");
        return nullptr;
    }
    SDL_UpdateTexture(tex, nullptr, px.data(), w * 4);
    // A picture with no see-through pixel (the verges, the asphalt) is copied without blending: on the
    // software renderer that is most of a frame's time saved.
    bool opaque = std::all_of(px.begin(), px.end(), [](uint32_t p) { return (p >> 24) == 0xFF; });
    SDL_SetTextureBlendMode(tex, opaque ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND);
    return tex;
}

} // namespace plat
