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
    : renderer_(renderer), width_(width), height_(height), text_(renderer), ui_cache_(renderer, width, height) {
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
    for (auto& [k, t] : sliced_)
        if (t) SDL_DestroyTexture(t);
    sliced_.clear();
    for (auto& [k, t] : strips_)
        if (t) SDL_DestroyTexture(t);
    strips_.clear();
    for (auto& [k, t] : sprites_)
        if (t) SDL_DestroyTexture(t);
    sprites_.clear();
    ui_cache_.forget();
}

SDL_Texture* SdlDraw::strip_texture(SDL_Texture* tile, int tw, int th, int cols, int rows) {
    StripKey key{tile, cols, rows};
    if (auto it = strips_.find(key); it != strips_.end()) return it->second;
    SDL_Texture* t = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, cols * tw, rows * th);
    SDL_Texture* was = SDL_GetRenderTarget(renderer_);
    if (t && SDL_SetRenderTarget(renderer_, t) == 0) {
        // The tile's own pixels, alpha included: copied, not blended onto anything.
        SDL_BlendMode mode = SDL_BLENDMODE_BLEND;
        SDL_GetTextureBlendMode(tile, &mode);
        SDL_SetTextureBlendMode(tile, SDL_BLENDMODE_NONE);
        SDL_SetTextureColorMod(tile, 255, 255, 255);
        SDL_SetTextureAlphaMod(tile, 255);
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < cols; ++c) {
                SDL_Rect cell{c * tw, r * th, tw, th};
                SDL_RenderCopy(renderer_, tile, nullptr, &cell);
            }
        SDL_SetTextureBlendMode(tile, mode);
        SDL_SetTextureBlendMode(t, mode);
        SDL_SetRenderTarget(renderer_, was);
    } else if (t) {
        SDL_DestroyTexture(t);
        t = nullptr;
    }
    strips_[key] = t; // a strip that cannot be made is drawn tile by tile
    return t;
}

SDL_FRect SdlDraw::to_sdl(const eng::Rect& r) const {
    return {r.x, static_cast<float>(height_) - (r.y + r.height), r.width, r.height};
}

void SdlDraw::set_color(SDL_Texture* t, eng::Color c) {
    SDL_SetTextureColorMod(t, to_byte(c.r), to_byte(c.g), to_byte(c.b));
    SDL_SetTextureAlphaMod(t, to_byte(c.a));
}

SDL_Texture* SdlDraw::sprite_texture(const eng::SpriteAsset* sprite, const eng::Color* paint, int w, int h) {
    if (!sprite || sprite->file.empty()) return nullptr;
    w = std::clamp(w, 1, 4096);
    h = std::clamp(h, 1, 4096);
    uint32_t key_paint = paint ? (static_cast<uint32_t>(to_byte(paint->r)) << 16 | static_cast<uint32_t>(to_byte(paint->g)) << 8 |
                                  static_cast<uint32_t>(to_byte(paint->b)))
                               : 0xFF000000u;
    SpriteKey key{sprite, key_paint, w, h};
    if (auto it = sprites_.find(key); it != sprites_.end()) return it->second;
    SDL_Texture* t = art_.make(renderer_, *sprite, paint, w, h);
    sprites_[key] = t;
    return t;
}

// A picture at its place: cut to the screen like any long strip.
void SdlDraw::draw_picture(const eng::WorldDraw& d, SDL_Texture* t, SDL_FRect dst) {
    SDL_SetTextureColorMod(t, 255, 255, 255);
    SDL_SetTextureAlphaMod(t, to_byte(d.color.a));
    // Shown at the size it was drawn for (not squashed by a spin): on whole pixels, a plain copy.
    int tw = 0, th = 0;
    SDL_QueryTexture(t, nullptr, nullptr, &tw, &th);
    if (std::fabs(dst.w - static_cast<float>(tw)) < 1 && std::fabs(dst.h - static_cast<float>(th)) < 1)
        dst = {std::round(dst.x + (dst.w - static_cast<float>(tw)) / 2), std::round(dst.y + (dst.h - static_cast<float>(th)) / 2),
               static_cast<float>(tw), static_cast<float>(th)};
    if (d.angle != 0) SDL_RenderCopyExF(renderer_, t, nullptr, &dst, -d.angle, nullptr, SDL_FLIP_NONE);
    else SDL_RenderCopyF(renderer_, t, nullptr, &dst);
}

