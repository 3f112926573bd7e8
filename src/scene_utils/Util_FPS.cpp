/*
 * Requests a frame rate on waking, then counts updates until a second has built up and publishes
 * the count.
 */
#include "scene_utils/Util_FPS.h"

#include "engine/time.h"

#include <string>

int Util_FPS::curFPS = 0;

void Util_FPS::awake() { time().target_frame_rate = targetFPS; }

// A text set in scene data wins. The fallback may also find nothing, so update checks again.
void Util_FPS::start() {
    if (!fpsDisplay) fpsDisplay = object()->get_component<eng::UIText>();
}

void Util_FPS::update() {
    // The surplus past one second is dropped, not carried into the next window.
    frameTimer += time().delta_time;
    ++frameCount;
    // With frames of 0.3 s the fourth one brings the timer to 1.2, so 4 is published.
    if (frameTimer >= 1.0f) {
        curFPS = frameCount;
        if (fpsDisplay) fpsDisplay->set_text(std::to_string(frameCount));
        frameCount = 0;
        frameTimer = 0;
    }
}

void Util_FPS::describe(eng::TypeBuilder<Util_FPS>& t) {
    t.static_field("curFPS", &Util_FPS::curFPS);
    t.field("fpsDisplay", &Util_FPS::fpsDisplay);
    t.field("targetFPS", &Util_FPS::targetFPS);
    t.field("frameCount", &Util_FPS::frameCount);
    t.field("frameTimer", &Util_FPS::frameTimer);
}

ENG_REGISTER_COMPONENT(Util_FPS, Util_FPS::describe(t););
