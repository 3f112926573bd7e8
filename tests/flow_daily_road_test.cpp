// The daily road on the real level: every attempt of a day meets the same traffic however it is
// driven, the car is lent (nothing bought, nothing sent as a selection, the player's own car back
// afterwards), no revive is offered, the day's attempts and best reach the committed store, and the
// ghost drives the best attempt's line.
#include "app/daily.h"
#include "app/game.h"
#include "app/replay.h"
#include "driving/PlayerController.h"
#include "engine/box_collider2d.h"
#include "engine/log.h"
#include "engine/ui_system.h"
#include "flow/DailyRoad.h"
#include "flow/GameManager.h"
#include "flow/GamePlayManager.h"
#include "process_state.h"
#include "values/value_reads.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

struct Spawn {
    long frame = 0; // frames since the attempt began
    std::string name;
    int lane = 0;
};

class DailyRoadGame : public ::testing::Test {
protected:
    void SetUp() override {
        reset_process_state();
        eng::Log::set_console(false);
        dir_ = std::filesystem::temp_directory_path() / ("swerve-daily-test-" + std::to_string(::getpid()));
        std::filesystem::remove_all(dir_);
        swerve::Options o;
        o.headless = true;
        o.scene_file = std::string(SWERVE_DATA_DIR) + "/scenes/gameplay.json";
        o.settings_file = std::string(SWERVE_DATA_DIR) + "/settings.json";
        o.data_dir = dir_.string();
        DailyRoad::today = "2027-01-02";
        game_ = std::make_unique<swerve::Game>(o);
        std::string error;
        ASSERT_TRUE(game_->start(&error)) << error;
        frames(2);
        ASSERT_NE(DailyRoad::inst, nullptr);
        ASSERT_NE(GamePlayManager::inst, nullptr);
    }
    void TearDown() override {
        if (game_) game_->quit();
        game_.reset();
        DailyRoad::today.clear();
        reset_process_state();
        std::filesystem::remove_all(dir_);
    }
    void frames(long n) {
        for (long i = 0; i < n; ++i) game_->frame();
    }
    void click(const char* path) {
        eng::Object* o = game_->scene().find(path);
        ASSERT_NE(o, nullptr) << path;
        ASSERT_TRUE(o->active_in_hierarchy()) << path;
        std::string why;
        ASSERT_TRUE(game_->scene().ensure_system<eng::UISystem>().press(o, &why)) << path << ": " << why;
    }
    std::string state() { return values::read_text(GameManager::GV_GAMESTATE); }
    // Drives on (lane changes at the given seconds) until the game-over screen, noting the car's place
    // once a second; the score when the screen came up.
    float drive_to_game_over(std::vector<eng::Vec2>* line = nullptr, std::vector<int> changes = {}) {
        for (long f = 1; f < game_->frames_in(300); ++f) {
            for (int c : changes)
                if (f == c * 60L) GamePlayManager::inst->X_Switch_Lane(1);
            game_->frame();
            if (line && f % 60 == 0 && GamePlayManager::isPlaying) {
                eng::Vec3 p = player()->object()->position();
                line->push_back({p.x, p.y});
            }
            if (state() == "GG") return values::read_float(GameManager::GV_SCORE);
        }
        ADD_FAILURE() << "no game over in 300 s";
        return 0;
    }
    PlayerController* player() { return GamePlayManager::inst->playerController.get(); }
    // Plays `seconds` of an attempt that nothing can end (the car's collider off), steering as `steer`
    // says at each second, and notes each traffic car as it appears: when, which, in which lane.
    std::vector<Spawn> play_untouchable(double seconds, int steer) {
        std::vector<Spawn> out;
        std::vector<eng::Ref<eng::Object>> seen;
        eng::Object* traffic = GamePlayManager::inst->trafficContainer.get();
        long n = game_->frames_in(seconds);
        for (long f = 0; f < n; ++f) {
            if (auto* c = player()->object()->get_component<eng::BoxCollider2D>()) c->set_enabled(false);
            if (f % 60 == 30) GamePlayManager::inst->X_Switch_Lane((f / 60) % 2 == 0 ? steer : -steer);
            game_->frame();
            for (int i = 0; i < traffic->child_count(); ++i) {
                eng::Object* car = traffic->child(i);
                bool known = false;
                for (auto& r : seen) known = known || r.get() == car;
                if (known) continue;
                seen.emplace_back(car);
                out.push_back({f, car->name(), static_cast<int>(std::lround(car->position().x))});
            }
        }
        return out;
    }
    std::filesystem::path dir_;
    std::unique_ptr<swerve::Game> game_;
};