// The picture one copy of a tiled strip shows, with the copy's size on the screen (tw x th) and the size
// it is drawn for (aw x ah); null when the strip has no picture (or a copy would be under a pixel).
SDL_Texture* SdlDraw::tile_texture(const eng::WorldDraw& d, SDL_FRect dst, float& tw, float& th, float& aw, float& ah) {
    // Whole-pixel copies: each is the texture's own size, so the software renderer copies rows instead of
    // scaling them.
    tw = std::round(d.tile.x > 0 ? d.tile.x : dst.w);
    th = std::round(d.tile.y > 0 ? d.tile.y : dst.h);
    if (tw < 1 || th < 1) return nullptr;
    eng::Color paint = d.paint ? d.paint_color : eng::Color{1, 1, 1, 1};
    // The picture is drawn for its art size (the tile's, unless the view is zooming) and copied scaled.
    float art_k = d.tile.x > 0 && d.art_tile.x > 0 ? d.art_tile.x / d.tile.x : d.tile.y > 0 && d.art_tile.y > 0 ? d.art_tile.y / d.tile.y : 1;
    aw = std::max(1.0f, std::round(tw * art_k));
    ah = std::max(1.0f, std::round(th * art_k));
    return sprite_texture(d.sprite, d.paint ? &paint : nullptr, static_cast<int>(std::lround(aw)), static_cast<int>(std::lround(ah)));
}

// Whether a tiled strip hides every pixel under it from the screen's top to its bottom, and in which
// columns [x0, x1): an opaque picture copied at its own size (copied, not blended), the strip longer than
// the screen. draw_tiled's copies start on the strip's corner rounded to a pixel and reach past the
// screen's edges, so the columns are the strip's own rounded to whole pixels, cut to the screen.
bool SdlDraw::hides_columns(const eng::WorldDraw& d, float& x0, float& x1) {
    if (d.shape != eng::RenderShape::Picture || (d.tile.x <= 0 && d.tile.y <= 0) || to_byte(d.color.a) != 255) return false;
    float H = static_cast<float>(height_), W = static_cast<float>(width_);
    SDL_FRect dst{d.center.x - d.size.x / 2, H - d.center.y - d.size.y / 2, d.size.x, d.size.y};
    if (dst.y > 0 || dst.y + dst.h < H) return false;
    float tw = 0, th = 0, aw = 0, ah = 0;
    SDL_Texture* t = tile_texture(d, dst, tw, th, aw, ah);
    SDL_BlendMode mode = SDL_BLENDMODE_BLEND;
    if (!t || aw != tw || ah != th || SDL_GetTextureBlendMode(t, &mode) != 0 || mode != SDL_BLENDMODE_NONE) return false;
    x0 = std::max(0.0f, std::round(dst.x));
    x1 = std::min(W, std::round(dst.x + dst.w));
    return x0 < x1;
}

// A tiled strip drawn only in the columns that no later cover hides (each part through a clip, which cuts
// a plain copy exactly where it would be drawn whole).
void SdlDraw::draw_tiled_around(const eng::WorldDraw& d, SDL_FRect dst, size_t index) {
    float tw = 0, th = 0, aw = 0, ah = 0;
    bool plain = tile_texture(d, dst, tw, th, aw, ah) && aw == tw && ah == th;
    bool hidden = false;
    for (const Cover& c : covers_) hidden = hidden || c.index > index;
    if (!plain || !hidden) {
        draw_tiled(d, dst);
        return;
    }
    // The columns left to draw: the strip's, then each later cover cut out of them. There are one or two
    // covers at most (the road's surface), so the gaps are found by walking left to right.
    float from = std::max(0.0f, std::floor(dst.x)), to = std::min(static_cast<float>(width_), std::ceil(dst.x + dst.w));
    while (from < to) {
        float skip = from, gap_end = to;
        for (const Cover& c : covers_)
            if (c.index > index && c.x0 <= from && c.x1 > from) skip = std::max(skip, c.x1);
        if (skip > from) {
            from = skip; // hidden from here to the cover's edge
            continue;
        }
        for (const Cover& c : covers_)
            if (c.index > index && c.x0 > from) gap_end = std::min(gap_end, c.x0);
        SDL_Rect clip{static_cast<int>(from), 0, static_cast<int>(gap_end - from), height_};
        SDL_RenderSetClipRect(renderer_, &clip);
        draw_tiled(d, dst);
        from = gap_end;
    }
    SDL_RenderSetClipRect(renderer_, nullptr);
}

