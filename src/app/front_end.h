// The windowed front-end: the SDL window, the frame's drawing and the real clock, and what the
// window's events mean for the game (focus loss pauses a run, closing quits as the application does).
#pragma once

#include "engine/json_file.h"

#include "app/overlays.h"
#include "engine/draw_list.h"
#include "platform/sdl_audio.h"
#include "platform/sdl_draw.h"
#include "platform/window.h"

#include <chrono>
#include <memory>
#include <string>

namespace swerve {

class Game;

// Draws what the player sees (the scene, then the overlays) onto any SDL canvas.
void paint_frame(plat::SdlDraw& draw, eng::DrawList& list, Game& game);

// How the window is used: played, or watched (a replay: the game gets none of the window's input,
// focus or minimising, and plays silent unless the recording had its sound on).
// The window's size as the player left it, kept in the data folder's window.json.
inline constexpr int64_t kMinWindowWidth = 180, kMinWindowHeight = 320, kMaxWindowSide = 8192; // pixels
inline constexpr eng::JsonLimits kWindowSizeLimits{4096, 4, 64};
// Reads window.json: true with the size when it holds two whole numbers in range; false with *why
// naming the file, the key and what was expected otherwise (empty *why when there is no file yet).
// Never throws, never follows a link.
bool read_window_size(const std::string& path, int* width, int* height, std::string* why);

// The real time since the last frame (seconds) as the game takes it: capped at 0.1 s so that a stall
// does not become a burst of physics steps, and at least a replay's shortest frame (1 ms), since the
// session's replay records every frame's length and must play back.
float window_frame_seconds(float measured);

struct FrontEndMode {
    bool watch = false;
    bool sound = true;
};

class FrontEnd final : public plat::WindowHandler {
public:
    using Mode = FrontEndMode;
    // Null and *error (one line) without a display.
    static std::unique_ptr<FrontEnd> open(Game& game, std::string* error, Mode mode = FrontEndMode());
    ~FrontEnd() override;

    // Before a frame: the window's events, and the real time since the last frame (seconds,
    // capped so that a stall does not become a burst of physics steps).
    float begin_frame();
    // After a frame: draw and show it, then wait for the next one when vsync does not.
    void end_frame();

    // WindowHandler
    bool pointer(int finger, eng::Vec2 p, plat::PointerPhase phase) override;
    bool key(std::string_view name, bool down) override;
    void focus(bool gained) override;
    void minimized(bool now) override;
    void resized(int w, int h) override;
    void close() override;
    void function_key(int n) override;

private:
    FrontEnd(Game& game, Mode mode) : game_(game), mode_(mode) {}
    void save_window_size();
    void fit_canvas();

    Game& game_;
    Mode mode_;
    std::unique_ptr<plat::Window> window_;
    bool first_drawn_ = false;
    std::unique_ptr<plat::SdlDraw> draw_;
    std::unique_ptr<plat::SdlAudio> sound_;
    // The browser's sound waits for the player's first touch, click or key (begin_frame): then the
    // device opens and the clips are made, at most this many milliseconds of them a frame (a clip at least).
    static constexpr double kSoundSliceMs = 6;
    bool gestured_ = false;
    bool sound_tried_ = false;
    eng::DrawList list_;
    std::chrono::steady_clock::time_point last_;
    std::chrono::steady_clock::time_point frame_start_;
    int width_ = 540, height_ = 960;
};

} // namespace swerve
