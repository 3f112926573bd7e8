// ArtTextures for the browser build: the pictures come as PNGs drawn on the host at 1x, 2x and 3x their
// own size (web_art_bake.cpp); the page loads one scale's package, so only the scales whose PNG is there
// count. The nearest scale at or above the size asked for is loaded and brought to that size; paintable art comes as two PNGs, drawn with black and with white paint, and a paint is
// the mix of the two that the paint's channel says (each shade is linear in the paint).
#include "platform/art_textures.h"

#include "engine/log.h"

#include <SDL_image.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sys/stat.h>

namespace plat {
namespace {

// A copy in straight RGBA bytes (ABGR8888), or null after one log line.
SDL_Surface* load_rgba(const std::string& path) {
    SDL_Surface* raw = IMG_Load(path.c_str());
    if (!raw) {
        eng::Log::error(path + ": cannot read (" + IMG_GetError() + ")");
        return nullptr;
    }
    SDL_Surface* s = SDL_ConvertSurfaceFormat(raw, SDL_PIXELFORMAT_ABGR8888, 0);
    SDL_FreeSurface(raw);
    return s;
}

// Straight alpha through a linear stretch would bleed the colour of see-through pixels into edges:
// premultiplied on the way in, back to straight on the way out.
void premultiply(SDL_Surface* s, bool back) {
    auto* px = static_cast<uint8_t*>(s->pixels);
    for (int y = 0; y < s->h; ++y) {
        uint8_t* row = px + static_cast<ptrdiff_t>(y) * s->pitch;
        for (int x = 0; x < s->w; ++x) {
            uint8_t* p = row + x * 4;
            unsigned a = p[3];
            for (int c = 0; c < 3; ++c) {
                if (!back) p[c] = static_cast<uint8_t>((p[c] * a + 127) / 255);
                else p[c] = a ? static_cast<uint8_t>(std::min(255u, (p[c] * 255u + a / 2) / a)) : 0;
            }
        }
    }
}

SDL_Surface* at_size(SDL_Surface* s, int w, int h) {
    if (s->w == w && s->h == h) return s;
    SDL_Surface* out = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ABGR8888);
    if (out) {
        premultiply(s, false);
        if (SDL_SoftStretchLinear(s, nullptr, out, nullptr) != 0) {
            SDL_FreeSurface(out);
            out = nullptr;
        } else {
            premultiply(out, true);
        }
    }
    SDL_FreeSurface(s);
    return out;
}

} // namespace

const ArtTextures::Baked* ArtTextures::baked(const std::string& file) {
    auto it = baked_.find(file);
    if (it == baked_.end()) {
        Baked b;
        std::ifstream in(file + ".json");
        nlohmann::json j = nlohmann::json::parse(in, nullptr, false);
        if (j.is_object() && j.value("w", 0) > 0 && j.value("h", 0) > 0 && j.contains("scales") && j["scales"].is_array()) {
            b.w = j["w"];
            b.h = j["h"];
            b.paint = j.value("paint", false);
            struct stat st {};
            for (auto& s : j["scales"]) {
                if (!s.is_number_integer()) continue;
                std::string png = file + "@" + std::to_string(s.get<int>()) + (b.paint ? ".black.png" : ".png");
                if (::stat(png.c_str(), &st) == 0) b.scales.push_back(s);
            }
            b.ok = true; // its size is known; a texture needs a scale too
        }
        if (!b.ok) eng::Log::error(file + ": no picture drawn for it at build time");
        it = baked_.emplace(file, std::move(b)).first;
    }
    return it->second.ok ? &it->second : nullptr;
}

bool ArtTextures::natural_size(const eng::SpriteAsset& sprite, int& w, int& h) {
    if (sprite.file.empty()) return false;
    const Baked* b = baked(sprite.file);
    if (!b) return false;
    w = b->w;
    h = b->h;
    return true;
}

SDL_Texture* ArtTextures::make(SDL_Renderer* renderer, const eng::SpriteAsset& sprite, const eng::Color* paint, int w, int h) {
    if (sprite.file.empty() || w <= 0 || h <= 0) return nullptr;
    const Baked* b = baked(sprite.file);
    if (!b || b->scales.empty()) return nullptr;
    int scale = b->scales.back();
    for (int s : b->scales)
        if (b->w * s >= w && b->h * s >= h) {
            scale = s;
            break;
        }
    std::string base = sprite.file + "@" + std::to_string(scale);
    SDL_Surface* px = nullptr;
    if (b->paint) {
        SDL_Surface* dark = load_rgba(base + ".black.png");
        SDL_Surface* light = load_rgba(base + ".white.png");
        if (dark && light && dark->w == light->w && dark->h == light->h) {
            // Unpainted art keeps its placeholders, which are the mix for magenta.
            eng::Color p = paint ? *paint : eng::Color{1, 0, 1, 1};
            const float k[3] = {eng::clamp01(p.r), eng::clamp01(p.g), eng::clamp01(p.b)};
            for (int y = 0; y < dark->h; ++y) {
                auto* d = static_cast<uint8_t*>(dark->pixels) + static_cast<ptrdiff_t>(y) * dark->pitch;
                auto* l = static_cast<uint8_t*>(light->pixels) + static_cast<ptrdiff_t>(y) * light->pitch;
                for (int x = 0; x < dark->w * 4; x += 4)
                    for (int c = 0; c < 3; ++c)
                        d[x + c] = static_cast<uint8_t>(std::lround(d[x + c] + (l[x + c] - d[x + c]) * k[c]));
            }
            std::swap(px, dark);
        }
        if (dark) SDL_FreeSurface(dark);
        if (light) SDL_FreeSurface(light);
    } else {
        px = load_rgba(base + ".png");
    }
    if (px) px = at_size(px, w, h);
    if (!px) return nullptr;
    SDL_Texture* tex = SDL_CreateTextureFromSurface(renderer, px);
    bool opaque = true;
    for (int y = 0; y < px->h && opaque; ++y) {
        auto* row = static_cast<uint8_t*>(px->pixels) + static_cast<ptrdiff_t>(y) * px->pitch;
        for (int x = 0; x < px->w; ++x)
            if (row[x * 4 + 3] != 0xFF) {
                opaque = false;
                break;
            }
    }
    SDL_FreeSurface(px);
    if (!tex) {
        eng::Log::error(sprite.file + ": cannot make a texture (" + SDL_GetError() + ")");
        return nullptr;
    }
    // As on the desktop: a picture with no see-through pixel is copied without blending.
    SDL_SetTextureBlendMode(tex, opaque ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND);
    return tex;
}

} // namespace plat
