// The window's front end on SDL's dummy video driver, fed the events a desktop would send: a
// full-screen ad keeps every touch and key from the game, a banner at the bottom leaves the layout where
// it is, losing focus in a run brings the pause screen up, and the gamepad's stick acts as the arrow keys.
#include "app/front_end.h"
#include "app/game.h"
#include "engine/camera.h"
#include "engine/input.h"
#include "engine/log.h"
#include "engine/ui_system.h"
#include "flow/GameManager.h"
#include "flow/GamePlayManager.h"
#include "services/Util_AdMob.h"
#include "values/Util_GlobalValues.h"

#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace {

namespace fs = std::filesystem;

class FrontEndTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The dummy driver draws into plain memory; the offscreen one loads GL libraries of the system's
        // that leave allocations behind at exit, which the address sanitizer would count against us.
        ::setenv("SDL_VIDEODRIVER", "dummy", 1);
        eng::Log::set_console(false);
        dir_ = fs::temp_directory_path() / ("swerve-front-end-" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        swerve::Options o;
        o.headless = true;
        o.scene_file = std::string(SWERVE_DATA_DIR) + "/scenes/gameplay.json";
        o.settings_file = std::string(SWERVE_DATA_DIR) + "/settings.json";
        o.data_dir = dir_.string();
        game_ = std::make_unique<swerve::Game>(o);
        std::string error;
        ASSERT_TRUE(game_->start(&error)) << error;
        fe_ = swerve::FrontEnd::open(*game_, &error, swerve::FrontEndMode{false, false});
        ASSERT_TRUE(fe_) << error;
        frames(30);
    }
    void TearDown() override {
        fe_.reset();
        if (game_) game_->quit();
        game_.reset();
        fs::remove_all(dir_);
        ::unsetenv("SDL_VIDEODRIVER");
    }
    // Frames as the window's loop runs them, on a fixed clock: the window's events, then the frame.
    void frames(int n) {
        for (int i = 0; i < n; ++i) {
            fe_->begin_frame();
            game_->frame(1.0f / 60);
        }
    }
    static void push(SDL_Event e) { ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError(); }
    static void finger(Uint32 type, float x, float y) {
        SDL_Event e{};
        e.type = type;
        e.tfinger.fingerId = 7;
        e.tfinger.x = x;
        e.tfinger.y = y;
        push(e);
    }
    static void key(SDL_Keycode k, bool down) {
        SDL_Event e{};
        e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        e.key.keysym.sym = k;
        push(e);
    }
    static void stick(Uint8 axis, Sint16 value) {
        SDL_Event e{};
        e.type = SDL_CONTROLLERAXISMOTION;
        e.caxis.axis = axis;
        e.caxis.value = value;
        push(e);
    }
    static std::string state() {
        const std::string* s = Util_GlobalValues::As_Text(Util_GlobalValues::Get_Value("GameState"));
        return s ? *s : std::string();
    }
    eng::Scene& scene() { return game_->scene(); }
    eng::Input& input() { return scene().ensure_system<eng::Input>(); }
    float top_inset() { return scene().ensure_system<eng::UISystem>().top_inset(); }
    bool wait_for(int most_frames, const std::function<bool()>& done) {
        for (int i = 0; i < most_frames && !done(); ++i) frames(1);
        return done();
    }

    fs::path dir_;
    std::unique_ptr<swerve::Game> game_;
    std::unique_ptr<swerve::FrontEnd> fe_;
};

TEST_F(FrontEndTest, AFullScreenAdKeepsEveryTouchAndKeyFromTheGame) {
    GameManager* gm = GameManager::inst;
    ASSERT_NE(gm, nullptr);
    gm->Load_AD_Reward();
    ASSERT_TRUE(wait_for(600, [] { return Util_AdMob::Can_Show_RewardAd(); }));
    gm->Show_AD_Reward();
    ASSERT_TRUE(wait_for(120, [&] { return game_->overlays().fullscreen_ad(); }));

    finger(SDL_FINGERDOWN, 0.5f, 0.5f);
    key(SDLK_RIGHT, true);
    frames(1);
    EXPECT_EQ(input().touch_count(), 0) << "the touch stayed on the ad";
    EXPECT_FALSE(input().key("Right")) << "and so did the key";
    finger(SDL_FINGERUP, 0.5f, 0.5f);
    key(SDLK_RIGHT, false);
    frames(1);
    EXPECT_EQ(state(), "MM");

    // Once the ad has closed, the same touch reaches the game.
    ASSERT_TRUE(wait_for(60 * 40, [&] { return !game_->overlays().fullscreen_ad(); })); // a rewarded video runs 30 s
    frames(2);
    finger(SDL_FINGERDOWN, 0.5f, 0.5f);
    frames(1);
    EXPECT_EQ(input().touch_count(), 1);
    finger(SDL_FINGERUP, 0.5f, 0.5f);
    frames(1);
}

