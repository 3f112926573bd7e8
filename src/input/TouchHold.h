// A finger held still: once the touch input's first finger has been down for a moment without swiping,
// `OnHoldStart` runs; when that finger lifts or swipes, `OnHoldEnd`. The run binds them to the boost,
// so that a phone in the swipe scheme boosts the way the lesson says: touch and hold. A tap (shorter
// than the hold) does nothing, and a swipe that starts slowly ends the hold as it becomes a swipe.
// Listens only while the touch input runs (the swipe scheme); switched off, it ends a hold it began.
#pragma once

#include "engine/object.h"
#include "engine/scene_event.h"

class TouchHold : public eng::Component {
public:
    // Seconds a finger must stay down, unswiped, before it counts as held. Default 0.25; 0.05 to 2.
    float holdSeconds = 0.25f;
    eng::SceneEvent<> OnHoldStart;
    eng::SceneEvent<> OnHoldEnd;

    // State: seconds the current touch has been down (0 with none), and whether it is held.
    float downTime = 0;
    bool holding = false;

    void update() override;
    void on_disable() override;

private:
    void end();
};
