// What the drawer leaves out must be what nobody would see: a strip under an opaque strip that covers the
// screen top to bottom is drawn only beside it, the clear only when something would show through, and a
// button's nine pieces laid out once look as the pieces drawn one by one. Read on the image drawn, pixel
// by pixel, as the player would see it.
#include "engine/draw_list.h"
#include "engine/log.h"
#include "platform/offscreen.h"

#include <gtest/gtest.h>

#include <SDL.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr int kW = 64, kH = 96;

struct Rgb {
    int r, g, b;
    bool operator==(const Rgb&) const = default;
};

std::ostream& operator<<(std::ostream& o, const Rgb& c) { return o << "(" << c.r << ", " << c.g << ", " << c.b << ")"; }

class SdlDrawTest : public ::testing::Test {
  protected:
    void SetUp() override {
        eng::Log::set_console(false);
        dir_ = fs::temp_directory_path() / ("swerve-sdl-draw-" + std::to_string(::getpid()));
        fs::create_directories(dir_);
        floor_.file = svg("floor", R"(<rect width="16" height="16" fill="#ff0000"/>)");
        road_.file = svg("road", R"(<rect width="16" height="16" fill="#0000ff"/>)");
        // Blue with a see-through column down its middle: not a cover, though its alpha is 1.
        holed_.file = svg("holed", R"(<rect width="6" height="16" fill="#0000ff"/><rect x="10" width="6" height="16" fill="#0000ff"/>)");
        button_.file = svg("button", R"(<rect width="16" height="16" fill="#00ff00"/><rect x="4" y="4" width="8" height="8" fill="#ffffff"/>)");
        button_.slice = 4;
        std::string err;
        canvas_ = plat::Offscreen::make(kW, kH, &err);
        ASSERT_TRUE(canvas_) << err;
        list_.background = {0, 0, 0, 1};
    }
    void TearDown() override {
        canvas_.reset();
        fs::remove_all(dir_);
        eng::Log::set_console(true);
    }
    std::string svg(const std::string& name, const std::string& body) {
        fs::path p = dir_ / (name + ".svg");
        std::ofstream(p) << R"(<svg xmlns="http://www.w3.org/2000/svg" width="16" height="16" viewBox="0 0 16 16">)" << body
                         << "</svg>";
        return p.string();
    }
    // A strip of 16-pixel tiles from column x0 to x1, from row `bottom` (pixels from the screen's bottom)
    // up `tall` pixels.
    static eng::WorldDraw strip(const eng::SpriteAsset& s, float x0, float x1, float bottom, float tall, float alpha = 1) {
        eng::WorldDraw d;
        d.shape = eng::RenderShape::Picture;
        d.center = {(x0 + x1) / 2, bottom + tall / 2};
        d.size = d.art_size = {x1 - x0, tall};
        d.tile = d.art_tile = {16, 16};
        d.color = {1, 1, 1, alpha};
        d.sprite = &s;
        return d;
    }
    void draw() {
        canvas_->draw().draw(list_);
        SDL_RenderFlush(canvas_->draw().renderer());
    }
    Rgb at(int x, int y) const { // y from the top, as SDL counts
        SDL_Surface* s = canvas_->surface();
        Uint32 p = static_cast<Uint32*>(s->pixels)[y * (s->pitch / 4) + x];
        Uint8 r = 0, g = 0, b = 0;
        SDL_GetRGB(p, s->format, &r, &g, &b);
        return {r, g, b};
    }

    fs::path dir_;
    eng::SpriteAsset floor_, road_, holed_, button_;
    std::unique_ptr<plat::Offscreen> canvas_;
    eng::DrawList list_;
};

// The floor covers the screen; the road on it covers columns 16 to 48 from top to bottom (or not).
TEST_F(SdlDrawTest, AStripUnderAnotherShowsWhereverTheTopOneLetsItThrough) {
    const Rgb red{255, 0, 0}, blue{0, 0, 255}, black{0, 0, 0};
    struct Case {
        const char* what;
        const eng::SpriteAsset* road;
        float alpha, bottom, tall;
        Rgb middle_column, hole_column, above_road;
    } cases[] = {
        {"an opaque road from top to bottom hides the floor", &road_, 1, -40, kH + 80, blue, blue, blue},
        {"a road with a gap in its picture shows the floor in the gap", &holed_, 1, -40, kH + 80, blue, red, blue},
        {"a road short of the screen's top shows the floor above it", &road_, 1, -40, 80, blue, blue, red},
        {"a road one pixel short of the top", &road_, 1, -40, kH + 39, blue, blue, red},
    };
    for (const Case& c : cases) {
        list_.world = {strip(floor_, -20, kW + 20, -50, kH + 100), strip(*c.road, 16, 48, c.bottom, c.tall, c.alpha)};
        draw();
        EXPECT_EQ(at(4, kH / 2), red) << c.what << ": beside the road";
        EXPECT_EQ(at(60, kH / 2), red) << c.what << ": beside the road";
        EXPECT_EQ(at(18, kH - 20), c.middle_column) << c.what;
        EXPECT_EQ(at(24, kH - 20), c.hole_column) << c.what << ": in the picture's gap";
        EXPECT_EQ(at(18, 0), c.above_road) << c.what << ": the top row";
        EXPECT_EQ(at(15, 10), red) << c.what << ": the column left of the road";
        EXPECT_EQ(at(48, 10), red) << c.what << ": the column right of the road";
    }
    // A frame whose floor leaves a band free shows the background there, not the last frame's floor.
    list_.world = {strip(floor_, -20, kW + 20, -50, kH + 100)};
    draw();
    list_.world = {strip(floor_, 20, kW + 20, -50, kH + 100)};
    draw();
    EXPECT_EQ(at(4, kH / 2), black);
    EXPECT_EQ(at(30, kH / 2), red);
}

// A nine-piece button at whole-pixel sizes (laid out once each) and at a fractional place (drawn piece by
// piece): the corners keep four pixels of green, the middle stretches white, at every size.
TEST_F(SdlDrawTest, AButtonLaidOutOnceLooksLikeItsPiecesDrawnOneByOne) {
    const Rgb green{0, 255, 0}, white{255, 255, 255}, black{0, 0, 0};
    struct Case {
        eng::Rect rect; // from the bottom left
    } cases[] = {{{8, 8, 40, 24}}, {{8, 40, 24, 40}}, {{8.5f, 8, 40, 24}}};
    for (const Case& c : cases) {
        list_.world.clear();
        list_.ui.assign(1, {});
        list_.ui[0].kind = eng::UIDraw::Kind::Image;
        list_.ui[0].rect = c.rect;
        list_.ui[0].color = {1, 1, 1, 1};
        list_.ui[0].sprite = &button_;
        draw();
        int left = static_cast<int>(c.rect.x), top = kH - static_cast<int>(c.rect.y + c.rect.height);
        int w = static_cast<int>(c.rect.width), h = static_cast<int>(c.rect.height);
        EXPECT_EQ(at(left, top), green);
        EXPECT_EQ(at(left + 3, top + 3), green);
        EXPECT_EQ(at(left + 4, top + 4), white);
        EXPECT_EQ(at(left + w - 5, top + h - 5), white);
        EXPECT_EQ(at(left + w - 1, top + h - 1), green);
        EXPECT_EQ(at(left + w / 2, top + 1), green) << "the top edge stretches";
        EXPECT_EQ(at(left + w / 2, top + h / 2), white) << "the middle stretches";
        EXPECT_EQ(at(left + w + 1, top + h / 2), black) << "nothing past its right edge";
    }
}

} // namespace