// A strip covered by copies of one picture, counted from the strip's bottom edge so that they stay put on
// the road as the camera moves; only the copies on the screen are drawn.
void SdlDraw::draw_tiled(const eng::WorldDraw& d, SDL_FRect dst) {
    float tw = 0, th = 0, aw = 0, ah = 0;
    SDL_Texture* t = tile_texture(d, dst, tw, th, aw, ah);
    if (!t) {
        if (tw >= 1 && th >= 1) fill_rect(dst, d.color);
        return;
    }
    SDL_SetTextureColorMod(t, 255, 255, 255);
    SDL_SetTextureAlphaMod(t, to_byte(d.color.a));
    float H = static_cast<float>(height_), W = static_cast<float>(width_);
    float bottom = dst.y + dst.h;
    float vis_top = std::max(dst.y, 0.0f), vis_bottom = std::min(bottom, H);
    float vis_left = std::max(dst.x, 0.0f), vis_right = std::min(dst.x + dst.w, W);
    if (vis_top >= vis_bottom || vis_left >= vis_right) return;
    int k0 = static_cast<int>(std::floor((bottom - vis_bottom) / th)), k1 = static_cast<int>(std::floor((bottom - vis_top) / th));
    int c0 = static_cast<int>(std::floor((vis_left - dst.x) / tw)), c1 = static_cast<int>(std::floor((vis_right - dst.x) / tw));
    // Copies meet on whole pixels, so no seam of background shows between two, and each is exactly the
    // texture's size: the strip's corner is rounded once and the copies step from it by whole tiles.
    // (Rounding each copy's edges on their own lets a far-off strip's float error make one copy a pixel
    // taller than its texture, and the software renderer then scales the whole copy: four times the cost.)
    float left = std::round(dst.x), base = std::round(bottom);
    // The tiles of the strip laid out once in a texture a screen tall (and as wide as the strip, up to a
    // screen): the copies on the screen are then one copy of a part of it, cut the same way.
    int itw = static_cast<int>(tw), ith = static_cast<int>(th);
    int cols = c1 - c0 + 1;
    int rows = static_cast<int>(std::ceil(H / th)) + 3; // the rows on the screen, and the first one's cut
    if (k1 - k0 + 2 <= rows && (k1 - k0 + 1) * cols > 2 && cols * itw <= 4096 && rows * ith <= 4096) {
        if (SDL_Texture* strip = strip_texture(t, itw, ith, cols, rows)) {
            float cell_top = base - static_cast<float>(k1 + 1) * th;
            float top = std::max(cell_top, std::round(dst.y));
            float x0 = left + static_cast<float>(c0) * tw;
            float right = std::min(left + static_cast<float>(c1 + 1) * tw, std::round(dst.x + dst.w));
            float low = base - static_cast<float>(k0) * th;
            if (top >= low || right <= x0) return;
            SDL_Rect src{0, static_cast<int>(std::lround(top - cell_top)), static_cast<int>(std::lround(right - x0)),
                         static_cast<int>(std::lround(low - top))};
            SDL_FRect out{x0, top, right - x0, low - top};
            SDL_SetTextureColorMod(strip, 255, 255, 255);
            SDL_SetTextureAlphaMod(strip, to_byte(d.color.a));
            SDL_RenderCopyF(renderer_, strip, &src, &out);
            return;
        }
    }
    for (int k = k0; k <= k1; ++k)
        for (int c = c0; c <= c1; ++c) {
            SDL_FRect cell{left + static_cast<float>(c) * tw, base - static_cast<float>(k + 1) * th, tw, th};
            // The last copy at the strip's ends is cut, not squeezed.
            float top = std::max(cell.y, std::round(dst.y)), right = std::min(cell.x + cell.w, std::round(dst.x + dst.w));
            if (top >= cell.y + cell.h || right <= cell.x || cell.w <= 0 || cell.h <= 0) continue;
            float fx = aw / cell.w, fy = ah / cell.h;
            SDL_Rect src{0, static_cast<int>(std::lround((top - cell.y) * fy)), static_cast<int>(std::lround((right - cell.x) * fx)),
                         static_cast<int>(std::lround((cell.y + cell.h - top) * fy))};
            SDL_FRect out{cell.x, top, right - cell.x, cell.y + cell.h - top};
            if (src.w <= 0 || src.h <= 0) continue;
            SDL_RenderCopyF(renderer_, t, &src, &out);
        }
}

