#include "platform/window.h"

#include "engine/input.h"
#include "engine/log.h"
#include "engine/scene.h"
#include "engine/ui_system.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace plat {

namespace {

// Whether the renderer draws through an OpenGL whose rasteriser is software (llvmpipe, softpipe, swrast).
bool gl_draws_on_cpu(SDL_Renderer* r) {
    SDL_RendererInfo info;
    if (SDL_GetRendererInfo(r, &info) != 0 || !info.name || std::strncmp(info.name, "opengl", 6) != 0) return false;
    using GetString = const unsigned char* (*)(unsigned int);
    auto get = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
    if (!get) return false;
    constexpr unsigned int kGlRenderer = 0x1F01; // GL_RENDERER
    const char* name = reinterpret_cast<const char*>(get(kGlRenderer));
    if (!name) return false;
    for (const char* soft : {"llvmpipe", "softpipe", "swrast", "Software Rasterizer"})
        if (std::strstr(name, soft)) return true;
    return false;
}

} // namespace

std::unique_ptr<Window> Window::open(const WindowConfig& config, std::string* error) {
    // SDL would fall back to a console or dummy driver and "succeed" with nothing on the screen.
#ifndef __EMSCRIPTEN__ // on a web page the canvas is the display
    auto set = [](const char* v) { return v && *v; };
    if (!set(std::getenv("SDL_VIDEODRIVER")) && !set(std::getenv("DISPLAY")) && !set(std::getenv("WAYLAND_DISPLAY"))) {
        *error = "no display to open the window on (neither DISPLAY nor WAYLAND_DISPLAY is set); use --headless to run without one";
        return nullptr;
    }
#endif
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "1");
    SDL_SetHint(SDL_HINT_MOUSE_TOUCH_EVENTS, "0");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS | SDL_INIT_GAMECONTROLLER) != 0) {
        *error = std::string("no display to open the window on (") + SDL_GetError() + "); use --headless to run without one";
        return nullptr;
    }
#ifdef __EMSCRIPTEN__
    // The page's WebGL canvas: the renderer draws in 2D with no depth test, so the canvas gets no depth
    // buffer (one less buffer for the browser to clear every frame; software WebGL feels it).
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
#endif
    std::unique_ptr<Window> w(new Window());
    w->config_ = config;
    w->window_ = SDL_CreateWindow(config.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, config.width, config.height,
                                  SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (!w->window_) {
        *error = std::string("cannot open the window (") + SDL_GetError() + ")";
        return nullptr;
    }
    SDL_SetWindowMinimumSize(w->window_, 180, 320);
    Uint32 flags = SDL_RENDERER_ACCELERATED | (config.vsync ? SDL_RENDERER_PRESENTVSYNC : 0);
    w->renderer_ = SDL_CreateRenderer(w->window_, -1, flags);
    // An "accelerated" renderer on a GL that rasterises on the CPU (a virtual display, no GPU driver)
    // costs a whole frame in each present; SDL's own software renderer draws the same for far less.
    // A driver the player chose (SDL_RENDER_DRIVER) is kept.
    const char* chosen = std::getenv("SDL_RENDER_DRIVER");
    if (w->renderer_ && !(chosen && *chosen) && gl_draws_on_cpu(w->renderer_)) {
        SDL_DestroyRenderer(w->renderer_);
        w->renderer_ = nullptr;
    }
    if (!w->renderer_) w->renderer_ = SDL_CreateRenderer(w->window_, -1, SDL_RENDERER_SOFTWARE);
    if (!w->renderer_) {
        *error = std::string("cannot draw in the window (") + SDL_GetError() + ")";
        return nullptr;
    }
    SDL_RendererInfo info;
    if (SDL_GetRendererInfo(w->renderer_, &info) == 0) w->vsync_ = (info.flags & SDL_RENDERER_PRESENTVSYNC) != 0;
    SDL_RenderSetLogicalSize(w->renderer_, config.canvas_width, config.canvas_height);
    return w;
}

Window::~Window() {
    for (auto* p : pads_)
        if (p) SDL_GameControllerClose(p);
    // The renderer goes before the window it draws into.
    if (renderer_) SDL_DestroyRenderer(renderer_);
    if (window_) SDL_DestroyWindow(window_);
    // The video subsystem stays up until the process ends: shutting it down unloads the X helper
    // libraries SDL opened, with allocations of theirs still live (a leak report nobody can read).
}

