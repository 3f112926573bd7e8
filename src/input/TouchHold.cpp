#include "input/TouchHold.h"

#include "engine/input.h"
#include "engine/registry.h"
#include "engine/time.h"
#include "input/Util_TouchInput.h"

void TouchHold::update() {
    Util_TouchInput* touch = Util_TouchInput::instance.get();
    // The touch input runs only in the swipe scheme: without it nothing is held.
    bool running = touch && touch->is_active_and_enabled() && !touch->touchData.empty();
    const Util_TouchInput::TouchData* first = running ? &touch->touchData[0] : nullptr;
    // The finger itself, as the platform reports it this frame: a lift ends the hold in the frame
    // that takes it, whichever of the two components runs first.
    bool down = false;
    for (const eng::Touch& t : eng::input().touches())
        if (t.finger_id == 0) down = t.phase != eng::TouchPhase::Ended;
    if (!first || !down || first->swiped) {
        downTime = 0;
        end();
        return;
    }
    downTime += time().unscaled_delta;
    if (!holding && downTime >= holdSeconds) {
        holding = true;
        OnHoldStart.invoke();
    }
}

void TouchHold::on_disable() {
    downTime = 0;
    end();
}

void TouchHold::end() {
    if (!holding) return;
    holding = false;
    OnHoldEnd.invoke();
}

ENG_REGISTER_COMPONENT(TouchHold,
    t.field("holdSeconds", &TouchHold::holdSeconds);
    t.field("OnHoldStart", &TouchHold::OnHoldStart);
    t.field("OnHoldEnd", &TouchHold::OnHoldEnd);
    t.field("downTime", &TouchHold::downTime);
    t.field("holding", &TouchHold::holding);
);