// A UI picture's nine pieces at the size `w` x `h`, laid out in a texture of that size: the pieces' own
// pixels, alpha included (copied, not blended onto anything), placed and cut as draw_ui_picture places
// them on the screen. Null when it cannot be made, or when as many as are kept are made already.
SDL_Texture* SdlDraw::sliced_texture(const eng::UIDraw& u, SDL_Texture* t, int tw, int th, int w, int h) {
    if (w < 1 || h < 1 || w > 4096 || h > 4096) return nullptr;
    uint32_t paint = static_cast<uint32_t>(to_byte(u.color.r)) << 16 | static_cast<uint32_t>(to_byte(u.color.g)) << 8 |
                     static_cast<uint32_t>(to_byte(u.color.b));
    SlicedKey key{u.sprite, paint, u.scale, w, h};
    if (auto it = sliced_.find(key); it != sliced_.end()) return it->second;
    if (sliced_.size() >= kMaxSliced) return nullptr; // a size that keeps changing: drawn piece by piece
    SDL_Texture* out = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, w, h);
    SDL_Texture* was = SDL_GetRenderTarget(renderer_);
    if (out && SDL_SetRenderTarget(renderer_, out) == 0) {
        SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_NONE);
        SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 0);
        SDL_RenderClear(renderer_);
        SDL_BlendMode mode = SDL_BLENDMODE_BLEND;
        SDL_GetTextureBlendMode(t, &mode);
        SDL_SetTextureBlendMode(t, SDL_BLENDMODE_NONE);
        SDL_SetTextureColorMod(t, 255, 255, 255);
        SDL_SetTextureAlphaMod(t, 255);
        float fw = static_cast<float>(w), fh = static_cast<float>(h);
        float s = std::min({u.sprite->slice * u.scale, fw / 2, fh / 2});
        int si = std::min({static_cast<int>(std::lround(u.sprite->slice * u.scale)), tw / 2, th / 2});
        int sx[4] = {0, si, tw - si, tw}, sy[4] = {0, si, th - si, th};
        float dx[4] = {0, s, fw - s, fw}, dy[4] = {0, s, fh - s, fh};
        for (int j = 0; j < 3; ++j)
            for (int i = 0; i < 3; ++i) {
                SDL_Rect src{sx[i], sy[j], sx[i + 1] - sx[i], sy[j + 1] - sy[j]};
                SDL_FRect dst{dx[i], dy[j], dx[i + 1] - dx[i], dy[j + 1] - dy[j]};
                if (src.w > 0 && src.h > 0 && dst.w > 0 && dst.h > 0) SDL_RenderCopyF(renderer_, t, &src, &dst);
            }
        SDL_SetTextureBlendMode(t, mode);
        SDL_SetTextureBlendMode(out, SDL_BLENDMODE_BLEND);
        SDL_SetRenderTarget(renderer_, was);
        SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_BLEND);
    } else if (out) {
        SDL_DestroyTexture(out);
        out = nullptr;
    }
    sliced_[key] = out;
    return out;
}