TEST_F(FrontEndTest, ABannerAtTheBottomLeavesTheLayoutWhereItIs) {
    const struct {
        sdk::ads::AdPosition position;
        bool moves_ui;
    } cases[] = {{sdk::ads::AdPosition::Bottom, false}, {sdk::ads::AdPosition::Top, true}};
    for (auto& c : cases) {
        SCOPED_TRACE(sdk::ads::ad_position_name(c.position));
        auto banner = Util_AdMob::Request_Banner(c.position, sdk::ads::AdSize::banner());
        ASSERT_TRUE(banner);
        frames(600); // loaded and shown
        EXPECT_EQ(top_inset() > 0, c.moves_ui) << top_inset();
        Util_AdMob::Close_Banner(banner);
        frames(30);
        EXPECT_EQ(top_inset(), 0.0f);
    }
}

// A window taller than 9:16 (a phone's page, a window pulled taller) gets a screen of its shape up to
// 9:21, with the road just as wide; a wider one keeps the 9:16 screen between bars.
TEST_F(FrontEndTest, ATallerWindowGetsATallerScreenWithTheRoadAsWide) {
    const struct {
        int w, h, screen;
    } cases[] = {{540, 960, 1920}, {390, 844, 2337}, {540, 1260, 2520}, {540, 1261, 2520}, {960, 540, 1920}, {540, 959, 1920}};
    for (const auto& c : cases) {
        SDL_Event e{};
        e.type = SDL_WINDOWEVENT;
        e.window.event = SDL_WINDOWEVENT_SIZE_CHANGED;
        e.window.data1 = c.w;
        e.window.data2 = c.h;
        push(e);
        frames(2);
        EXPECT_EQ(game_->screen_height(), c.screen) << c.w << " x " << c.h;
        EXPECT_EQ(scene().ensure_system<eng::UISystem>().screen_size().y, static_cast<float>(c.screen));
        const eng::Camera* cam = eng::Camera::main();
        ASSERT_NE(cam, nullptr);
        EXPECT_NEAR(cam->half_height() * cam->aspect(), 4.9f * 0.5625f, 1e-3f) << "the road's width at " << c.w << " x " << c.h;
    }
}

TEST_F(FrontEndTest, LosingFocusInARunBringsUpThePauseScreen) {
    ASSERT_NE(GamePlayManager::inst, nullptr);
    GamePlayManager::inst->OnGamePlay();
    frames(60);
    ASSERT_EQ(state(), "IG");
    ASSERT_GT(scene().time().time_scale, 0.5f);
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
    push(e);
    frames(2);
    EXPECT_LT(scene().time().time_scale, 0.01f) << "the run holds still";
    e.window.event = SDL_WINDOWEVENT_FOCUS_GAINED;
    push(e);
    frames(10);
    EXPECT_LT(scene().time().time_scale, 0.01f) << "coming back, the player resumes it, not the window";
}

// The stick passes 0.6 of its travel to press, and comes back under 0.3 to let go; in between it stays.
TEST_F(FrontEndTest, TheLeftStickUpAndDownActAsTheArrowKeys) {
    const struct {
        Sint16 value;
        bool up, down;
    } steps[] = {
        {-19660, false, false}, // 0.6 of the way up: not past it
        {-19700, true, false},  // just past: Up
        {-13000, true, false},  // back to 0.4: still held
        {-9500, false, false},  // under 0.3: let go
        {32767, false, true},   // all the way down: Down
        {-32768, true, false},  // straight across to up: Down lets go, Up goes down
        {0, false, false},
    };
    for (auto& s : steps) {
        SCOPED_TRACE(s.value);
        stick(SDL_CONTROLLER_AXIS_LEFTY, s.value);
        frames(1);
        EXPECT_EQ(input().key("Up"), s.up);
        EXPECT_EQ(input().key("Down"), s.down);
    }
}

} // namespace
