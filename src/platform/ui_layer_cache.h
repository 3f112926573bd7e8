// The UI layer of a frame kept in a texture while it does not change: a menu of cards and labels is
// hundreds of copies a frame, and in the browser each copy is a WebGL draw and often a texture bind
// (the cost on a phone, and most of a frame on software WebGL). When a frame's UI draw list is the same
// as the last one's (a hash of every item: kind, place, colour, picture, text and its style), the layer
// is drawn once into a texture at the screen's own pixel size and, from then on, copied in one draw until
// the list changes. Its colours are premultiplied in the texture, so copying it over the world gives
// what drawing the items there would. A short list (a run's score and buttons) is drawn as it is.
#pragma once

#include "engine/draw_list.h"

#include <SDL.h>

#include <cstdint>
#include <vector>

namespace plat {

class UiLayerCache {
public:
    // Tuning.
    // UI items a frame from which the layer is kept (count; default 32, 0 or more): below it drawing
    // them costs less than the texture switch.
    size_t min_items = 32;
    // Frames a list must stay the same before it is kept (count; default 2, 1 or more): a layer that
    // changes every frame (a transition) is drawn as it is, never into the texture.
    int stable_frames = 2;

    // `width` x `height`: the canvas in the renderer's logical pixels.
    UiLayerCache(SDL_Renderer* renderer, int width, int height);
    ~UiLayerCache();
    UiLayerCache(const UiLayerCache&) = delete;
    UiLayerCache& operator=(const UiLayerCache&) = delete;

    // Draws the layer: `paint()` draws the items in canvas pixels; it runs into the texture when the
    // layer is kept anew, directly when the list is short or changing, and not at all when the kept
    // texture is still the list's.
    template <class Paint>
    void draw(const std::vector<eng::UIDraw>& ui, Paint&& paint) {
        if (!begin(ui)) {
            paint();
            return;
        }
        if (rebuild_) {
            paint();
            end_rebuild();
        }
        copy();
    }
    // The kept texture is dropped (pictures it shows were remade).
    void forget() { kept_ = 0; }

    long rebuilds() const { return rebuilds_; } // layers drawn into the texture
    long copies() const { return copies_; }     // frames the texture stood for its layer

    // The hash of a UI draw list: equal lists, equal hashes.
    static uint64_t hash(const std::vector<eng::UIDraw>& ui);

private:
    bool begin(const std::vector<eng::UIDraw>& ui); // true: the texture draws the layer (rebuild_ says whether anew)
    void end_rebuild();
    void copy();

    SDL_Renderer* renderer_;
    int width_, height_;
    SDL_Texture* texture_ = nullptr;
    int tex_w_ = 0, tex_h_ = 0;
    uint64_t last_ = 0, kept_ = 0;
    int same_ = 0;
    bool rebuild_ = false;
    bool broken_ = false; // the renderer cannot draw into textures: always directly
    long rebuilds_ = 0, copies_ = 0;
};

} // namespace plat
