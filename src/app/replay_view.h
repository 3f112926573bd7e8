// "Watch the crash again": the last seconds of driving before a crash, shown again on the game-over
// screen at a slower speed through a view that follows the player's car, then back to the screen.
//
// While the player drives, the view keeps what the world looked like each frame (the draw list's world
// part, a few seconds of it in a ring of kept buffers) and when the crash came. Playing it hides the
// game-over screen, shows its own (a label and Skip) and hands the front-end the kept frame of the
// moment, magnified around the car; the scene itself is never changed by it, so the game plays on
// behind it exactly as without it, and a replay of a run that watched its crash plays the same whether
// or not frames were kept.
//
// Scene data: seconds, after, speed, zoom (tuning); offer (the game-over screen's button, shown while
// there is a crash to watch), hide (the game-over screen), screen (shown while it plays).
#pragma once

#include "engine/draw_list.h"
#include "engine/object.h"
#include "flow/GameManager.h"
#include "values/value_reads.h"

#include <vector>

class ReplayView : public eng::Component {
public:
    // s of driving before the crash that are shown. Default 5; 1 to 10.
    float seconds = 5;
    // s after the crash shown too (the hit and the wreck). Default 1.5; 0 to 4.
    float after = 1.5f;
    // The speed it is shown at, as a share of the game's. Default 0.5; 0.1 to 1.
    float speed = 0.5f;
    // Magnification over the game's view, around the player's car. Default 1.5; 1 to 3.
    float zoom = 1.5f;
    eng::Ref<eng::Object> offer;
    eng::Ref<eng::Object> hide;
    eng::Ref<eng::Object> screen;

    float runStart = 0;   // scaled s when this stretch of driving began (the run's start or its revive)
    float crashTime = -1; // scaled s of its crash; -1 before it
    bool playing = false;
    float playTime = 0;   // the moment shown now, on the same clock

    // Whether frames are kept: the window and scripted or pictured runs; a plain headless run (soaks,
    // the bot's batches) keeps none and plays the same otherwise.
    static bool keepFrames;
    // The view playing now, for the front-end; none most of the time.
    static ReplayView* showing();

    void update() override;
    void on_destroy() override;
    void Play();
    void Stop();

    // Puts the kept frame of the moment shown, magnified around the car, in place of `list.world`.
    void show(eng::DrawList& list, eng::Vec2 screen_size) const;

private:
    values::KeptRead state_read_{GameManager::GV_GAMESTATE}; // read every frame
    struct Shot {
        float t = 0;
        eng::Vec2 focus;   // the player's car, in the frame's pixels
        eng::Vec2 size;    // the frame's pixels
        float pixels_per_unit = 0;
        std::vector<eng::WorldDraw> world;
    };
    void keep_frame();
    void clear_frames();
    const Shot* shot_at(float t) const;

    std::vector<Shot> shots_; // a ring, made once
    size_t next_ = 0, count_ = 0;
    eng::DrawList scratch_;
    bool wasDriving_ = false, wasDirty_ = false;
};
