// Reference pictures: each script under tests/pictures/ runs headless on the real scene and its last
// frame is drawn to a PNG, which must match the reference beside the script in colour, within a
// small tolerance. The references are kept at half size in 256 colours (an eighth of the bytes of the
// full picture, so re-recording them all adds about 2 MB to the history, not 16): the fresh frame is
// halved the same way before it is compared. After a change of look made on purpose, regenerate them with
//   SWERVE_UPDATE_PICTURES=1 ctest --preset release -R Pictures
// and look at them before committing.
#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_image.h>
#include <libimagequant.h>
#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

const fs::path kPictures = fs::path(SWERVE_SOURCE_DIR) / "tests/pictures";


// Runs the script and writes the picture; the exit code of the game. A script's `#before: OPTIONS`
// lines are earlier starts of the game on the same data folder (a day before today, for what only a
// returning player sees).
int shoot(const fs::path& script, const fs::path& png, const fs::path& work) {
    fs::remove_all(work);
    fs::create_directories(work);
    const char* bin = std::getenv("SWERVE_BIN");
    std::ifstream lines(script);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("#before:", 0) != 0) continue;
        std::string before = bin ? bin : "build/swerve";
        before.append(" --headless --data-dir ").append((work / "data").string()).append(" ").append(line.substr(8));
        before.append(" >>").append((work / "log.txt").string()).append(" 2>&1");
        if (int rc = std::system(before.c_str()); rc != 0) return rc;
    }
    std::string cmd = bin ? bin : "build/swerve";
    // The game itself reads the script's #options: lines.
    cmd.append(" --headless --data-dir ").append((work / "data").string());
    cmd.append(" --script ").append(script.string()).append(" --screenshot ").append(png.string());
    cmd.append(" >>").append((work / "log.txt").string()).append(" 2>&1");
    return std::system(cmd.c_str());
}

struct Pixels {
    int w = 0, h = 0;
    std::vector<Uint32> px; // ABGR8888
    bool palette = false;   // the file held a palette of colours
};

bool load(const fs::path& p, Pixels& out) {
    SDL_Surface* s = IMG_Load(p.string().c_str());
    if (!s) return false;
    out.palette = s->format->palette != nullptr;
    SDL_Surface* c = SDL_ConvertSurfaceFormat(s, SDL_PIXELFORMAT_ABGR8888, 0);
    SDL_FreeSurface(s);
    if (!c) return false;
    out.w = c->w;
    out.h = c->h;
    out.px.resize(static_cast<size_t>(c->w) * static_cast<size_t>(c->h));
    for (int y = 0; y < c->h; ++y)
        std::memcpy(&out.px[static_cast<size_t>(y) * static_cast<size_t>(c->w)], static_cast<Uint8*>(c->pixels) + y * c->pitch,
                    static_cast<size_t>(c->w) * 4);
    SDL_FreeSurface(c);
    return true;
}

// Every 2 x 2 block of the frame becomes one pixel, the mean of the four (an odd last row or column is
// dropped).
Pixels half(const Pixels& full) {
    Pixels out;
    out.w = full.w / 2;
    out.h = full.h / 2;
    out.px.resize(static_cast<size_t>(out.w) * static_cast<size_t>(out.h));
    for (int y = 0; y < out.h; ++y)
        for (int x = 0; x < out.w; ++x) {
            const size_t top = static_cast<size_t>(2 * y) * static_cast<size_t>(full.w) + static_cast<size_t>(2 * x);
            const Uint32 q[4] = {full.px[top], full.px[top + 1], full.px[top + static_cast<size_t>(full.w)],
                                 full.px[top + static_cast<size_t>(full.w) + 1]};
            Uint32 v = 0;
            for (int k = 0; k < 32; k += 8) {
                Uint32 sum = 2;
                for (Uint32 c : q) sum += (c >> k) & 0xff;
                v |= (sum / 4) << k;
            }
            out.px[static_cast<size_t>(y) * static_cast<size_t>(out.w) + static_cast<size_t>(x)] = v;
        }
    return out;
}

// Writes the picture as an 8-bit palette PNG of at most 256 colours, chosen by libimagequant without
// dithering: flat areas stay flat (they pack small) and no pixel is noisier than its nearest colour. The
// same pixels give the same file, so re-recording an unchanged scene adds nothing to the history.
struct LiqFree {
    void operator()(liq_attr* p) const { liq_attr_destroy(p); }
    void operator()(liq_image* p) const { liq_image_destroy(p); }
    void operator()(liq_result* p) const { liq_result_destroy(p); }
};

