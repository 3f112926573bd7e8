// The run's look beside the renderers, on the real level: the boost view pulls the camera back and
// eases it back, with speed lines and an exhaust flare while it lasts; a crash shakes the view and
// flashes, unless the player asked for reduced motion; traffic and pickups get their lights and glow.
#include "app/game.h"
#include "driving/PlayerController.h"
#include "engine/box_collider2d.h"
#include "engine/camera.h"
#include "engine/draw_list.h"
#include "engine/ui_rect.h"
#include "engine/ui_system.h"
#include "flow/FeelFx.h"
#include "flow/GamePlayManager.h"
#include "flow/NearMiss.h"
#include "scene_utils/Util_FxPulse.h"
#include "scene_utils/Util_PlayerOptions.h"

#include "process_state.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>
#include <unistd.h>

namespace {

class FeelFxTest : public ::testing::Test {
protected:
    void SetUp() override {
        reset_process_state();
        dir_ = std::filesystem::temp_directory_path() / ("swerve-feel-fx-" + std::to_string(::getpid()));
        std::filesystem::remove_all(dir_);
        swerve::Options o;
        o.headless = true;
        o.seed = 5;
        o.scene_file = std::string(SWERVE_DATA_DIR) + "/scenes/gameplay.json";
        o.settings_file = std::string(SWERVE_DATA_DIR) + "/settings.json";
        o.data_dir = dir_.string();
        game_ = std::make_unique<swerve::Game>(o);
        std::string error;
        ASSERT_TRUE(game_->start(&error)) << error;
        run(0.1f);
        GamePlayManager::inst->OnGamePlay();
        // The road kept empty: the figures are about the view, not about dodging.
        for (auto& s : GamePlayManager::inst->spawners) s->canSpawn = false;
        run(2);
    }
    void TearDown() override {
        if (game_) game_->quit();
        game_.reset();
        std::filesystem::remove_all(dir_);
        reset_process_state();
    }
    void run(float seconds) {
        for (long i = game_->frames_in(seconds); i > 0; --i) {
            for (auto& s : GamePlayManager::inst->spawners) s->canSpawn = false;
            game_->frame();
        }
    }
    eng::DrawList& drawn() {
        list_.build(game_->scene(), {1080, 1920});
        return list_;
    }
    int speed_lines() {
        int n = 0;
        for (const eng::WorldDraw& d : drawn().world) n += d.sorting_order == 10 && d.shape == eng::RenderShape::Rect;
        return n;
    }
    static PlayerController* pc() { return GamePlayManager::inst->playerController.get(); }
    static eng::Camera* cam() { return eng::Camera::main(); }

