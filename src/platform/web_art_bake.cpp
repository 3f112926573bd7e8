// Draws the game's SVG art into PNGs for the browser build, where librsvg does not run:
//   swerve_web_art DATA_DIR OUT_DIR
// For every DATA_DIR/art/**/NAME.svg, OUT_DIR/art/... receives the SVG itself (scene data names it),
// NAME.svg.json (its own size and the scales drawn) and NAME.svg@S.png at 1x, 2x and 3x its own size
// (larger scales left out past 2048 px a side). Paintable art is drawn twice a scale instead, with the
// paint black (@S.black.png) and white (@S.white.png): every colour the paint reaches is a fixed mix of
// the paint and constants, so the page makes any paint from the two (see web_art_textures.cpp).
#include "platform/svg_raster.h"

#include <SDL.h>
#include <SDL_image.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int kScales[] = {1, 2, 3};
constexpr int kMaxSide = 2048;

bool paintable(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    for (auto p : {plat::kPaintBase, plat::kPaintDark, plat::kPaintLight})
        if (text.find(p) != std::string::npos) return true;
    return false;
}

bool write_png(const std::vector<uint32_t>& rgba, int w, int h, const fs::path& out) {
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint32_t*>(rgba.data()), w, h, 32, w * 4,
                                                        SDL_PIXELFORMAT_ABGR8888);
    if (!s) return false;
    bool ok = IMG_SavePNG(s, out.c_str()) == 0;
    SDL_FreeSurface(s);
    if (!ok) std::fprintf(stderr, "swerve_web_art: cannot write %s: %s\n", out.c_str(), SDL_GetError());
    return ok;
}

bool bake(const fs::path& svg, const fs::path& out_svg) {
    std::string text, err;
    if (!plat::read_svg_file(svg.string(), text, &err)) return false;
    int nw = 0, nh = 0;
    if (!plat::svg_intrinsic_size(text, nw, nh, &err, svg.string())) return false;
    bool paint = paintable(text);
    nlohmann::json scales = nlohmann::json::array();
    for (int s : kScales) {
        if (s > 1 && std::max(nw, nh) * s > kMaxSide) break;
        int w = nw * s, h = nh * s;
        auto draw = [&](const std::string& svg_text, const std::string& suffix) {
            std::vector<uint32_t> px;
            return plat::rasterize_svg(svg_text, w, h, px, &err, svg.string()) &&
                   write_png(px, w, h, out_svg.string() + "@" + std::to_string(s) + suffix + ".png");
        };
        bool ok = paint ? draw(plat::apply_paint(text, eng::Color{0, 0, 0, 1}), ".black") &&
                              draw(plat::apply_paint(text, eng::Color{1, 1, 1, 1}), ".white")
                        : draw(text, "");
        if (!ok) return false;
        scales.push_back(s);
    }
    std::ofstream(out_svg.string() + ".json") << nlohmann::json{{"w", nw}, {"h", nh}, {"paint", paint}, {"scales", scales}}.dump()
                                              << "\n";
    std::error_code ec;
    fs::copy_file(svg, out_svg, fs::copy_options::overwrite_existing, ec);
    return !ec;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: swerve_web_art DATA_DIR OUT_DIR\n");
        return 2;
    }
    fs::path data = argv[1], out = argv[2];
    int files = 0, failed = 0;
    std::error_code ec;
    for (auto& e : fs::recursive_directory_iterator(data / "art", ec)) {
        if (!e.is_regular_file() || e.path().extension() != ".svg") continue;
        fs::path target = out / fs::relative(e.path(), data);
        fs::create_directories(target.parent_path());
        ++files;
        if (!bake(e.path(), target)) {
            std::fprintf(stderr, "swerve_web_art: %s failed\n", e.path().c_str());
            ++failed;
        }
    }
    if (ec || files == 0) {
        std::fprintf(stderr, "swerve_web_art: no art under %s\n", (data / "art").c_str());
        return 1;
    }
    std::printf("swerve_web_art: %d pictures drawn into %s\n", files - failed, out.c_str());
    return failed ? 1 : 0;
}
