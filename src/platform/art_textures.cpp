#include "platform/art_textures.h"

#include "engine/log.h"
#include "platform/svg_raster.h"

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
    const std::string* t = text(sprite.file);
    std::string err;
    return t && svg_intrinsic_size(*t, w, h, &err, sprite.file);
}

SDL_Texture* ArtTextures::make(SDL_Renderer* renderer, const eng::SpriteAsset& sprite, const eng::Color* paint, int w, int h) {
    if (sprite.file.empty() || w <= 0 || h <= 0) return nullptr;
    const std::string* t = text(sprite.file);
    if (!t) return nullptr;
    std::vector<uint32_t> px;
    std::string err;
    bool ok = paint ? rasterize_svg(apply_paint(*t, *paint), w, h, px, &err, sprite.file) : rasterize_svg(*t, w, h, px, &err, sprite.file);
    if (!ok) return nullptr;
    SDL_Texture* tex = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_STATIC, w, h);
    if (!tex) {
        eng::Log::error(sprite.file + ": cannot make a texture (" + SDL_GetError() + ")");
        return nullptr;
    }
    SDL_UpdateTexture(tex, nullptr, px.data(), w * 4);
    SDL_SetTextureBlendMode(tex, SDL_BLENDMODE_BLEND);
    return tex;
}

} // namespace plat
