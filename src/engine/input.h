// Platform input as the game sees it each frame: the touches the platform reports (finger id, position
// and movement in screen pixels, tap count) in the platform's order, and keyboard keys by name.
// The platform layer (or a headless script, or a test) reports events between frames; the frame's input
// phase folds them into this frame's lists.
#pragma once

#include "engine/math.h"
#include "engine/scene.h"

#include <string>
#include <string_view>
#include <vector>

namespace eng {

enum class TouchPhase { Began, Moved, Stationary, Ended };

struct Touch {
    int finger_id = 0;
    Vec2 position;  // screen pixels, origin bottom left
    Vec2 delta;     // pixels moved since the previous frame; zero in the frame the finger went down
    int tap_count = 0;
    TouchPhase phase = TouchPhase::Began;
};

class Input final : public SceneSystem {
public:
    // A touch that starts within this time and distance of the same finger's last lift counts as a
    // further tap of a multi-tap.
    static constexpr double kMultiTapSeconds = 0.5;
    static constexpr float kMultiTapPixels = 40;

    explicit Input(Scene& scene);

    void input() override;
    json dump() const override;
    const char* dump_key() const override { return "input"; }

    // This frame.
    const std::vector<Touch>& touches() const { return touches_; }
    int touch_count() const { return static_cast<int>(touches_.size()); }
    Touch touch(int index) const; // a default Touch (and a log line) when out of range
    bool key(std::string_view name) const;      // held down
    bool key_down(std::string_view name) const; // went down since the previous frame
    bool key_up(std::string_view name) const;   // came up since the previous frame

    // Platform side. A finger lifted is still reported, as ended, in the frame that takes the lift.
    void touch_down(int finger_id, Vec2 position);
    void touch_move(int finger_id, Vec2 position);
    void touch_up(int finger_id, Vec2 position);
    void press_key(std::string_view name);
    void release_key(std::string_view name);
    void release_all(); // focus lost: every finger lifts, every key comes up

private:
    enum class Kind { Down, Move, Up, KeyDown, KeyUp };
    struct Event {
        Kind kind;
        int finger = 0;
        Vec2 position;
        std::string key;
    };
    struct Finger {
        int id = 0;
        Vec2 position;
        Vec2 last_frame_position;
        int taps = 1;
        bool began = false;
        bool ended = false;
    };
    struct Key {
        std::string name;
        bool held = false, down = false, up = false;
    };
    struct Lift {
        int id = 0;
        double time = 0;
        Vec2 position;
        int taps = 0;
    };
    Finger* find_finger(int id);
    Key& key_slot(std::string_view name);
    const Key* find_key(std::string_view name) const;
    void apply(const Event& e, double now);

    Scene& scene_;
    std::vector<Event> queue_;
    std::vector<Finger> fingers_; // in the order the fingers went down
    std::vector<Touch> touches_;
    std::vector<Key> keys_;
    std::vector<Lift> lifts_;
};

// The current scene's input.
Input& input();

} // namespace eng