TEST_F(DailyRoadGame, EveryAttemptOfTheDayMeetsTheSameTrafficHoweverItIsDriven) {
    // Three ways into an attempt: from the menu, from the menu again after leaving one, and by
    // restarting after a game over; each steered differently.
    click("DailyUI/Menu/Daily");
    click("DailyUI/DailyScreen/Drive");
    ASSERT_EQ(state(), "IG");
    std::vector<Spawn> first = play_untouchable(30, 0);
    GamePlayManager::inst->OnQuit();
    frames(30);
    ASSERT_EQ(state(), "MM");
    click("DailyUI/Menu/Daily");
    click("DailyUI/DailyScreen/Drive");
    std::vector<Spawn> second = play_untouchable(30, 1);
    GamePlayManager::inst->OnGameOver();
    frames(game_->frames_in(4.5));
    ASSERT_EQ(state(), "GG");
    click("UI/GG/Restart");
    std::vector<Spawn> third = play_untouchable(30, -1);

    ASSERT_GE(first.size(), 10u) << "30 s of the day's road bring traffic";
    for (const auto* other : {&second, &third}) {
        ASSERT_EQ(other->size(), first.size());
        for (size_t i = 0; i < first.size(); ++i) {
            EXPECT_EQ((*other)[i].name, first[i].name) << "car " << i;
            EXPECT_EQ((*other)[i].lane, first[i].lane) << "car " << i;
            // Timers run on summed float time, which may put a spawn one frame either side.
            EXPECT_NEAR((*other)[i].frame, first[i].frame, 1) << "car " << i;
        }
    }
    EXPECT_EQ(DailyRoad::inst->Attempts_Today(), 3);
    EXPECT_EQ(game_->prefs().get_int(DailyRoad::GV_DAILYTRIES, -1), 3) << "each attempt is committed";
}

TEST_F(DailyRoadGame, TheDailyButtonShowsOnlyOnTheBareMenu) {
    // Its canvas lies above the main UI: a screen opened over the menu must not have it on top.
    eng::Object* button = game_->scene().find("DailyUI/Menu/Daily");
    ASSERT_NE(button, nullptr);
    struct Case {
        const char* open;  // pressed first (null: nothing)
        const char* close; // pressed after the check
        bool shown;
    } cases[] = {
        {nullptr, nullptr, true},
        {"UI/MM/Settings", "UI/Settings/Close", false},
        {"UI/MM/About", "UI/About/Close", false},
        {"UI/MM/Play", nullptr, false},
    };
    for (auto& c : cases) {
        if (c.open) click(c.open);
        frames(2);
        EXPECT_EQ(button->active_in_hierarchy(), c.shown) << (c.open ? c.open : "the menu");
        if (c.close) click(c.close);
        frames(2);
    }
}

TEST_F(DailyRoadGame, TheCarIsLentNotBoughtAndNoReviveIsOffered) {
    int32_t coins = values::read_int(GameManager::GV_COIN);
    std::string own = values::read_text(GameManager::GV_CAROWN);
    std::string own_car = player()->object()->name();
    ASSERT_EQ(own.at(0), '0') << "the loaned car is one the player does not own";
    click("DailyUI/Menu/Daily");
    click("DailyUI/DailyScreen/Drive");
    EXPECT_EQ(player()->object()->name(), "Hatchback");
    EXPECT_EQ(values::read_int(GameManager::GV_COIN), coins) << "nothing is paid for the loan";
    float score = drive_to_game_over();
    for (auto& offer : GamePlayManager::inst->reviveOptions) EXPECT_FALSE(offer->active_self()) << offer->name();
    EXPECT_EQ(values::read_text(GameManager::GV_CAROWN), own);
    EXPECT_EQ(game_->prefs().get_string(GameManager::GV_CAROWN, "?"), own);
    ASSERT_GT(score, 10);
    EXPECT_EQ(game_->prefs().get_float(DailyRoad::GV_DAILYBEST, -1), score) << "the day's best is committed";
    EXPECT_EQ(game_->prefs().get_string(DailyRoad::GV_DAILYDAY, "?"), "2027-01-02");

    click("UI/GG/Menu");
    frames(2);
    EXPECT_EQ(player()->object()->name(), own_car) << "the player's own car is back";
    EXPECT_FALSE(DailyRoad::inst->isDaily);
    // The shop still marks the player's own choice, and a plain run is no daily attempt.
    EXPECT_TRUE(GamePlayManager::inst->selectedFrames[8]->active_self());
    click("UI/MM/Play");
    frames(2);
    EXPECT_EQ(DailyRoad::inst->Attempts_Today(), 1);
}