bool save_palette_png(const Pixels& pic, const fs::path& path, std::string& why) {
    std::vector<Uint32> opaque(pic.px);
    for (Uint32& c : opaque) c |= 0xff000000u; // a frame is opaque; a palette needs no alpha
    std::unique_ptr<liq_attr, LiqFree> attr(liq_attr_create());
    liq_set_max_colors(attr.get(), 256);
    std::unique_ptr<liq_image, LiqFree> image(liq_image_create_rgba(attr.get(), opaque.data(), pic.w, pic.h, 0));
    liq_result* raw = nullptr;
    if (!image || liq_image_quantize(image.get(), attr.get(), &raw) != LIQ_OK) {
        why = "libimagequant could not choose the colours";
        return false;
    }
    std::unique_ptr<liq_result, LiqFree> result(raw);
    liq_set_dithering_level(result.get(), 0.0f);
    std::vector<unsigned char> index(static_cast<size_t>(pic.w) * static_cast<size_t>(pic.h));
    if (liq_write_remapped_image(result.get(), image.get(), index.data(), index.size()) != LIQ_OK) {
        why = "libimagequant could not map the pixels";
        return false;
    }
    const liq_palette* palette = liq_get_palette(result.get());
    std::vector<unsigned char> colours;
    for (unsigned i = 0; i < palette->count; ++i)
        colours.insert(colours.end(), {palette->entries[i].r, palette->entries[i].g, palette->entries[i].b});

    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    png.width = static_cast<png_uint_32>(pic.w);
    png.height = static_cast<png_uint_32>(pic.h);
    png.format = PNG_FORMAT_RGB_COLORMAP;
    png.colormap_entries = palette->count;
    if (!png_image_write_to_file(&png, path.string().c_str(), 0, index.data(), pic.w, colours.data())) {
        why = "libpng could not write " + path.string() + ": " + png.message;
        png_image_free(&png);
        return false;
    }
    return true;
}

int channel_diff(Uint32 a, Uint32 b) {
    int m = 0;
    for (int k = 0; k < 32; k += 8) m = std::max(m, std::abs(static_cast<int>((a >> k) & 0xff) - static_cast<int>((b >> k) & 0xff)));
    return m;
}

// How a fresh frame compares with a half-size reference: a pixel is off when a channel differs by more
// than 24 of 255, and a picture matches while at most one pixel in 500 is off (antialiased edges, and the
// reference's own 256 colours, which take up to a quarter of that).
struct Difference {
    size_t off = 0, limit = 0;
    int worst = 0;
    bool matches() const { return off <= limit; }
};

Difference compare(const Pixels& ref, const Pixels& fresh_half) {
    Difference d;
    d.limit = ref.px.size() / 500;
    for (size_t i = 0; i < ref.px.size(); ++i) {
        const int c = channel_diff(ref.px[i], fresh_half.px[i]);
        d.worst = std::max(d.worst, c);
        if (c > 24) ++d.off;
    }
    return d;
}

class Pictures : public ::testing::TestWithParam<std::string> {};

TEST_P(Pictures, MatchTheReference) {
    std::string name = GetParam();
    fs::path work = fs::temp_directory_path() / ("swerve-picture-" + name + "-" + std::to_string(::getpid()));
    fs::path got = work.string() + ".png";
    ASSERT_EQ(shoot(kPictures / (name + ".script"), got, work), 0) << "the script failed; see " << (work / "log.txt");
    fs::path ref = kPictures / (name + ".png");
    Pixels full;
    ASSERT_TRUE(load(got, full)) << got;
    const Pixels fresh = half(full);
    if (std::getenv("SWERVE_UPDATE_PICTURES")) {
        std::string why;
        ASSERT_TRUE(save_palette_png(fresh, ref, why)) << why;
        GTEST_SKIP() << "reference written: " << ref;
    }
    Pixels a;
    ASSERT_TRUE(load(ref, a)) << "no reference " << ref << " (SWERVE_UPDATE_PICTURES=1 makes it)";
    ASSERT_EQ(a.w, fresh.w) << "the reference is kept at half the frame's size";
    ASSERT_EQ(a.h, fresh.h) << "the reference is kept at half the frame's size";
    ASSERT_TRUE(a.palette) << ref << " is not a palette PNG: write it with SWERVE_UPDATE_PICTURES=1";
    const Difference d = compare(a, fresh);
    EXPECT_TRUE(d.matches()) << name << ": " << d.off << " pixels of the half-size picture differ (at most " << d.limit
                             << "; worst channel " << d.worst << "); the full picture is " << got;
    if (d.matches()) {
        fs::remove(got);
        fs::remove_all(work);
    }
}

INSTANTIATE_TEST_SUITE_P(Scenes, Pictures,
                         ::testing::Values("menu", "menu_large_text", "run", "run_suburbs", "run_countryside", "crash", "pause",
                                           "gameover_video", "gameover_coins", "video_ad", "leaderboard", "crash_replay",
                                           "menu_banner", "about", "run_buttons", "boost", "indicator", "coins_city",
                                           "coins_suburbs", "coins_countryside", "daily", "daily_ghost", "daily_reward",
                                           "awards", "menu_missions", "tally", "settings", "pads_left", "pads_right", "tall_menu", "tall_run",
                                           "first_run_swipe", "first_run_buttons", "first_run_boost",
                                           "shop_picker", "shop_confirm", "shop_short", "run_trail"),
                         [](const auto& p) { return p.param; });

