#include "platform/sdl_draw.h"

#include "engine/log.h"
#include "engine/ui_text.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace plat {
namespace {

Uint8 to_byte(float v) { return static_cast<Uint8>(std::lround(eng::clamp01(v) * 255)); }

// A white shape with an antialiased edge: alpha is the covered fraction of each pixel, sampled 4 x 4.
SDL_Texture* make_shape(SDL_Renderer* r, int w, int h, float radius) {
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ABGR8888);
    if (!s) return nullptr;
    auto* px = static_cast<Uint32*>(s->pixels);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            int inside = 0;
            for (int sy = 0; sy < 4; ++sy)
                for (int sx = 0; sx < 4; ++sx) {
                    float fx = static_cast<float>(x) + (static_cast<float>(sx) + 0.5f) / 4;
                    float fy = static_cast<float>(y) + (static_cast<float>(sy) + 0.5f) / 4;
                    float cx = std::clamp(fx, radius, static_cast<float>(w) - radius);
                    float cy = std::clamp(fy, radius, static_cast<float>(h) - radius);
                    float dx = fx - cx, dy = fy - cy;
                    if (dx * dx + dy * dy <= radius * radius) ++inside;
                }
            Uint32 a = static_cast<Uint32>(inside * 255 / 16);
            px[y * (s->pitch / 4) + x] = (a << 24) | 0x00FFFFFFu;
        }
    SDL_Texture* t = SDL_CreateTextureFromSurface(r, s);
    SDL_FreeSurface(s);
    if (t) SDL_SetTextureBlendMode(t, SDL_BLENDMODE_BLEND);
    return t;
}

} // namespace

SdlDraw::SdlDraw(SDL_Renderer* renderer, int width, int height)
    : renderer_(renderer), width_(width), height_(height), text_(renderer) {
    SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_BLEND);
    white_ = make_shape(renderer_, 4, 4, 0);
    disc_ = make_shape(renderer_, 128, 128, 64);
    capsule_ = make_shape(renderer_, 64, 128, 18);
    if (!white_ || !disc_ || !capsule_) eng::Log::error(std::string("Drawing: cannot make the shape textures: ") + SDL_GetError());
}

SdlDraw::~SdlDraw() {
    forget_sprites();
    for (SDL_Texture* t : {white_, disc_, capsule_})
        if (t) SDL_DestroyTexture(t);
}

void SdlDraw::forget_sprites() {
    for (auto& [k, t] : sprites_)
        if (t) SDL_DestroyTexture(t);
    sprites_.clear();
}

SDL_FRect SdlDraw::to_sdl(const eng::Rect& r) const {
    return {r.x, static_cast<float>(height_) - (r.y + r.height), r.width, r.height};
}

void SdlDraw::set_color(SDL_Texture* t, eng::Color c) {
    SDL_SetTextureColorMod(t, to_byte(c.r), to_byte(c.g), to_byte(c.b));
    SDL_SetTextureAlphaMod(t, to_byte(c.a));
}

SDL_Texture* SdlDraw::sprite_texture(const eng::WorldDraw& d) {
    if (!sprite_source_ || !d.sprite) return nullptr;
    // One picture per sprite, paint and (rounded) size: rasterised at the size it is shown.
    int w = std::max(1, static_cast<int>(std::lround(d.size.x))), h = std::max(1, static_cast<int>(std::lround(d.size.y)));
    uint64_t key = reinterpret_cast<uintptr_t>(d.sprite) * 1000003u ^ reinterpret_cast<uintptr_t>(d.paint) * 7919u ^
                   (static_cast<uint64_t>(w) << 48) ^ (static_cast<uint64_t>(h) << 32);
    if (auto it = sprites_.find(key); it != sprites_.end()) return it->second;
    SDL_Texture* t = sprite_source_(renderer_, d.sprite, d.paint, w, h);
    sprites_[key] = t;
    return t;
}

// Opaque fills skip blending: the software renderer then fills rows straight, several times faster.
void SdlDraw::fill_rect(SDL_FRect r, eng::Color c) {
    Uint8 a = to_byte(c.a);
    if (a == 0) return;
    SDL_SetRenderDrawBlendMode(renderer_, a == 255 ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND);
    SDL_SetRenderDrawColor(renderer_, to_byte(c.r), to_byte(c.g), to_byte(c.b), a);
    SDL_RenderFillRectF(renderer_, &r);
}

void SdlDraw::frame_rect(SDL_FRect r, float t, eng::Color c) {
    fill_rect({r.x - t, r.y - t, r.w + 2 * t, t}, c);
    fill_rect({r.x - t, r.y + r.h, r.w + 2 * t, t}, c);
    fill_rect({r.x - t, r.y, t, r.h}, c);
    fill_rect({r.x + r.w, r.y, t, r.h}, c);
}

