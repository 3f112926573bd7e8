// A one-shot (or looping) animation of an effect's look: its renderer grows or shrinks and fades over a
// while after a delay, from the moment its object is switched on. The explosion's burst and smoke and the
// pickup sparkle use it; it moves nothing in the world and touches no collider.
#pragma once

#include "engine/object.h"
#include "engine/renderer.h"

class Util_FxPulse : public eng::Component {
public:
    // Seconds of game time before the animation starts; the look holds its start until then.
    // Default 0; 0 to 10.
    float delay = 0;
    // Seconds from start to end. Default 1; 0.05 to 30.
    float duration = 1;
    // Factors on the renderer's size at the start and at the end. Default 1, 1; 0 to 10.
    eng::Vec2 scaleFrom{1, 1};
    eng::Vec2 scaleTo{1, 1};
    // The renderer's tint alpha at the start and at the end (0 hides it). Default 1; 0 to 1.
    float alphaFrom = 1;
    float alphaTo = 1;
    // Start over at the end instead of holding the end look. Default false.
    bool loop = false;
    // Hidden until the delay is over, rather than showing the start look. Default false.
    bool hiddenBeforeStart = false;

    // Players who ask for reduced motion see effects hold still: no growing, no flashing.
    static bool reducedMotion;

    float elapsed = 0;

    void awake() override;
    void on_enable() override;
    void update() override;

private:
    void apply();
    eng::Ref<eng::Renderer> renderer_;
    eng::Vec2 baseSize_{1, 1};
    float baseAlpha_ = 1;
};
