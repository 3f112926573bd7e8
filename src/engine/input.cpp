/*
 * Turns touch and key reports into one steady picture per frame. The reporting calls only record
 * an event on the tape and append it to queue_; nothing a query can see changes until input()
 * runs. That call retires what ended last frame, passes the queue in arrival order through
 * apply(), which updates fingers_, keys_ and lifts_, then rebuilds touches_ from fingers_. Touch
 * queries read touches_ and key queries read keys_, so answers hold still between two input()
 * calls.
 */
#include "engine/input.h"

#include "engine/input_tape.h"
#include "engine/log.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace eng {

Input::Input(Scene& scene) : scene_(scene) {
    queue_.reserve(32);
    fingers_.reserve(10);
    touches_.reserve(10);
    keys_.reserve(16);
    lifts_.reserve(10);
}

Input& input() { return scene().ensure_system<Input>(); }

// ---------------------------------------------------------------- platform side

void Input::touch_down(int finger_id, Vec2 position) {
    tape(TapeEvent::Kind::TouchDown, finger_id, position);
    queue_.push_back({Kind::Down, finger_id, position, {}});
}
void Input::touch_move(int finger_id, Vec2 position) {
    tape(TapeEvent::Kind::TouchMove, finger_id, position);
    queue_.push_back({Kind::Move, finger_id, position, {}});
}
void Input::touch_up(int finger_id, Vec2 position) {
    tape(TapeEvent::Kind::TouchUp, finger_id, position);
    queue_.push_back({Kind::Up, finger_id, position, {}});
}
// The tape is checked first so that the extra copy of the name is made only when there is one to
// record on.
void Input::press_key(std::string_view name) {
    if (input_tape()) tape(TapeEvent::Kind::KeyDown, 0, {}, std::string(name));
    queue_.push_back({Kind::KeyDown, 0, {}, std::string(name)});
}
void Input::release_key(std::string_view name) {
    if (input_tape()) tape(TapeEvent::Kind::KeyUp, 0, {}, std::string(name));
    queue_.push_back({Kind::KeyUp, 0, {}, std::string(name)});
}

void Input::release_all() {
    tape(TapeEvent::Kind::ReleaseAll, 0, {});
    TapeMute mute; // the lifts below are part of this one event
    // touch_up only queues, so fingers_ is not changed under this loop. A finger already ended is
    // skipped because a second lift would find no finger down and log a warning.
    for (auto& f : fingers_)
        if (!f.ended) touch_up(f.id, f.position);
    for (auto& k : keys_)
        if (k.held) release_key(k.name);
}

// ---------------------------------------------------------------- the frame

Input::Finger* Input::find_finger(int id) {
    // An ended finger stays listed until the next frame but no longer matches here, so its id can
    // go down again at once.
    for (auto& f : fingers_)
        if (f.id == id && !f.ended) return &f;
    return nullptr;
}

// Adds the key on first use and never removes it. The reference lasts only until another new name
// is added, which may move the vector.
Input::Key& Input::key_slot(std::string_view name) {
    for (auto& k : keys_)
        if (k.name == name) return k;
    keys_.push_back({std::string(name)});
    return keys_.back();
}

const Input::Key* Input::find_key(std::string_view name) const {
    for (auto& k : keys_)
        if (k.name == name) return &k;
    return nullptr;
}