// Nine pieces that do not overlap, so a see-through colour stays even: four quarter discs and the
// cross between them.
void SdlDraw::round_rect(SDL_FRect r, float radius, eng::Color c) {
    float rad = std::max(0.0f, std::min({radius, r.w / 2, r.h / 2}));
    if (rad < 1) {
        fill_rect(r, c);
        return;
    }
    fill_rect({r.x + rad, r.y, r.w - 2 * rad, r.h}, c);
    fill_rect({r.x, r.y + rad, rad, r.h - 2 * rad}, c);
    fill_rect({r.x + r.w - rad, r.y + rad, rad, r.h - 2 * rad}, c);
    set_color(disc_, c);
    SDL_Rect q[4] = {{0, 0, 64, 64}, {64, 0, 64, 64}, {0, 64, 64, 64}, {64, 64, 64, 64}};
    SDL_FRect d[4] = {{r.x, r.y, rad, rad}, {r.x + r.w - rad, r.y, rad, rad}, {r.x, r.y + r.h - rad, rad, rad},
                      {r.x + r.w - rad, r.y + r.h - rad, rad, rad}};
    for (int i = 0; i < 4; ++i) SDL_RenderCopyF(renderer_, disc_, &q[i], &d[i]);
}

void SdlDraw::text(const std::string& s, SDL_FRect r, int px, eng::Color c, eng::TextAlignment align, bool bold, eng::FontFace face) {
    eng::UIText t;
    t.text = s;
    t.font_size = px;
    t.color = c;
    t.alignment = align;
    t.bold = bold;
    t.font = face;
    text_.draw(t, r, 1);
}

void SdlDraw::draw(const eng::DrawList& list) {
    SDL_SetRenderDrawColor(renderer_, to_byte(list.background.r), to_byte(list.background.g), to_byte(list.background.b), 255);
    SDL_RenderClear(renderer_);
    float H = static_cast<float>(height_);
    for (const eng::WorldDraw& d : list.world) {
        SDL_Texture* t = white_;
        switch (d.shape) {
        case eng::RenderShape::Rect: break;
        case eng::RenderShape::RoundRect: t = capsule_; break;
        case eng::RenderShape::Ellipse: t = disc_; break;
        case eng::RenderShape::Picture:
            if (SDL_Texture* s = sprite_texture(d)) t = s;
            break;
        }
        if (!t) continue;
        eng::Color c = d.color;
        // Art carries its own colours: only the material's alpha and the tint's fade reach it.
        if (d.shape == eng::RenderShape::Picture && t != white_) c = {1, 1, 1, d.color.a};
        set_color(t, c);
        SDL_FRect dst{d.center.x - d.size.x / 2, H - d.center.y - d.size.y / 2, d.size.x, d.size.y};
        if (t == white_ && d.angle == 0) {
            fill_rect(dst, c);
            continue;
        }
        if (d.angle != 0) {
            SDL_RenderCopyExF(renderer_, t, nullptr, &dst, -d.angle, nullptr, SDL_FLIP_NONE);
            continue;
        }
        // Long strips (a verge is hundreds of screens tall) are cut to the screen first: the software
        // renderer cannot scale a blit that large, and the rest is never seen anyway.
        SDL_FRect vis{std::max(dst.x, 0.0f), std::max(dst.y, 0.0f), 0, 0};
        vis.w = std::min(dst.x + dst.w, static_cast<float>(width_)) - vis.x;
        vis.h = std::min(dst.y + dst.h, H) - vis.y;
        if (vis.w <= 0 || vis.h <= 0) continue;
        if (vis.w == dst.w && vis.h == dst.h) {
            SDL_RenderCopyF(renderer_, t, nullptr, &dst);
            continue;
        }
        int tw = 0, th = 0;
        SDL_QueryTexture(t, nullptr, nullptr, &tw, &th);
        float fx = static_cast<float>(tw) / dst.w, fy = static_cast<float>(th) / dst.h;
        SDL_Rect src{static_cast<int>((vis.x - dst.x) * fx), static_cast<int>((vis.y - dst.y) * fy),
                     std::max(1, static_cast<int>(std::ceil(vis.w * fx))), std::max(1, static_cast<int>(std::ceil(vis.h * fy)))};
        src.w = std::min(src.w, tw - src.x);
        src.h = std::min(src.h, th - src.y);
        if (t == white_) src = {1, 1, 2, 2}; // a solid fill: any inner texels
        SDL_RenderCopyF(renderer_, t, &src, &vis);
    }
    for (const eng::UIDraw& u : list.ui) {
        SDL_FRect r = to_sdl(u.rect);
        switch (u.kind) {
        case eng::UIDraw::Kind::Panel: fill_rect(r, u.color); break;
        case eng::UIDraw::Kind::Image: round_rect(r, 22 * u.scale, u.color); break;
        case eng::UIDraw::Kind::FocusRing: frame_rect(r, 7 * u.scale, u.color); break;
        case eng::UIDraw::Kind::Text: text_.draw(*u.text, r, u.scale); break;
        }
    }
}

} // namespace plat
