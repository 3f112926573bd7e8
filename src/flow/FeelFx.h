// What the run shows and does beside the level's own renderers, so that speed, traffic and crashes read
// at a glance: while boosting the camera pulls back (easing in and out), speed lines stream down the
// screen's edges and the exhaust flares; traffic blinks its indicator before a lane change and lights
// its brake lights while braking; coins and gems glow and sparkle when taken; a crash shakes the view
// and flashes, the burst stays on the wreck and the view eases so the wreck sits above the game-over
// buttons. Reduced motion keeps the pull-back and the crash view (they are what the player reads) but
// drops the lines, the shake, the flash and the blinking (the indicator shows steady); the colour-safe
// palette draws brake lights as a bar across the car's back, so they do not rest on red alone.
#pragma once

#include "engine/assets.h"
#include "engine/draw_list.h"
#include "engine/math.h"
#include "engine/object.h"

#include <array>

namespace eng {
class Camera;
}

class FeelFx : public eng::Component, public eng::DrawDecorator {
public:
    // The boost view: at full pull-back the orthographic size is `boostZoom` times the usual (default
    // 1.2; 1 to 1.5) and the camera sits `boostLead` units further up the road (default 0.9; 0 to 4);
    // it takes `boostEaseIn` s to pull back (default 0.35; 0.05 to 2) and `boostEaseOut` s to come back
    // (default 0.6; 0.05 to 3).
    float boostZoom = 1.2f;
    float boostLead = 0.9f;
    float boostEaseIn = 0.35f;
    float boostEaseOut = 0.6f;
    // The crash view: the camera moves this far along the road from its usual place (default -4.45; -8
    // to 0), over `crashEase` s (default 1; 0.05 to 5), so the wreck sits in the upper half.
    float crashLift = -4.45f;
    float crashEase = 1.0f;
    // The crash's shake: s (default 0.35; 0 to 2) and its size in world units (default 0.12; 0 to 1);
    // its white flash: s (default 0.25; 0 to 2) and the flash's first opacity (default 0.55; 0 to 1).
    float shakeTime = 0.35f;
    float shakeSize = 0.12f;
    float flashTime = 0.25f;
    float flashAlpha = 0.55f;
    // The indicator's half period, s (default 0.12; 0.05 to 1).
    float blinkHalf = 0.12f;
    // The soft glow under coins and gems, times the pickup's size (default 1.7; 1 to 4), and its opacity
    // over the picture's own (default 1; 0 to 1). The halo's softness is in its picture: drawn at full
    // opacity, the software renderer copies it on its fast blend path, where one below 1 costs about
    // a fifth of the in-run frame.
    eng::Sprite glowSprite;
    float glowSize = 1.7f;
    float glowAlpha = 1;
    // The sparkle left where a pickup was taken: its picture, s it lasts (default 0.35; 0.1 to 2) and
    // its size in world units (default 0.5; 0.1 to 3).
    eng::Sprite sparkleSprite;
    float sparkleTime = 0.35f;
    float sparkleSize = 0.5f;

    // State, eased from 0 to 1: the pull-back and the crash view.
    float boost = 0;
    float crash = 0;
    float shake = 0; // s of shake left
    float flash = 0; // s of flash left

    static FeelFx* inst;

    void awake() override;
    void start() override;
    void update() override;
    void on_destroy() override;

    void add_world(eng::DrawList& list, const eng::Camera& cam, eng::Vec2 screen) override;
    void finish(eng::DrawList& list, eng::Vec2 screen) override;

    // A sparkle at a world point (a pickup taken).
    void Sparkle(eng::Vec3 at);

private:
    struct Spark {
        eng::Vec3 at;
        float born = -1;
    };
    void traffic_lights(eng::DrawList& list, const eng::Camera& cam, eng::Vec2 screen, float ppu, float now) const;
    void boost_look(eng::DrawList& list, const eng::Camera& cam, eng::Vec2 screen, float ppu, float now) const;
    void pickups_look(eng::DrawList& list, const eng::Camera& cam, eng::Vec2 screen, float ppu, float now) const;

    eng::Ref<eng::Camera> cam_;
    float baseSize_ = 0;
    eng::Vec3 basePos_{};
    bool wasDirty_ = false;
    std::array<Spark, 24> sparks_{};
    int nextSpark_ = 0;
    eng::Vec2 shakeOffset_{};
};