// Same seed and script, same pixels: not within a tolerance, exactly.
TEST(Screenshot, SameScriptGivesTheSamePixels) {
    fs::path work = fs::temp_directory_path() / ("swerve-picture-twice-" + std::to_string(::getpid()));
    fs::path one = work.string() + "-1.png", two = work.string() + "-2.png";
    ASSERT_EQ(shoot(kPictures / "run.script", one, work), 0);
    ASSERT_EQ(shoot(kPictures / "run.script", two, work), 0);
    Pixels a, b;
    ASSERT_TRUE(load(one, a));
    ASSERT_TRUE(load(two, b));
    EXPECT_EQ(a.px, b.px);
    fs::remove(one);
    fs::remove(two);
    fs::remove_all(work);
}

// The tolerance at its edge: a channel off by 24 is within it, by 25 it is off; one pixel in 500 may be
// off, one more may not.
TEST(PictureTolerance, AtTheLimitAndOnePast) {
    Pixels ref;
    ref.w = 100;
    ref.h = 50;
    ref.px.assign(5000, 0xff808080u);
    struct Case {
        const char* what;
        size_t off_pixels;
        bool matches;
    } cases[] = {{"every pixel off by 24", 0, true}, {"ten pixels off by 25, the limit", 10, true}, {"eleven, one past it", 11, false}};
    for (const Case& c : cases) {
        Pixels fresh = ref;
        for (Uint32& p : fresh.px) p = 0xff989898u; // 0x98 - 0x80 = 24
        for (size_t i = 0; i < c.off_pixels; ++i) fresh.px[i * 97] = 0xff809980u; // green off by 25
        EXPECT_EQ(compare(ref, fresh).matches(), c.matches) << c.what << ": " << compare(ref, fresh).off << " off";
    }
}

void fill_rect(Pixels& p, int x0, int y0, int w, int h, Uint32 colour) {
    for (int y = std::max(0, y0); y < std::min(p.h, y0 + h); ++y)
        for (int x = std::max(0, x0); x < std::min(p.w, x0 + w); ++x)
            p.px[static_cast<size_t>(y) * static_cast<size_t>(p.w) + static_cast<size_t>(x)] = colour;
}

void fill_disc(Pixels& p, int cx, int cy, int r, Uint32 colour) {
    for (int y = cy - r; y <= cy + r; ++y)
        for (int x = cx - r; x <= cx + r; ++x)
            if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r) fill_rect(p, x, y, 1, 1, colour);
}

// The half-size, 256-colour reference still sees what a broken frame looks like. A real frame of the run
// with a car and a coin drawn on it at the sizes they have on screen (a car about 105 x 205 pixels, a coin
// 75 across, lanes 195 apart) is kept as a reference the way the references are; the same frame must
// match it, and one with the car a lane over, the coin gone or the car in another colour must not.
TEST(PictureTolerance, HalfSizeReferenceSeesRealFaults) {
    fs::path work = fs::temp_directory_path() / ("swerve-picture-faults-" + std::to_string(::getpid()));
    fs::path shot = work.string() + ".png", ref_png = work.string() + "-ref.png";
    ASSERT_EQ(shoot(kPictures / "run.script", shot, work), 0);
    Pixels frame;
    ASSERT_TRUE(load(shot, frame));
    constexpr Uint32 kRed = 0xff2828c8u, kBlue = 0xffc84628u, kGold = 0xff28bef5u, kAsphalt = 0xff3e3a3au; // ABGR
    constexpr int kCarX = 300, kCarY = 1300, kLane = 195;
    auto scene = [&](int car_x, Uint32 car_colour, bool coin) {
        Pixels p = frame;
        fill_rect(p, kCarX - 40, 500, 2 * kLane + 80, 1200, kAsphalt); // the faults happen on bare road
        fill_rect(p, car_x, kCarY, 105, 205, car_colour);
        if (coin) fill_disc(p, kCarX + 52, 800, 37, kGold);
        return p;
    };
    std::string why;
    ASSERT_TRUE(save_palette_png(half(scene(kCarX, kRed, true)), ref_png, why)) << why;
    Pixels ref;
    ASSERT_TRUE(load(ref_png, ref));
    struct Case {
        const char* what;
        Pixels fresh;
        bool matches;
    } cases[] = {
        {"the same frame", scene(kCarX, kRed, true), true},
        {"the car a lane over", scene(kCarX + kLane, kRed, true), false},
        {"the coin gone", scene(kCarX, kRed, false), false},
        {"the car in another colour", scene(kCarX, kBlue, true), false},
    };
    for (const Case& c : cases) {
        const Difference d = compare(ref, half(c.fresh));
        EXPECT_EQ(d.matches(), c.matches) << c.what << ": " << d.off << " of at most " << d.limit << " pixels off";
    }
    fs::remove(shot);
    fs::remove(ref_png);
    fs::remove_all(work);
}

} // namespace
