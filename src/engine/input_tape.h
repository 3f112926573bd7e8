// Where a replay listens: every way input reaches a scene (touches and keys into `Input`, pointer, key
// and press calls into `UISystem`) reports itself here first, when a tape is listening. Playing a
// replay calls the same entry points again, so the game cannot tell a replay from the first run.
#pragma once

#include "engine/math.h"

#include <string>

namespace eng {

struct TapeEvent {
    enum class Kind {
        TouchDown, TouchMove, TouchUp, KeyDown, KeyUp, ReleaseAll, // Input
        UiPointerDown, UiPointerUp, UiQueueDown, UiQueueUp,         // UISystem pointers (now / queued)
        UiKeyDown, UiKeyUp, UiQueueKeyDown, UiQueueKeyUp,           // UISystem keys (now / queued)
        UiPress, UiPressDown, UiPressUp                             // UISystem presses of a control by path
    };
    Kind kind = Kind::TouchDown;
    int id = 0;       // finger or pointer
    Vec2 position;    // screen pixels
    std::string text; // key name, or the pressed control's path
};

class InputTape {
public:
    virtual ~InputTape() = default;
    virtual void record(const TapeEvent& e) = 0;
};

// The tape listening now, if any (one per process: the runner's recorder).
void set_input_tape(InputTape* tape);
InputTape* input_tape();

// While alive, nothing reaches the tape: for calls made from inside another recorded entry point
// (the UI system routing what was queued), which a replay repeats by itself.
class TapeMute {
public:
    TapeMute();
    ~TapeMute();
    TapeMute(const TapeMute&) = delete;
    TapeMute& operator=(const TapeMute&) = delete;
};

// Reports to the tape if one listens and nothing has muted it.
void tape(TapeEvent::Kind kind, int id, Vec2 position, const std::string& text = {});

} // namespace eng