void Input::apply(const Event& e, double now) {
    switch (e.kind) {
    case Kind::Down: {
        if (Finger* f = find_finger(e.finger)) {
            Log::warning("Touch down for finger " + std::to_string(e.finger) + " that is already down; taken as a move");
            f->position = e.position;
            break;
        }
        // A finger lifted and put down again before the frame saw the lift: the new touch replaces it.
        std::erase_if(fingers_, [&](const Finger& f) { return f.id == e.finger; });
        Finger f;
        f.id = e.finger;
        f.position = f.last_frame_position = e.position;
        f.began = true;
        // A lift at 10.0 s with one tap, followed by a touch at 10.3 s within 40 pixels, gives
        // taps = 2; at 10.6 s the count stays at the default 1. Both times are those of the frame
        // that applied the event, not of the report.
        for (auto& l : lifts_)
            if (l.id == e.finger && now - l.time <= kMultiTapSeconds && (e.position - l.position).length() <= kMultiTapPixels)
                f.taps = l.taps + 1;
        fingers_.push_back(f);
        break;
    }
    case Kind::Move:
    case Kind::Up: {
        Finger* f = find_finger(e.finger);
        if (!f) {
            Log::warning("Touch " + std::string(e.kind == Kind::Move ? "move" : "up") + " for finger " +
                         std::to_string(e.finger) + " that is not down; ignored");
            break;
        }
        f->position = e.position;
        if (e.kind == Kind::Up) {
            f->ended = true;
            // One lift is kept per finger id, so the next touch is compared with the latest only.
            std::erase_if(lifts_, [&](const Lift& l) { return l.id == e.finger; });
            lifts_.push_back({e.finger, now, e.position, f->taps});
        }
        break;
    }
    case Kind::KeyDown: {
        Key& k = key_slot(e.key);
        // A repeated press of a held key does not raise down again. A press and release in one
        // frame leave held false with both down and up true, so the tap can still be seen.
        if (!k.held) k.down = true;
        k.held = true;
        break;
    }
    case Kind::KeyUp: {
        Key& k = key_slot(e.key);
        if (k.held) k.up = true;
        k.held = false;
        break;
    }
    }
}

void Input::input() {
    // What ended in the previous frame is gone now; what is left starts this frame where it was.
    std::erase_if(fingers_, [](const Finger& f) { return f.ended; });
    // The start position is saved before events are applied, so several moves add up: x going 100,
    // 110, 125 in one frame gives a delta of 15.
    for (auto& f : fingers_) {
        f.began = false;
        f.last_frame_position = f.position;
    }
    for (auto& k : keys_) k.down = k.up = false;
    double now = scene_.time().unscaled_time;
    for (const Event& e : queue_) apply(e, now);
    queue_.clear();
    touches_.clear();
    for (const Finger& f : fingers_) {
        Touch t;
        t.finger_id = f.id;
        t.position = f.position;
        t.delta = f.began ? Vec2{} : f.position - f.last_frame_position;
        t.tap_count = f.taps;
        // Ended is tested first: a finger that goes down and lifts within one frame is reported
        // only as Ended, with zero delta.
        t.phase = f.ended ? TouchPhase::Ended
                  : f.began ? TouchPhase::Began
                  : (t.delta.x != 0 || t.delta.y != 0) ? TouchPhase::Moved
                                                        : TouchPhase::Stationary;
        touches_.push_back(t);
    }
}

// ---------------------------------------------------------------- queries

Touch Input::touch(int index) const {
    if (index < 0 || index >= touch_count()) {
        Log::error("Touch index " + std::to_string(index) + " out of range (" + std::to_string(touch_count()) + " touches)");
        return {};
    }
    return touches_[static_cast<size_t>(index)];
}

bool Input::key(std::string_view name) const {
    // Looks up without adding, so asking about a key never pressed gives false and leaves keys_
    // alone.
    const Key* k = find_key(name);
    return k && k->held;
}
bool Input::key_down(std::string_view name) const {
    const Key* k = find_key(name);
    return k && k->down;
}
bool Input::key_up(std::string_view name) const {
    const Key* k = find_key(name);
    return k && k->up;
}

json Input::dump() const {
    // Indexed by the value of TouchPhase, so the order must match that enum.
    static const char* phases[] = {"began", "moved", "stationary", "ended"};
    json touches = json::array();
    for (const Touch& t : touches_)
        touches.push_back({{"finger_id", t.finger_id},
                           {"position", {t.position.x, t.position.y}},
                           {"delta", {t.delta.x, t.delta.y}},
                           {"tap_count", t.tap_count},
                           {"phase", phases[static_cast<int>(t.phase)]}});
    json held = json::array();
    for (const Key& k : keys_)
        if (k.held) held.push_back(k.name);
    return {{"touches", touches}, {"keys", held}};
}

} // namespace eng
