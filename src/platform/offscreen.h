// A window-less canvas: SDL's software renderer drawing on an image in memory, for screenshots and
// picture tests. Needs no display; the same draw list gives the same pixels every time.
#pragma once

#include "platform/sdl_draw.h"

#include <SDL.h>

#include <memory>
#include <string>

namespace plat {

class Offscreen {
public:
    // Null and *error when the image or its renderer cannot be made.
    static std::unique_ptr<Offscreen> make(int width, int height, std::string* error);
    ~Offscreen();
    Offscreen(const Offscreen&) = delete;
    Offscreen& operator=(const Offscreen&) = delete;

    SdlDraw& draw() { return *draw_; }
    SDL_Surface* surface() const { return surface_; }
    // Written beside the target and renamed, so a reader never sees half a picture.
    bool save_png(const std::string& path, std::string* error);

private:
    Offscreen() = default;
    SDL_Surface* surface_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    std::unique_ptr<SdlDraw> draw_;
};

} // namespace plat
