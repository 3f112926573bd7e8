// Reference pictures: each script under tests/pictures/ runs headless on the real scene and its last
// frame is drawn to a PNG, which must match the reference beside the script in colour, within a
// small tolerance. After a change of look made on purpose, regenerate the references with
//   SWERVE_UPDATE_PICTURES=1 ctest --preset release -R Pictures
// and look at them before committing.
#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_image.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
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
};

bool load(const fs::path& p, Pixels& out) {
    SDL_Surface* s = IMG_Load(p.string().c_str());
    if (!s) return false;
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

int channel_diff(Uint32 a, Uint32 b) {
    int m = 0;
    for (int k = 0; k < 32; k += 8) m = std::max(m, std::abs(static_cast<int>((a >> k) & 0xff) - static_cast<int>((b >> k) & 0xff)));
    return m;
}

class Pictures : public ::testing::TestWithParam<std::string> {};

TEST_P(Pictures, MatchTheReference) {
    std::string name = GetParam();
    fs::path work = fs::temp_directory_path() / ("swerve-picture-" + name + "-" + std::to_string(::getpid()));
    fs::path got = work.string() + ".png";
    ASSERT_EQ(shoot(kPictures / (name + ".script"), got, work), 0) << "the script failed; see " << (work / "log.txt");
    fs::path ref = kPictures / (name + ".png");
    if (std::getenv("SWERVE_UPDATE_PICTURES")) {
        fs::copy_file(got, ref, fs::copy_options::overwrite_existing);
        GTEST_SKIP() << "reference written: " << ref;
    }
    Pixels a, b;
    ASSERT_TRUE(load(ref, a)) << "no reference " << ref << " (SWERVE_UPDATE_PICTURES=1 makes it)";
    ASSERT_TRUE(load(got, b)) << got;
    ASSERT_EQ(a.w, b.w);
    ASSERT_EQ(a.h, b.h);
    // A pixel differs when a channel is off by more than 24 of 255; a few may (antialiased edges).
    size_t off = 0;
    int worst = 0;
    for (size_t i = 0; i < a.px.size(); ++i) {
        int d = channel_diff(a.px[i], b.px[i]);
        worst = std::max(worst, d);
        if (d > 24) ++off;
    }
    EXPECT_LE(off, a.px.size() / 500) << name << ": " << off << " pixels differ (worst channel " << worst << "); the picture is "
                                      << got;
    if (off <= a.px.size() / 500) {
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

} // namespace