void Window::present() { SDL_RenderPresent(renderer_); }

void Window::size(int& w, int& h) const { SDL_GetWindowSize(window_, &w, &h); }

void Window::set_canvas_size(int width, int height) {
    if (width == config_.canvas_width && height == config_.canvas_height) return;
    config_.canvas_width = width;
    config_.canvas_height = height;
    SDL_RenderSetLogicalSize(renderer_, width, height);
}

std::string_view Window::key_name(SDL_Keycode k) {
    switch (k) {
    case SDLK_LEFT: return "Left";
    case SDLK_RIGHT: return "Right";
    case SDLK_UP: return "Up";
    case SDLK_DOWN: return "Down";
    case SDLK_SPACE: return "Space";
    case SDLK_ESCAPE: return "Escape";
    case SDLK_AC_BACK: return "Escape";
    case SDLK_RETURN:
    case SDLK_KP_ENTER: return "Enter";
    case SDLK_TAB: return "Tab";
    case SDLK_BACKSPACE: return "Backspace";
    case SDLK_LSHIFT:
    case SDLK_RSHIFT: return "Shift";
    case SDLK_LCTRL:
    case SDLK_RCTRL: return "Control";
    default: break;
    }
    static const char* letters[] = {"A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M",
                                    "N", "O", "P", "Q", "R", "S", "T", "U", "V", "W", "X", "Y", "Z"};
    // SDL's keycodes for letters and digits are their ASCII values, so they are consecutive and
    // the difference is the index: SDLK_c - SDLK_a is 2, giving "C". The returned views point at
    // string literals and never dangle.
    static const char* digits[] = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"};
    if (k >= SDLK_a && k <= SDLK_z) return letters[k - SDLK_a];
    if (k >= SDLK_0 && k <= SDLK_9) return digits[k - SDLK_0];
    return {};
}

// Canvas pixels with the origin top left (SDL's renderer has already mapped mouse and touch events
// onto its logical size) to the engine's, origin bottom left. Points in the letterbox bars lie outside
// the canvas: false, unless `clamp` pulls them onto its edge (a finger that slid off still lifts).
bool Window::to_canvas(float lx, float ly, eng::Vec2& out, bool clamp) const {
    float W = static_cast<float>(config_.canvas_width), H = static_cast<float>(config_.canvas_height);
    bool inside = lx >= 0 && lx < W && ly >= 0 && ly < H;
    if (!inside && !clamp) return false;
    // Also trims points that are inside but past the last whole pixel, so the flipped y cannot go
    // below 0. On a 1080 x 1920 canvas (100, 0) becomes (100, 1919), and a clamped (1100, 1919)
    // becomes (1079, 0).
    lx = std::clamp(lx, 0.0f, W - 1);
    ly = std::clamp(ly, 0.0f, H - 1);
    out = {lx, H - 1 - ly};
    return true;
}

// Finds the slot of a finger, or with `create` gives it the lowest free one. A slot holding -1 is
// free, and the list never shrinks, so fingers still down keep their numbers. With ids 7 and 9 in
// slots 0 and 1, lifting 7 frees slot 0; a new finger 12 then gets 0 while 9 stays 1.
int Window::finger_slot(SDL_FingerID id, bool create) {
    for (size_t i = 0; i < fingers_.size(); ++i)
        if (fingers_[i] == id) return static_cast<int>(i);
    if (!create) return -1;
    for (size_t i = 0; i < fingers_.size(); ++i)
        if (fingers_[i] == -1) {
            fingers_[i] = id;
            return static_cast<int>(i);
        }
    fingers_.push_back(id);
    return static_cast<int>(fingers_.size()) - 1;
}

// Input is updated at once, whereas the UI gets presses and releases through its queue. Moves go
// to Input alone.
void Window::pointer_event(eng::Scene& scene, WindowHandler& handler, int finger, eng::Vec2 p, PointerPhase phase) {
    if (handler.pointer(finger, p, phase)) return;
    auto& in = scene.ensure_system<eng::Input>();
    auto& ui = scene.ensure_system<eng::UISystem>();
    switch (phase) {
    case PointerPhase::Down:
        in.touch_down(finger, p);
        ui.queue_pointer_down(p, finger);
        break;
    case PointerPhase::Move: in.touch_move(finger, p); break;
    case PointerPhase::Up:
        in.touch_up(finger, p);
        ui.queue_pointer_up(p, finger);
        break;
    }
}