TEST_F(DailyRoadGame, TheGhostDrivesTheBestAttemptsLineAndANewDayStartsOver) {
    click("DailyUI/Menu/Daily");
    click("DailyUI/DailyScreen/Drive");
    std::vector<eng::Vec2> line;
    drive_to_game_over(&line, {2, 5});
    ASSERT_GE(line.size(), 5u);
    EXPECT_EQ(DailyRoad::inst->ghostPoints, DailyRoad::inst->trackPoints);
    click("UI/GG/Restart");
    eng::Object* ghost = DailyRoad::inst->ghost.get();
    ASSERT_NE(ghost, nullptr);
    // This attempt cannot crash (its collider is off), so it outlives the best one and its ghost.
    for (size_t s = 0; s < line.size(); ++s) {
        for (int f = 0; f < 60; ++f) {
            if (auto* c = player()->object()->get_component<eng::BoxCollider2D>()) c->set_enabled(false);
            game_->frame();
        }
        ASSERT_TRUE(ghost->active_self()) << "second " << s + 1;
        // The ghost is where the best attempt's car was as long into it (a frame either side).
        EXPECT_NEAR(ghost->position().x, line[s].x, 0.1f) << "second " << s + 1;
        EXPECT_NEAR(ghost->position().y, line[s].y, 0.4f) << "second " << s + 1;
    }
    frames(60);
    EXPECT_FALSE(ghost->active_self()) << "the best attempt ended there: its ghost goes";

    // The next day: its own road, its own count, no ghost of yesterday's.
    GamePlayManager::inst->OnQuit();
    frames(2);
    DailyRoad::today = "2027-01-03";
    click("DailyUI/Menu/Daily");
    click("DailyUI/DailyScreen/Drive");
    frames(2);
    EXPECT_EQ(DailyRoad::inst->day, "2027-01-03");
    EXPECT_EQ(DailyRoad::inst->Attempts_Today(), 1);
    EXPECT_FALSE(ghost->active_self());
    EXPECT_NE(DailyRoad::Day_Seed("2027-01-02"), DailyRoad::Day_Seed("2027-01-03"));
}

// The day's best replay in replays/ is a file of ours: the ghost takes its line back from it as it is,
// and never through a link planted in its place (refused by name, nothing drawn from what it names).
TEST_F(DailyRoadGame, TheGhostIsReadFromTodaysFileAndNeverThroughALink) {
    namespace fs = std::filesystem;
    swerve::Replay r;
    r.build = swerve::replay_build();
    r.line_day = DailyRoad::today;
    r.line_score = 500;
    r.line_step = DailyRoad::inst->trackStep;
    r.line = {{0, 0}, {0, 1}, {0, 2}};
    r.frames = 1;
    r.checks.push_back({1, 0, {}});
    fs::path folder = dir_ / "replays";
    fs::create_directories(folder);
    fs::path file = folder / "daily-2027-01-02.replay", elsewhere = dir_ / "elsewhere.replay";
    std::string error;
    ASSERT_TRUE(swerve::save_replay(elsewhere.string(), r, &error)) << error;
    fs::create_symlink(elsewhere, file);

    swerve::load_daily_ghost(folder.string());
    EXPECT_EQ(eng::Log::count("the daily ghost is not drawn: " + file.string() + ": is a link, not a file"), 1u);
    EXPECT_EQ(DailyRoad::inst->ghostPoints, 0);
    EXPECT_TRUE(fs::is_symlink(file)) << "the link itself is left alone";

    fs::remove(file);
    fs::rename(elsewhere, file);
    swerve::load_daily_ghost(folder.string());
    EXPECT_EQ(DailyRoad::inst->ghostPoints, 3) << "the same file, where it belongs, draws the ghost";
}

} // namespace
