// The desktop window on SDL2: a portrait window showing the reference canvas letterboxed, and the
// events it receives turned into the engine's input (touches by finger, keys by name, gamepads as
// keys) and into lifecycle notifications. Pointer and key events reach the UI through its queue, so
// they are routed inside the next frame.
#pragma once

#include "engine/math.h"

#include <SDL.h>

#include <cstdint>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace eng {
class Scene;
}

namespace plat {

enum class PointerPhase { Down, Move, Up };

// What the application hears from the window. A handler that returns true from pointer or key has
// taken the event (an overlay on top of the game), and the scene does not see it.
struct WindowHandler {
    virtual ~WindowHandler() = default;
    virtual bool pointer(int /*finger*/, eng::Vec2 /*canvas point, origin bottom left*/, PointerPhase) { return false; }
    virtual bool key(std::string_view /*engine key name*/, bool /*down*/) { return false; }
    virtual void focus(bool /*gained*/) {}
    virtual void minimized(bool /*now*/) {}
    virtual void resized(int /*w*/, int /*h*/) {}
    virtual void close() {}
    virtual void function_key(int /*n*/) {}
};

struct WindowConfig {
    std::string title = "Swerve";
    int width = 540, height = 960;
    int canvas_width = 1080, canvas_height = 1920;
    bool vsync = true;
};

class Window {
public:
    // Null and *error (one line) when there is no display or no window can be made.
    static std::unique_ptr<Window> open(const WindowConfig& config, std::string* error);
    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    SDL_Renderer* renderer() const { return renderer_; }
    bool vsync() const { return vsync_; }
    // Takes every waiting event: input goes to the scene unless the handler takes it.
    void pump(eng::Scene& scene, WindowHandler& handler);
    void present();
    // Shakes every connected gamepad that can: strength 0..1 for `ms` milliseconds.
    void rumble(float strength, int ms);
    void size(int& w, int& h) const;
    // The canvas the renderer scales onto the window (letterboxed where the shapes differ).
    void set_canvas_size(int width, int height);
    int canvas_height() const { return config_.canvas_height; }

    // Engine key name of an SDL key, or empty for keys the game does not use.
    static std::string_view key_name(SDL_Keycode k);

private:
    Window() = default;
    bool to_canvas(float canvas_x, float canvas_y, eng::Vec2& out, bool clamp) const;
    int finger_slot(SDL_FingerID id, bool create);
    void key_event(eng::Scene& scene, WindowHandler& handler, std::string_view name, bool down);
    void pointer_event(eng::Scene& scene, WindowHandler& handler, int finger, eng::Vec2 p, PointerPhase phase);
    void axis(eng::Scene& scene, WindowHandler& handler, int which, float value);

    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    WindowConfig config_;
    bool vsync_ = false;
    bool mouse_down_ = false;
    // Slot i holds the platform finger (or the mouse) that is the engine's finger i: a finger going down
    // takes the lowest free slot, so the first finger on the screen is finger 0, as on a phone, and the
    // touch input's swipe and two-finger angle follow touches and the mouse alike.
    std::vector<SDL_FingerID> fingers_;
    static constexpr SDL_FingerID kMouseFinger = INT64_MIN;
    std::vector<SDL_GameController*> pads_;
    int stick_x_ = 0, stick_y_ = 0; // -1, 0, 1: where each stick axis is held
    bool trigger_ = false;
};

} // namespace plat
