#include "app/replay_view.h"

#include "driving/PlayerController.h"
#include "engine/camera.h"
#include "engine/log.h"
#include "engine/scene.h"
#include "engine/ui_system.h"
#include "flow/GameManager.h"
#include "flow/GamePlayManager.h"
#include "values/value_reads.h"

#include <algorithm>
#include <cstdio>
#include <cmath>

namespace {

ReplayView* g_showing = nullptr;

// The frames are kept at the reference canvas's size, whatever the window's: the view scales them.
// At most this many frames a second of game time are kept (a faster window keeps every other one).
constexpr float kFramesPerSecond = 60;
// Room kept in each frame for world items: the road shows two to three dozen.
constexpr size_t kItemsPerFrame = 160;
// Where the car sits in the view: across the middle, a little below halfway up, so the road ahead shows.
constexpr eng::Vec2 kCarInView{0.5f, 0.35f};

} // namespace

bool ReplayView::keepFrames = false;

ReplayView* ReplayView::showing() { return g_showing; }

void ReplayView::update() {
    const eng::Time& t = time();
    GamePlayManager* m = GamePlayManager::inst;
    PlayerController* pc = m ? m->playerController.get() : nullptr;
    const std::string* now = state_read_.as_text();
    std::string state = now ? *now : std::string();
    bool driving = state == "IG";
    bool dirty = pc && pc->isDirty;
    if (driving && !dirty && (!wasDriving_ || wasDirty_)) { // a run, or a revive, begins
        runStart = t.time;
        crashTime = -1;
        clear_frames();
    }
    if (driving && dirty && !wasDirty_) crashTime = t.time;
    wasDriving_ = driving;
    wasDirty_ = dirty;

    if (keepFrames && driving && pc && (crashTime < 0 || t.time <= crashTime + after)) keep_frame();
    if (offer && offer->active_self() != (crashTime >= 0)) offer->set_active(crashTime >= 0);

    if (playing) {
        playTime += t.unscaled_delta * speed;
        if (state != "GG" || playTime >= crashTime + after) Stop();
    }
}

void ReplayView::on_destroy() {
    if (g_showing == this) g_showing = nullptr;
}

void ReplayView::Play() {
    if (playing) return;
    if (crashTime < 0) {
        eng::Log::warning("ReplayView: no crash to watch in this run", object());
        return;
    }
    playing = true;
    playTime = std::max(runStart, crashTime - seconds);
    char line[96];
    std::snprintf(line, sizeof line, "ReplayView: the crash again, from %.1f s before it", crashTime - playTime);
    eng::Log::info(line);
    if (hide) hide->set_active(false);
    if (screen) screen->set_active(true);
    g_showing = this;
}

void ReplayView::Stop() {
    if (!playing) return;
    playing = false;
    if (screen) screen->set_active(false);
    // Back to the game-over screen, unless the game has left it meanwhile (a revive paid out): the
    // screens follow the game state from there.
    if (hide && values::read_text(GameManager::GV_GAMESTATE) == "GG") hide->set_active(true);
    if (g_showing == this) g_showing = nullptr;
}

void ReplayView::clear_frames() {
    next_ = 0;
    count_ = 0;
}

void ReplayView::keep_frame() {
    float now = time().time;
    if (shots_.empty()) {
        // Made once, with room for a busy road in every frame, so keeping frames allocates nothing later.
        shots_.resize(static_cast<size_t>(std::ceil((seconds + after) * kFramesPerSecond)) + 2);
        for (Shot& s : shots_) s.world.reserve(kItemsPerFrame);
    }
    if (count_ > 0) {
        const Shot& last = shots_[(next_ + shots_.size() - 1) % shots_.size()];
        if (now - last.t < 1 / kFramesPerSecond - 1e-4f) return;
    }
    eng::Camera* cam = eng::Camera::main();
    if (!cam) return;
    const eng::Vec2 frame = eng::UISystem::screen_size_of(&scene()); // the screen as it is drawn
    scratch_.build(scene(), frame);
    Shot& s = shots_[next_];
    s.t = now;
    s.size = frame;
    s.pixels_per_unit = scratch_.pixels_per_unit;
    s.world.assign(scratch_.world.begin(), scratch_.world.end()); // the kept buffer's room is reused
    eng::Vec2 c = cam->world_to_screen_point(GamePlayManager::inst->playerController->object()->position());
    s.focus = {c.x * frame.x / static_cast<float>(cam->pixel_width()),
               c.y * frame.y / static_cast<float>(cam->pixel_height())};
    next_ = (next_ + 1) % shots_.size();
    count_ = std::min(count_ + 1, shots_.size());
}

const ReplayView::Shot* ReplayView::shot_at(float t) const {
    const Shot* best = nullptr;
    for (size_t i = 0; i < count_; ++i) {
        const Shot& s = shots_[(next_ + shots_.size() - count_ + i) % shots_.size()];
        if (!best || s.t <= t) best = &s; // oldest first: the last one not after t
        else break;
    }
    return best;
}

void ReplayView::show(eng::DrawList& list, eng::Vec2 screen_size) const {
    const Shot* s = shot_at(playTime);
    list.world.clear();
    if (!s) return; // no frames were kept: the road's background alone, under the replay's label
    float z = std::max(1.0f, zoom);
    eng::Vec2 view{s->size.x / z, s->size.y / z};
    // The view follows the car but stays on what the frame holds, so no edge of it is ever empty.
    eng::Vec2 origin{std::clamp(s->focus.x - view.x * kCarInView.x, 0.0f, s->size.x - view.x),
                     std::clamp(s->focus.y - view.y * kCarInView.y, 0.0f, s->size.y - view.y)};
    float kx = screen_size.x / view.x, ky = screen_size.y / view.y;
    for (const eng::WorldDraw& d : s->world) {
        eng::WorldDraw w = d;
        w.center = {(d.center.x - origin.x) * kx, (d.center.y - origin.y) * ky};
        w.size = {d.size.x * kx, d.size.y * ky};
        w.art_size = {d.art_size.x * kx, d.art_size.y * ky};
        w.tile = {d.tile.x * kx, d.tile.y * ky};
        w.art_tile = {d.art_tile.x * kx, d.art_tile.y * ky};
        float reach = 0.5f * (w.size.x + w.size.y);
        if (w.center.x + reach < 0 || w.center.x - reach > screen_size.x || w.center.y + reach < 0 ||
            w.center.y - reach > screen_size.y)
            continue;
        list.world.push_back(w);
    }
    list.pixels_per_unit = s->pixels_per_unit * ky;
}

// Scene data: seconds, after, speed, zoom; offer, hide, screen (objects); state runStart, crashTime,
// playing, playTime. Operations: Play (the offer's button), Stop (Skip, or the end of the replay).
ENG_REGISTER_COMPONENT(ReplayView,
    t.field("seconds", &ReplayView::seconds);
    t.field("after", &ReplayView::after);
    t.field("speed", &ReplayView::speed);
    t.field("zoom", &ReplayView::zoom);
    t.field("offer", &ReplayView::offer);
    t.field("hide", &ReplayView::hide);
    t.field("screen", &ReplayView::screen);
    t.field("runStart", &ReplayView::runStart);
    t.field("crashTime", &ReplayView::crashTime);
    t.field("playing", &ReplayView::playing);
    t.field("playTime", &ReplayView::playTime);
    t.op("Play", &ReplayView::Play);
    t.op("Stop", &ReplayView::Stop);
);
