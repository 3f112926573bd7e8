// What the application manager's and the gameplay manager's tests share: a temporary player data
// directory with a real preference store, the deployment settings, the SDK stand-ins on the virtual
// clock with fixed times (so that the tests know when things land), a fresh process's state before and
// after, and a scene that is run in 1/60 s frames.
#pragma once

#include "engine/log.h"
#include "engine/prefs.h"
#include "engine/scene.h"
#include "engine/settings.h"
#include "process_state.h"
#include "sdk/sdk.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

class GameSessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = (std::filesystem::temp_directory_path() / "swerve-session-test-XXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
        eng::Log::set_console(false);
        eng::Log::clear();
        std::string error;
        ASSERT_TRUE(eng::Settings::load(std::string(SWERVE_DATA_DIR) + "/settings.json", (dir_ / "none.json").string(), &error))
            << error;
        reset_process_state();
        ASSERT_TRUE(prefs_.open((dir_ / "prefs").string()));
        Util_GlobalValues::Set_Store(&prefs_);
        sdk_ = eng::Settings::root()["sdk"].get<sdk::Settings>();
        sdk_.ads.load_seconds_min = sdk_.ads.load_seconds_max = 1.0;
        sdk_.ads.fill_rate = 1.0;
        sdk_.ads.rewarded_show_seconds = 3;
    }
    void TearDown() override {
        scene_.reset();
        sdk::shutdown();
        reset_process_state();
        Util_GlobalValues::Set_Store(nullptr);
        prefs_.close();
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }

    // Starts the stand-ins and loads `doc` into a new current scene, as the game does at start-up.
    bool load_scene(const nlohmann::json& doc, const std::string& label) {
        EXPECT_TRUE(sdk::start(sdk_, (dir_ / "sdk").string(), sdk::ClockMode::Virtual));
        scene_ = std::make_unique<eng::Scene>();
        scene_->make_current();
        sdk::attach(scene_->main_queue());
        std::string error;
        bool ok = scene_->load_json(doc, label, &error);
        EXPECT_TRUE(ok) << error;
        return ok;
    }
    void run(double seconds) {
        for (long i = std::max(1L, std::lround(seconds * 60)); i > 0; --i) scene_->frame(1.0f / 60.0f);
    }

    // What the file on the disk holds under key (another connection's read, as the next start would
    // see it), or def: pending writes that were never committed do not count.
    int on_disk_int(const std::string& key, int def) const {
        eng::PrefStore disk;
        return disk.open((dir_ / "prefs").string()) ? disk.get_int(key, def) : def;
    }

    std::filesystem::path dir_;
    eng::PrefStore prefs_;
    sdk::Settings sdk_;
    std::unique_ptr<eng::Scene> scene_;
};
