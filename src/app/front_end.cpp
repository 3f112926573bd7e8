#include "app/front_end.h"

#include "app/game.h"
#include "app/replay.h"
#include "app/replay_view.h"
#include "engine/files.h"
#include "engine/json_fields.h"
#include "engine/json_file.h"
#include "engine/input.h"
#include "engine/log.h"
#include "engine/ui_system.h"
#include "values/Util_GlobalValues.h"
#include "values/keys.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <thread>

#include <sys/stat.h>

namespace swerve {
namespace {

std::string size_file(const Game& g) { return g.options().data_dir + "/window.json"; }

} // namespace

void paint_frame(plat::SdlDraw& draw, eng::DrawList& list, Game& game) {
    eng::Vec2 screen{static_cast<float>(draw.width()), static_cast<float>(draw.height())};
    list.build(game.scene(), screen);
    if (const ReplayView* replay = ReplayView::showing()) replay->show(list, screen); // the crash again
    draw.draw(list);
    game.overlays().paint(draw, game);
}

bool read_window_size(const std::string& path, int* width, int* height, std::string* why) {
    why->clear();
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return false; // none yet: nothing to say
    if (S_ISLNK(st.st_mode)) {
        *why = path + ": is a link, not a file; it is left alone";
        return false;
    }
    nlohmann::json j;
    if (!eng::read_json_file(path, j, why, kWindowSizeLimits)) return false;
    eng::JsonFields f(j, path);
    int64_t w = f.integer("width", kMinWindowWidth, kMaxWindowSide);
    int64_t h = f.integer("height", kMinWindowHeight, kMaxWindowSide);
    if (!f.ok()) {
        *why = f.problem();
        return false;
    }
    *width = static_cast<int>(w);
    *height = static_cast<int>(h);
    return true;
}

std::unique_ptr<FrontEnd> FrontEnd::open(Game& game, std::string* error, Mode mode) {
    std::unique_ptr<FrontEnd> fe(new FrontEnd(game, mode));
    plat::WindowConfig cfg;
    // The size the player left the window at, when it is sane; anything else is said and ignored.
    int width = 0, height = 0;
    std::string why;
    if (read_window_size(size_file(game), &width, &height, &why)) {
        cfg.width = width;
        cfg.height = height;
    } else if (!why.empty()) {
        eng::Log::warning(why + "; the window opens at its usual size");
    }
    fe->window_ = plat::Window::open(cfg, error);
    if (!fe->window_) return nullptr;
    fe->width_ = cfg.width;
    fe->height_ = cfg.height;
    fe->draw_ = std::make_unique<plat::SdlDraw>(fe->window_->renderer(), cfg.canvas_width, cfg.canvas_height);
    fe->fit_canvas();
    // The speakers play the mix, unless the mix goes to a file (one reader of the mixer at a time); with
    // no audio device the game plays on silent after one warning.
    if (game.options().audio_out_file.empty() && mode.sound) {
        // The window is up before the sounds are: they are made on a worker thread meanwhile.
        fe->sound_ = std::make_unique<plat::SdlAudio>(game.audio(plat::AudioMixer::Synthesis::InBackground));
#ifndef __EMSCRIPTEN__
        fe->sound_->open();
#endif
        // A page may not play sound before the player's first touch, click or key: until then it neither
        // opens the device nor makes the clips, so its start-up is the picture's alone (begin_frame).
    }
    // Vibration through the gamepads' rumble (the browser's own is set by the page's loop).
    plat::Window* w = fe->window_.get();
    game.haptics().sink = [w](float strength, int ms) { w->rumble(strength, ms); };
    fe->last_ = std::chrono::steady_clock::now();
    return fe;
}

FrontEnd::~FrontEnd() {
    game_.haptics().sink = nullptr; // it shakes through this window's gamepads
    save_window_size();
    sound_.reset();
    draw_.reset();
    window_.reset();
}

float window_frame_seconds(float measured) {
    return std::clamp(measured, static_cast<float>(kMinFrameSeconds), 0.1f);
}

float FrontEnd::begin_frame() {
    window_->pump(game_.scene(), *this);
#ifdef __EMSCRIPTEN__
    // After the first touch, click or key: the device opens and the clips are made a slice a frame
    // (kSoundSliceMs), so that no frame stalls on a whole song; the sound starts once all are there.
    if (sound_ && gestured_) {
        if (!sound_->is_open() && !sound_tried_) {
            sound_tried_ = true;
            sound_->open();
        }
        game_.audio().make_some(kSoundSliceMs);
    }
#endif
    auto now = std::chrono::steady_clock::now();
    float dt = std::chrono::duration<float>(now - last_).count();
    last_ = now;
    frame_start_ = now;
    return window_frame_seconds(dt);
}

void FrontEnd::end_frame() {
    paint_frame(*draw_, list_, game_);
    window_->present();
    if (!first_drawn_) {
        first_drawn_ = true; // how long start-up took shows in the log from here
        eng::Log::info("first frame drawn");
    }
#ifdef __EMSCRIPTEN__
    return; // the page's animation frames pace the loop
#endif
    if (!window_->vsync()) {
        // No vsync (a software renderer, a virtual display): hold to the game's target rate.
        int rate = game_.scene().time().target_frame_rate > 0 ? game_.scene().time().target_frame_rate : 60;
        auto due = frame_start_ + std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(1.0 / rate));
        std::this_thread::sleep_until(due);
    }
}