    std::filesystem::path dir_;
    std::unique_ptr<swerve::Game> game_;
    eng::DrawList list_;
};

TEST_F(FeelFxTest, BoostPullsTheViewBackEasingInAndOut) {
    FeelFx* fx = FeelFx::inst;
    ASSERT_NE(fx, nullptr);
    const float size = cam()->orthographic_size(), above = cam()->object()->local_position().y;
    EXPECT_EQ(speed_lines(), 0);
    GamePlayManager::inst->X_Set_Boost(1);
    run(fx->boostEaseIn / 2);
    float half = cam()->orthographic_size();
    EXPECT_GT(half, size);
    EXPECT_LT(half, size * fx->boostZoom);
    EXPECT_GT(speed_lines(), 0);
    run(fx->boostEaseIn / 2 + 0.05f);
    EXPECT_FLOAT_EQ(cam()->orthographic_size(), size * fx->boostZoom);
    EXPECT_FLOAT_EQ(cam()->object()->local_position().y, above + fx->boostLead);
    // While the view zooms its pictures are drawn for one of its ends; once it rests, for the view itself.
    EXPECT_EQ(eng::DrawList::options().art_orthographic_size, 0);
    GamePlayManager::inst->X_Set_Boost(0);
    run(fx->boostEaseOut / 2);
    EXPECT_GT(cam()->orthographic_size(), size);
    float art = eng::DrawList::options().art_orthographic_size;
    EXPECT_TRUE(art == size || art == size * fx->boostZoom) << art;
    run(fx->boostEaseOut / 2 + 0.05f);
    EXPECT_FLOAT_EQ(cam()->orthographic_size(), size);
    EXPECT_FLOAT_EQ(cam()->object()->local_position().y, above);
    EXPECT_EQ(speed_lines(), 0);

    // Reduced motion keeps the pull-back (it is what gives the warning) but draws no lines.
    Util_FxPulse::reducedMotion = true;
    GamePlayManager::inst->X_Set_Boost(1);
    run(fx->boostEaseIn + 0.05f);
    EXPECT_FLOAT_EQ(cam()->orthographic_size(), size * fx->boostZoom);
    EXPECT_EQ(speed_lines(), 0);
}

// Vibration: the front-end's sink (gamepad rumble, the browser's Vibration API) gets a strong pulse at a
// crash and a light one at a near miss; none at all once the player has switched vibration off.
TEST_F(FeelFxTest, HapticsPulseAtACrashAndNotWhenSwitchedOff) {
    struct Case {
        const char* name;
        bool on;
    };
    for (const Case& c : {Case{"On", true}, Case{"Off", false}}) {
        SCOPED_TRACE(c.name);
        std::vector<std::pair<float, int>> felt;
        game_->haptics().sink = [&felt](float strength, int ms) { felt.emplace_back(strength, ms); };
        auto* options = const_cast<Util_PlayerOptions*>(Util_PlayerOptions::current);
        ASSERT_NE(options, nullptr);
        if (options->haptics != c.on) options->Toggle_Haptics();
        if (!c.on) {
            GamePlayManager::inst->OnQuit();
            GamePlayManager::inst->OnGamePlay();
            run(2);
            felt.clear();
        }
        NearMiss::inst->Near_Miss();
        run(1.0f / 60);
        eng::Object* wall = game_->scene().create_object("Wall");
        wall->set_tag("Car");
        wall->set_layer(11);
        eng::Vec3 p = pc()->object()->position();
        wall->set_position({p.x, p.y + 4, 0});
        wall->add_component<eng::BoxCollider2D>()->set_size({2.5f, 0.5f});
        for (int i = 0; i < 300 && !pc()->isDirty; ++i) run(1.0f / 60);
        ASSERT_TRUE(pc()->isDirty) << "no crash";
        game_->scene().destroy(wall);
        run(0.5f);
        if (c.on) {
            ASSERT_EQ(felt.size(), 2u);
            EXPECT_LT(felt[0].first, 0.5f); // the near miss: light and short
            EXPECT_LT(felt[0].second, 100);
            EXPECT_EQ(felt[1].first, 1.0f); // the crash: strong and long
            EXPECT_GE(felt[1].second, 300);
        } else {
            EXPECT_TRUE(felt.empty());
        }
    }
    game_->haptics().sink = nullptr;
}

// The volume sliders step in tenths from 0 to 10 and save each step; at an end a press changes and
// saves nothing. What the mixer is given follows them.
TEST_F(FeelFxTest, VolumeSlidersStepWithinTheirEndsAndAreSaved) {
    auto* o = const_cast<Util_PlayerOptions*>(Util_PlayerOptions::current);
    ASSERT_NE(o, nullptr);
    struct Case {
        const char* name;
        int from;
        int step;
        int to;
    };
    const Case cases[] = {{"UpToTheTop", 9, 1, 10}, {"PastTheTop", 10, 1, 10}, {"DownToNone", 1, -1, 0}, {"PastNone", 0, -1, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        o->musicVolume = c.from;
        game_->prefs().set_int("Opt_MusicVolume", 77); // a mark: a press that saves overwrites it
        if (c.step > 0) o->Music_Volume_Up();
        else o->Music_Volume_Down();
        EXPECT_EQ(o->musicVolume, c.to);
        EXPECT_EQ(game_->prefs().get_int("Opt_MusicVolume", -1), c.to != c.from ? c.to : 77);
    }
    o->effectsVolume = 10;
    o->Effects_Volume_Down();
    run(1.0f / 60);
    EXPECT_EQ(game_->prefs().get_int("Opt_EffectsVolume", -1), 9);
}

// The on-screen pads never cover the player's car: in each hand's layout, with the car settled in each
// lane and with the view at rest or pulled back by a boost, no pad's rect meets the car's on the screen,
// and every pad is wholly on it.
TEST_F(FeelFxTest, TouchPadsNeverCoverThePlayersCar) {
    auto* o = const_cast<Util_PlayerOptions*>(Util_PlayerOptions::current);
    ASSERT_NE(o, nullptr);
    eng::Scene& scene = game_->scene();
    const char* pads[] = {"UI/IG/TouchButtons/Left", "UI/IG/TouchButtons/Right", "UI/IG/TouchButtons/Boost"};
    auto car_rect = [&] {
        const eng::Object* car = pc()->object();
        eng::Vec3 p = car->position(), s = car->lossy_scale();
        eng::Vec2 half{0.3f, 0.6f};
        if (auto* box = car->get_component<eng::BoxCollider2D>())
            half = {std::abs(box->size().x * s.x) / 2, std::abs(box->size().y * s.y) / 2};
        eng::Vec2 lo = cam()->world_to_screen_point({p.x - half.x, p.y - half.y, 0});
        eng::Vec2 hi = cam()->world_to_screen_point({p.x + half.x, p.y + half.y, 0});
        return eng::Rect{lo.x, lo.y, hi.x - lo.x, hi.y - lo.y};
    };
    auto meet = [](const eng::Rect& a, const eng::Rect& b) {
        return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
    };
    for (int hand : {0, 1, 2}) {
        while (o->hand != hand) o->Cycle_Hand();
        run(1.0f / 60);
        for (int step : {0, -1, 1, 1}) { // the middle lane, the left, the middle again, the right
            if (step != 0) GamePlayManager::inst->X_Switch_Lane(step);
            for (float boost : {0.0f, 1.0f}) {
                SCOPED_TRACE("hand " + std::to_string(hand) + ", lane " + std::to_string(pc()->targetLane) + ", boost " +
                             std::to_string(boost));
                GamePlayManager::inst->X_Set_Boost(boost);
                run(1.0f);
                eng::Rect car = car_rect();
                ASSERT_GT(car.width, 0);
                for (const char* name : pads) {
                    SCOPED_TRACE(name);
                    eng::Object* pad = scene.find(name);
                    ASSERT_NE(pad, nullptr);
                    eng::Rect r = pad->get_component<eng::UIRect>()->screen_rect();
                    EXPECT_FALSE(meet(r, car)) << "pad " << r.x << "," << r.y << " " << r.width << "x" << r.height << ", car "
                                               << car.x << "," << car.y << " " << car.width << "x" << car.height;
                    EXPECT_GE(r.x, 0);
                    EXPECT_GE(r.y, 0);
                    EXPECT_LE(r.x + r.width, 1080);
                }
            }
        }
        GamePlayManager::inst->X_Set_Boost(0);
    }
}

TEST_F(FeelFxTest, ACrashShakesAndFlashesUnlessMotionIsReduced) {
    struct Case {
        const char* name;
        bool reduced;
    };
    for (const Case& c : {Case{"Plain", false}, Case{"ReducedMotion", true}}) {
        SCOPED_TRACE(c.name);
        if (c.reduced) {
            GamePlayManager::inst->OnQuit();
            GamePlayManager::inst->OnGamePlay();
            run(2);
        }
        Util_FxPulse::reducedMotion = c.reduced;
        FeelFx* fx = FeelFx::inst;
        eng::Object* wall = game_->scene().create_object("Wall");
        wall->set_tag("Car");
        wall->set_layer(11);
        eng::Vec3 p = pc()->object()->position();
        wall->set_position({p.x, p.y + 4, 0});
        wall->add_component<eng::BoxCollider2D>()->set_size({2.5f, 0.5f});
        for (int i = 0; i < 300 && !pc()->isDirty; ++i) run(1.0f / 60);
        ASSERT_TRUE(pc()->isDirty) << "no crash";
        game_->scene().destroy(wall);
        // The frame of the crash and the next: a white panel over the world, the world moved.
        eng::DrawList& list = drawn();
        bool flash = !list.ui.empty() && list.ui.front().kind == eng::UIDraw::Kind::Panel && list.ui.front().rect.width == 1080 &&
                     list.ui.front().color.r == 1 && list.ui.front().color.a > 0;
        EXPECT_EQ(flash, !c.reduced);
        EXPECT_EQ(fx->shake > 0, !c.reduced);
        EXPECT_EQ(fx->flash > 0, !c.reduced);
        run(fx->shakeTime + fx->flashTime);
        EXPECT_EQ(fx->shake, 0);
        EXPECT_EQ(fx->flash, 0);
        // The view eases to show the wreck in the upper half, above the game-over buttons.
        run(fx->crashEase);
        float camY = cam()->object()->position().y, carY = pc()->object()->position().y;
        EXPECT_GT(carY - camY, 0.5f);
    }
}

} // namespace
