/*
 * Keeps a drawn UI list in a texture, so that a list which stays the same costs one copy a frame
 * instead of a draw for each item. begin() hashes the list and returns true when the texture
 * serves for this frame. If it also set rebuild_, the render target is now the texture: the list
 * has to be drawn and end_rebuild() called before copy() puts the layer on screen. On false the
 * caller draws the list directly.
 */
#include "platform/ui_layer_cache.h"

#include "engine/log.h"
#include "engine/ui_text.h"

#include <cmath>
#include <cstring>

namespace plat {
namespace {

struct Fnv {
    uint64_t h = 1469598103934665603ull;
    void bytes(const void* p, size_t n) {
        const auto* b = static_cast<const unsigned char*>(p);
        for (size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 1099511628211ull;
    }
    // Hashes the raw bytes of `v`, so structs are fed field by field to keep padding out of the
    // hash.
    template <class T> void value(const T& v) { bytes(&v, sizeof v); }
    void color(const eng::Color& c) {
        value(c.r);
        value(c.g);
        value(c.b);
        value(c.a);
    }
};

} // namespace

UiLayerCache::UiLayerCache(SDL_Renderer* renderer, int width, int height) : renderer_(renderer), width_(width), height_(height) {
    // Once set, broken_ is not cleared here: each later begin() returns false.
    broken_ = !SDL_RenderTargetSupported(renderer_);
}

UiLayerCache::~UiLayerCache() {
    if (texture_) SDL_DestroyTexture(texture_);
}

// Whatever changes how an item looks must be fed in here, or the old picture stays on screen after
// the change.
uint64_t UiLayerCache::hash(const std::vector<eng::UIDraw>& ui) {
    Fnv f;
    for (const eng::UIDraw& u : ui) {
        f.value(u.kind);
        f.value(u.rect.x);
        f.value(u.rect.y);
        f.value(u.rect.width);
        f.value(u.rect.height);
        f.value(u.scale);
        f.value(u.fit_scale);
        f.color(u.color);
        f.value(u.sprite);
        if (const eng::UIText* t = u.text) {
            f.bytes(t->text.data(), t->text.size());
            f.value(t->text.size());
            f.value(t->font_size);
            f.color(t->color);
            f.value(t->alignment);
            f.value(t->font);
            f.value(t->bold);
            f.value(t->outline);
            f.color(t->outline_color);
            f.value(t->wrap);
        }
    }
    return f.h;
}

bool UiLayerCache::begin(const std::vector<eng::UIDraw>& ui) {
    rebuild_ = false;
    if (broken_ || ui.size() < min_items) {
        same_ = 0;
        return false;
    }
    uint64_t h = hash(ui);
    // Counts calls in a row with the same list, this one included: lists A, A, B give 1, 2, 1.
    same_ = h == last_ ? same_ + 1 : 1;
    last_ = h;
    // The texture follows the screen's pixels: the renderer's scale from canvas pixels.
    float sx = 1, sy = 1;
    SDL_RenderGetScale(renderer_, &sx, &sy);
    int w = static_cast<int>(std::lround(static_cast<float>(width_) * sx));
    int h_px = static_cast<int>(std::lround(static_cast<float>(height_) * sy));
    if (w <= 0 || h_px <= 0) return false;
    // No wait for stable_frames here: if A is kept and B shows for one frame, A is copied again as
    // soon as it returns.
    if (texture_ && kept_ == h && tex_w_ == w && tex_h_ == h_px) return true;
    // A list that changes every frame is drawn directly, without paying for a rebuild each time.
    if (same_ < stable_frames) return false;
    if (!texture_ || tex_w_ != w || tex_h_ != h_px) {
        if (texture_) SDL_DestroyTexture(texture_);
        texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_TARGET, w, h_px);
        tex_w_ = w;
        tex_h_ = h_px;
        if (!texture_) {
            eng::Log::warning(std::string("UI: no texture to keep the layer in (") + SDL_GetError() + "); it is drawn every frame");
            broken_ = true;
            return false;
        }
        // Premultiplied colours over what lies below (a renderer without custom blending, such as
        // SDL's software one, draws the layer directly instead).
        if (SDL_SetTextureBlendMode(texture_, SDL_ComposeCustomBlendMode(SDL_BLENDFACTOR_ONE, SDL_BLENDFACTOR_ONE_MINUS_SRC_ALPHA,
                                                                         SDL_BLENDOPERATION_ADD, SDL_BLENDFACTOR_ONE,
                                                                         SDL_BLENDFACTOR_ONE_MINUS_SRC_ALPHA,
                                                                         SDL_BLENDOPERATION_ADD)) != 0) {
            SDL_DestroyTexture(texture_);
            texture_ = nullptr;
            broken_ = true;
            return false;
        }
    }
    if (SDL_SetRenderTarget(renderer_, texture_) != 0) {
        broken_ = true;
        return false;
    }
    // Drawn with the usual blending into a clear texture, each pixel holds its colour times its cover.
    SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_NONE);
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 0);
    SDL_RenderClear(renderer_);
    SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_BLEND);
    // The texture as target has its own scale, so the screen's is set again and items keep their
    // canvas coordinates.
    SDL_RenderSetScale(renderer_, sx, sy);
    rebuild_ = true;
    kept_ = h;
    return true;
}

void UiLayerCache::end_rebuild() {
    SDL_SetRenderTarget(renderer_, nullptr); // back to the screen, its viewport and scale
    ++rebuilds_;
}

void UiLayerCache::copy() {
    SDL_FRect dst{0, 0, static_cast<float>(width_), static_cast<float>(height_)};
    // Half-covered full red is stored as 0.5 with alpha 0.5, and the blend adds half of what lies
    // below.
    SDL_RenderCopyF(renderer_, texture_, nullptr, &dst);
    ++copies_;
}

} // namespace plat