void Window::key_event(eng::Scene& scene, WindowHandler& handler, std::string_view name, bool down) {
    if (handler.key(name, down)) return;
    auto& in = scene.ensure_system<eng::Input>();
    if (down) in.press_key(name);
    else in.release_key(name);
    scene.ensure_system<eng::UISystem>().queue_key(name, down);
}

// Sticks and the trigger act as keys: an edge when they pass a threshold, with some hysteresis so a
// stick resting near it does not chatter.
void Window::axis(eng::Scene& scene, WindowHandler& handler, int which, float v) {
    // Beyond 0.6 the direction is held, under 0.3 it is let go, and in between the old state
    // stands: 0.7 presses, 0.4 changes nothing, 0.2 releases. A jump from 0.7 to -0.7 releases
    // "Right" before it presses "Left", so the two are never held together.
    auto edge = [&](int& held, const char* neg, const char* pos) {
        int now = v < -0.6f ? -1 : v > 0.6f ? 1 : (std::fabs(v) < 0.3f ? 0 : held);
        if (now == held) return;
        if (held != 0) key_event(scene, handler, held < 0 ? neg : pos, false);
        held = now;
        if (held != 0) key_event(scene, handler, held < 0 ? neg : pos, true);
    };
    if (which == SDL_CONTROLLER_AXIS_LEFTX) edge(stick_x_, "Left", "Right");
    else if (which == SDL_CONTROLLER_AXIS_LEFTY) edge(stick_y_, "Up", "Down"); // SDL's y grows downwards
    else if (which == SDL_CONTROLLER_AXIS_TRIGGERRIGHT) {
        // Same idea with one direction: pressed above 0.5, released below 0.25.
        bool now = v > 0.5f ? true : v < 0.25f ? false : trigger_;
        if (now != trigger_) {
            trigger_ = now;
            key_event(scene, handler, "Space", now);
        }
    }
}

