/*
 * Turns elapsed time into a progress from 0 to 1 and writes the matching size and alpha to the
 * renderer. awake records the renderer's own look, on_enable rewinds the clock and applies the
 * first look at once, and update advances it. The static reducedMotion switches all instances to a
 * still look.
 */
#include "scene_utils/Util_FxPulse.h"

#include "engine/scene.h"

#include <algorithm>

bool Util_FxPulse::reducedMotion = false;

// Later writes are factors on these recorded values, so they do not compound from frame to frame.
void Util_FxPulse::awake() {
    if (auto* r = object()->get_component<eng::Renderer>()) {
        renderer_ = eng::Ref<eng::Renderer>(r);
        baseSize_ = r->size;
        baseAlpha_ = r->tint.a;
    }
}

void Util_FxPulse::on_enable() {
    elapsed = 0;
    apply();
}

void Util_FxPulse::update() {
    elapsed += eng::time().delta_time;
    // Only the animated part repeats, not the delay: with delay 1 and duration 2, an elapsed 3.5
    // becomes 1.5. The duration test keeps fmod from a zero divisor.
    if (loop && duration > 0 && elapsed > delay + duration) elapsed = delay + std::fmod(elapsed - delay, duration);
    apply();
}

void Util_FxPulse::apply() {
    eng::Renderer* r = renderer_.get();
    if (!r) return;
    // The floor avoids dividing by zero when duration is 0.
    float span = std::max(duration, 0.05f);
    float k = std::clamp((elapsed - delay) / span, 0.0f, 1.0f);
    if (reducedMotion) {
        // Still: the full size, shown at a steady middle strength for as long as the effect lasts.
        r->size = baseSize_ * std::max(scaleFrom.x, scaleTo.x);
        // Fading from 1 to 0 holds 0.8 until k reaches 1, then drops to 0; a looping effect stays
        // at 0.8.
        r->tint.a = baseAlpha_ * (k < 1 || loop ? std::max(alphaFrom, alphaTo) * 0.8f : alphaTo);
        return;
    }
    eng::Vec2 s{scaleFrom.x + (scaleTo.x - scaleFrom.x) * k, scaleFrom.y + (scaleTo.y - scaleFrom.y) * k};
    r->size = {baseSize_.x * s.x, baseSize_.y * s.y};
    float a = alphaFrom + (alphaTo - alphaFrom) * k;
    if (hiddenBeforeStart && elapsed < delay) a = 0;
    r->tint.a = baseAlpha_ * a;
}

// Scene data: delay (0 s), duration (1 s), scaleFrom/scaleTo ([1, 1]), alphaFrom/alphaTo (1),
// loop (false), hiddenBeforeStart (false).
ENG_REGISTER_COMPONENT(Util_FxPulse,
    t.field("delay", &Util_FxPulse::delay);
    t.field("duration", &Util_FxPulse::duration);
    t.field("scaleFrom", &Util_FxPulse::scaleFrom);
    t.field("scaleTo", &Util_FxPulse::scaleTo);
    t.field("alphaFrom", &Util_FxPulse::alphaFrom);
    t.field("alphaTo", &Util_FxPulse::alphaTo);
    t.field("loop", &Util_FxPulse::loop);
    t.field("hiddenBeforeStart", &Util_FxPulse::hiddenBeforeStart);
    t.field("elapsed", &Util_FxPulse::elapsed);
);