// A UI picture in nine pieces: its corners keep their drawn size (times the canvas scale), the edges and
// the middle stretch. The image's colour paints paintable art; what is not paintable keeps its colours.
bool SdlDraw::draw_ui_picture(const eng::UIDraw& u, SDL_FRect r) {
    int nw = 0, nh = 0;
    if (!u.sprite || u.sprite->file.empty() || !art_.natural_size(*u.sprite, nw, nh)) return false;
    eng::Color paint{u.color.r, u.color.g, u.color.b, 1};
    float slice = u.sprite->slice;
    if (slice <= 0) {
        SDL_Texture* t = sprite_texture(u.sprite, &paint, static_cast<int>(std::lround(r.w)), static_cast<int>(std::lround(r.h)));
        if (!t) return false;
        SDL_SetTextureColorMod(t, 255, 255, 255);
        SDL_SetTextureAlphaMod(t, to_byte(u.color.a));
        SDL_RenderCopyF(renderer_, t, nullptr, &r);
        return true;
    }
    // Rasterised at the canvas scale, so its corners are as sharp as the rest of the screen.
    int tw = std::max(1, static_cast<int>(std::lround(static_cast<float>(nw) * u.scale)));
    int th = std::max(1, static_cast<int>(std::lround(static_cast<float>(nh) * u.scale)));
    SDL_Texture* t = sprite_texture(u.sprite, &paint, tw, th);
    if (!t) return false;
    // Shown on whole pixels (as the UI's rects mostly are): the nine pieces laid out once at this size
    // and copied as one. Elsewhere (a rect sliding by), the pieces one by one.
    if (r.x == std::floor(r.x) && r.y == std::floor(r.y) && r.w == std::floor(r.w) && r.h == std::floor(r.h))
        if (SDL_Texture* whole = sliced_texture(u, t, tw, th, static_cast<int>(r.w), static_cast<int>(r.h))) {
            SDL_SetTextureColorMod(whole, 255, 255, 255);
            SDL_SetTextureAlphaMod(whole, to_byte(u.color.a));
            SDL_RenderCopyF(renderer_, whole, nullptr, &r);
            return true;
        }
    SDL_SetTextureColorMod(t, 255, 255, 255);
    SDL_SetTextureAlphaMod(t, to_byte(u.color.a));
    float s = std::min({slice * u.scale, r.w / 2, r.h / 2});
    int si = std::min({static_cast<int>(std::lround(slice * u.scale)), tw / 2, th / 2});
    int sx[4] = {0, si, tw - si, tw}, sy[4] = {0, si, th - si, th};
    float dx[4] = {r.x, r.x + s, r.x + r.w - s, r.x + r.w}, dy[4] = {r.y, r.y + s, r.y + r.h - s, r.y + r.h};
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i) {
            SDL_Rect src{sx[i], sy[j], sx[i + 1] - sx[i], sy[j + 1] - sy[j]};
            SDL_FRect dst{dx[i], dy[j], dx[i + 1] - dx[i], dy[j + 1] - dy[j]};
            if (src.w > 0 && src.h > 0 && dst.w > 0 && dst.h > 0) SDL_RenderCopyF(renderer_, t, &src, &dst);
        }
    return true;
}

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
    covers_.clear();
    bool screen_covered = false;
    // Only where the canvas is the target pixel for pixel (an image, a window of the canvas's size): a
    // scaled canvas rounds a clip's edges and a copy's on their own, and could leave a seam between them.
    float sx = 0, sy = 0;
    int ow = 0, oh = 0;
    SDL_RenderGetScale(renderer_, &sx, &sy);
    bool exact = sx == 1 && sy == 1 && SDL_GetRendererOutputSize(renderer_, &ow, &oh) == 0 && ow == width_ && oh == height_;
    for (size_t i = 0; exact && i < list.world.size(); ++i) {
        float x0 = 0, x1 = 0;
        if (!hides_columns(list.world[i], x0, x1)) continue;
        covers_.push_back({i, x0, x1});
        screen_covered = screen_covered || (x0 <= 0 && x1 >= static_cast<float>(width_));
    }
    // Under a picture that covers the whole screen, the background colour is never seen.
    if (!screen_covered) {
        SDL_SetRenderDrawColor(renderer_, to_byte(list.background.r), to_byte(list.background.g), to_byte(list.background.b), 255);
        SDL_RenderClear(renderer_);
    }
    float H = static_cast<float>(height_);
    for (size_t i = 0; i < list.world.size(); ++i) {
        const eng::WorldDraw& d = list.world[i];
        SDL_FRect dst{d.center.x - d.size.x / 2, H - d.center.y - d.size.y / 2, d.size.x, d.size.y};
        SDL_Texture* t = white_;
        switch (d.shape) {
        case eng::RenderShape::Rect: break;
        case eng::RenderShape::RoundRect: t = capsule_; break;
        case eng::RenderShape::Ellipse: t = disc_; break;
        case eng::RenderShape::Picture: {
            if (d.tile.x > 0 || d.tile.y > 0) {
                draw_tiled_around(d, dst, i);
                continue;
            }
            eng::Color paint = d.paint ? d.paint_color : eng::Color{1, 1, 1, 1};
            // Drawn for its size before a spin's squash, so a turning coin keeps one texture.
            if (SDL_Texture* s = sprite_texture(d.sprite, d.paint ? &paint : nullptr, static_cast<int>(std::lround(d.art_size.x)),
                                                static_cast<int>(std::lround(d.art_size.y)))) {
                draw_picture(d, s, dst);
                continue;
            }
            break; // no picture: the fill colour
        }
        }
        if (!t) continue;
        if (t == white_ && d.angle == 0) {
            fill_rect(dst, d.color);
            continue;
        }
        set_color(t, d.color);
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
        SDL_RenderCopyF(renderer_, t, &src, &vis);
    }
    auto paint_ui = [this, &list] {
        for (const eng::UIDraw& u : list.ui) {
            SDL_FRect r = to_sdl(u.rect);
            switch (u.kind) {
            case eng::UIDraw::Kind::Panel: fill_rect(r, u.color); break;
            case eng::UIDraw::Kind::Image:
                if (!draw_ui_picture(u, r)) round_rect(r, 22 * u.scale, u.color);
                break;
            case eng::UIDraw::Kind::FocusRing: frame_rect(r, 7 * u.scale, u.color); break;
            case eng::UIDraw::Kind::Text: text_.draw(*u.text, r, u.scale, u.fit_scale); break;
            }
        }
    };
#ifdef __EMSCRIPTEN__
    // Each copy is a WebGL call: a layer that stays the same is copied whole (ui_layer_cache.h).
    ui_cache_.draw(list.ui, paint_ui);
#else
    paint_ui();
#endif
}

} // namespace plat