void Window::pump(eng::Scene& scene, WindowHandler& handler) {
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        switch (e.type) {
        case SDL_QUIT: handler.close(); break;
        case SDL_WINDOWEVENT:
            switch (e.window.event) {
            case SDL_WINDOWEVENT_FOCUS_LOST: handler.focus(false); break;
            case SDL_WINDOWEVENT_FOCUS_GAINED: handler.focus(true); break;
            case SDL_WINDOWEVENT_MINIMIZED: handler.minimized(true); break;
            case SDL_WINDOWEVENT_RESTORED: handler.minimized(false); break;
            case SDL_WINDOWEVENT_SIZE_CHANGED: handler.resized(e.window.data1, e.window.data2); break;
            default: break;
            }
            break;
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
            // Auto-repeat is dropped, so holding a key gives a single press.
            if (e.key.repeat) break;
            SDL_Keycode k = e.key.keysym.sym;
            if (k >= SDLK_F1 && k <= SDLK_F12) {
                // Function keys go to the handler only, as 1 to 12 and on the press; the scene
                // never sees them.
                if (e.type == SDL_KEYDOWN) handler.function_key(k - SDLK_F1 + 1);
                break;
            }
            std::string_view name = key_name(k);
            if (!name.empty()) key_event(scene, handler, name, e.type == SDL_KEYDOWN);
            break;
        }
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            // Touches come as finger events; SDL's mouse copies of them are not counted twice.
            if (e.button.which == SDL_TOUCH_MOUSEID || e.button.button != SDL_BUTTON_LEFT) break;
            bool down = e.type == SDL_MOUSEBUTTONDOWN;
            // Ignores a release whose press was not accepted, such as one that began in the
            // letterbox bars.
            if (down == mouse_down_) break;
            eng::Vec2 p;
            // A press must land on the canvas, but a release is clamped onto it, so a drag that
            // ends outside still lifts.
            if (!to_canvas(static_cast<float>(e.button.x), static_cast<float>(e.button.y), p, !down)) break;
            int slot = finger_slot(kMouseFinger, down);
            if (slot < 0) break;
            mouse_down_ = down;
            pointer_event(scene, handler, slot, p, down ? PointerPhase::Down : PointerPhase::Up);
            // Freed only after the release has been delivered under this slot number.
            if (!down) fingers_[static_cast<size_t>(slot)] = -1;
            break;
        }
        case SDL_MOUSEMOTION: {
            if (e.motion.which == SDL_TOUCH_MOUSEID || !mouse_down_) break;
            eng::Vec2 p;
            int slot = finger_slot(kMouseFinger, false);
            if (slot >= 0 && to_canvas(static_cast<float>(e.motion.x), static_cast<float>(e.motion.y), p, true))
                pointer_event(scene, handler, slot, p, PointerPhase::Move);
            break;
        }
        case SDL_FINGERDOWN:
        case SDL_FINGERMOTION:
        case SDL_FINGERUP: {
            // Normalised over the canvas by SDL's renderer.
            float ww = static_cast<float>(config_.canvas_width), wh = static_cast<float>(config_.canvas_height);
            eng::Vec2 p;
            bool down = e.type == SDL_FINGERDOWN, up = e.type == SDL_FINGERUP;
            // Looked up without creating, so that a touch starting in the bars takes no slot and
            // its later moves and lift are ignored.
            int slot = finger_slot(e.tfinger.fingerId, false);
            if (down) {
                if (!to_canvas(e.tfinger.x * ww, e.tfinger.y * wh, p, false)) break;
                slot = finger_slot(e.tfinger.fingerId, true);
                pointer_event(scene, handler, slot, p, PointerPhase::Down);
                break;
            }
            if (slot < 0) break; // a finger that went down in the bars
            // With clamping on this always succeeds, so the result needs no check.
            to_canvas(e.tfinger.x * ww, e.tfinger.y * wh, p, true);
            pointer_event(scene, handler, slot, p, up ? PointerPhase::Up : PointerPhase::Move);
            if (up) fingers_[static_cast<size_t>(slot)] = -1;
            break;
        }
        case SDL_CONTROLLERDEVICEADDED:
            // Here `which` is a device index, while in the removal event it is an instance id;
            // that is why removal compares joystick instance ids. SDL also sends this event for
            // pads already plugged in at startup.
            if (SDL_GameController* pad = SDL_GameControllerOpen(e.cdevice.which)) {
                pads_.push_back(pad);
                eng::Log::info(std::string("Gamepad connected: ") + (SDL_GameControllerName(pad) ? SDL_GameControllerName(pad) : "unnamed"));
            }
            break;
        case SDL_CONTROLLERDEVICEREMOVED:
            for (auto it = pads_.begin(); it != pads_.end(); ++it)
                if (SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(*it)) == e.cdevice.which) {
                    SDL_GameControllerClose(*it);
                    pads_.erase(it);
                    eng::Log::info("Gamepad disconnected");
                    // Needed as well as quick: erase() has invalidated the iterator.
                    break;
                }
            break;
        case SDL_CONTROLLERBUTTONDOWN:
        case SDL_CONTROLLERBUTTONUP: {
            bool down = e.type == SDL_CONTROLLERBUTTONDOWN;
            const char* name = nullptr;
            switch (e.cbutton.button) {
            case SDL_CONTROLLER_BUTTON_DPAD_LEFT: name = "Left"; break;
            case SDL_CONTROLLER_BUTTON_DPAD_RIGHT: name = "Right"; break;
            case SDL_CONTROLLER_BUTTON_DPAD_UP: name = "Up"; break;
            case SDL_CONTROLLER_BUTTON_DPAD_DOWN: name = "Down"; break;
            case SDL_CONTROLLER_BUTTON_A: name = "Space"; break;  // boost in a run, press in a menu
            case SDL_CONTROLLER_BUTTON_B: name = "Escape"; break; // back
            case SDL_CONTROLLER_BUTTON_START: name = "Escape"; break; // pause
            default: break;
            }
            // Buttons without a mapping leave the name null and are dropped.
            if (name) key_event(scene, handler, name, down);
            break;
        }
        case SDL_CONTROLLERAXISMOTION:
            // Scales the 16-bit value to about -1..1; -32768 lands just below -1, which does not
            // matter to the threshold tests.
            axis(scene, handler, e.caxis.axis, static_cast<float>(e.caxis.value) / 32767.0f);
            break;
        default: break;
        }
    }
}

void Window::rumble(float strength, int ms) {
    auto level = static_cast<Uint16>(std::clamp(strength, 0.0f, 1.0f) * 65535.0f);
    // The low-frequency motor carries a crash, the high one a light tap.
    for (SDL_GameController* pad : pads_) SDL_GameControllerRumble(pad, level, static_cast<Uint16>(level / 2), static_cast<Uint32>(std::max(ms, 0)));
}

} // namespace plat