// Watching a replay, the window's input is the viewer's, not the run's: none of it reaches the game.
bool FrontEnd::pointer(int, eng::Vec2 p, plat::PointerPhase phase) {
    if (phase == plat::PointerPhase::Down) gestured_ = true;
    return mode_.watch || game_.overlays().pointer(p, phase);
}

bool FrontEnd::key(std::string_view name, bool down) {
    if (down) gestured_ = true;
    return mode_.watch || game_.overlays().key(name, down);
}

void FrontEnd::focus(bool gained) {
    if (mode_.watch) return;
    eng::Scene& s = game_.scene();
    if (!gained) {
        s.ensure_system<eng::Input>().release_all();
        // A run does not go on while the player looks away: the pause screen is up when they return.
        const std::string* state = Util_GlobalValues::As_Text(Util_GlobalValues::Get_Value(values::keys::GameState));
        if (state && *state == "IG")
            if (eng::Object* pause = s.find("UI/IG/Pause")) s.ensure_system<eng::UISystem>().press(pause);
    }
    s.application_focus(gained);
}

void FrontEnd::minimized(bool now) {
    if (!mode_.watch) game_.scene().application_pause(now);
}

void FrontEnd::resized(int w, int h) {
    width_ = w;
    height_ = h;
    fit_canvas();
}

// A window (or page) taller than 9:16 gets a canvas of its shape, up to 9:21, instead of bars above
// and below; a wider one keeps the 9:16 canvas between bars at the sides.
void FrontEnd::fit_canvas() {
    int height = Game::screen_height_for(width_, height_);
    if (height == window_->canvas_height() && height == game_.screen_height()) return;
    window_->set_canvas_size(Game::kScreenWidth, height);
    draw_ = std::make_unique<plat::SdlDraw>(window_->renderer(), Game::kScreenWidth, height);
    game_.set_screen_height(height);
    eng::Log::info("the screen is " + std::to_string(Game::kScreenWidth) + " x " + std::to_string(height));
}

void FrontEnd::close() { game_.scene().time().quit_requested = true; }

void FrontEnd::function_key(int n) {
    if (n == 1) game_.overlays().toggle_debug();
}

void FrontEnd::save_window_size() {
    if (!window_ || mode_.watch) return; // a replay's data folder is a scratch one
    window_->size(width_, height_);
    std::string error;
    if (!eng::write_file_atomically(size_file(game_), nlohmann::json{{"width", width_}, {"height", height_}}.dump() + "\n",
                                    &error, eng::kPrivateFileMode))
        eng::Log::warning("the window's size is not kept: " + error);
}

} // namespace swerve
