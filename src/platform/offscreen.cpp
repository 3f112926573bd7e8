#include "platform/offscreen.h"

#include "engine/scratch.h"

#include <unistd.h>

#include "engine/files.h"

#include <SDL_image.h>

#include <cstdio>
#include <filesystem>

namespace plat {

std::unique_ptr<Offscreen> Offscreen::make(int width, int height, std::string* error) {
    std::unique_ptr<Offscreen> o(new Offscreen());
    o->surface_ = SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_ARGB8888);
    if (o->surface_) o->renderer_ = SDL_CreateSoftwareRenderer(o->surface_);
    // Also catches a failed surface, since renderer_ then stays null; the destructor frees
    // whatever was made.
    if (!o->renderer_) {
        *error = std::string("cannot make an image to draw on: ") + SDL_GetError();
        return nullptr;
    }
    o->draw_ = std::make_unique<SdlDraw>(o->renderer_, width, height);
    return o;
}

Offscreen::~Offscreen() {
    // Reverse order of creation: SdlDraw's textures belong to the renderer, which draws on the
    // surface.
    draw_.reset();
    if (renderer_) SDL_DestroyRenderer(renderer_);
    if (surface_) SDL_FreeSurface(surface_);
}

bool Offscreen::save_png(const std::string& path, std::string* error) {
    SDL_RenderFlush(renderer_);
    std::string tmp = eng::temp_path_for(path);
    // A leftover or a link at the temporary name is removed as a name first; the .part is gone however
    // this ends, a signal while the picture is written included.
    ::unlink(tmp.c_str());
    eng::ScratchPath part(tmp);
    if (IMG_SavePNG(surface_, tmp.c_str()) != 0) {
        *error = path + ": cannot write the picture (" + IMG_GetError() + ")";
        return false;
    }
    bool ok = eng::commit_file(tmp, path, error);
    part.release();
    return ok;
}

} // namespace plat
