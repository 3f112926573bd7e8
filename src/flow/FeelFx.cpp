/*
 * Turns the state of the player's car, the traffic and the pickups into camera moves and extra
 * drawing. Each update() eases the boost and crash amounts, counts down shake and flash, and
 * places the camera from the size and position that start() captured. The drawing passes only read
 * those values: add_world() appends glows, sparkles, lamps, flames and speed lines to the world
 * list, and finish() then shifts that list by the shake and adds the flash panel. awake() hooks
 * the object into the draw list and the pickups, and on_destroy() unhooks it.
 */
#include "flow/FeelFx.h"

#include "driving/AIController.h"
#include "driving/Car.h"
#include "driving/Pickup.h"
#include "driving/PlayerController.h"
#include "engine/box_collider2d.h"
#include "engine/camera.h"
#include "engine/renderer.h"
#include "engine/scene.h"
#include "flow/GamePlayManager.h"
#include "scene_utils/Util_FxPulse.h"

#include <algorithm>
#include <cmath>

FeelFx* FeelFx::inst = nullptr;

namespace {

// Where the speed lines run: this share of the screen's width at each side, over the verges.
constexpr float kLineBand = 0.13f;
// Even lines go to the left edge and odd ones to the right, so an even count gives both sides the
// same number, here seven.
constexpr int kLines = 14;
// Brake input from which the brake lights show: a look-ahead easing off behind a far car does not count.
constexpr float kBrakeShown = 0.1f;
constexpr eng::Color kAmber{1.0f, 0.68f, 0.08f, 1};
constexpr eng::Color kBrake{1.0f, 0.12f, 0.10f, 1};
constexpr eng::Color kFlameOut{1.0f, 0.5f, 0.1f, 1};
constexpr eng::Color kFlameIn{1.0f, 0.93f, 0.6f, 1};

// Smoothstep: the slope is zero at both ends, so a linear ramp starts and stops without a jerk.
// For example 0.25 gives 0.0625 * 2.5 = 0.156, and 0.5 stays 0.5.
float smooth(float t) {
    t = eng::clamp01(t);
    return t * t * (3 - 2 * t);
}

// A cheap, steady scatter in [0, 1) for the i-th line.
float scatter(int i, float k) {
    // The result depends on i and k alone, so a line keeps its place from frame to frame with
    // nothing stored; another k gives the same line another value. Subtracting the floor keeps
    // negative products in range: -0.3 becomes 0.7.
    float v = std::sin(static_cast<float>(i) * 12.9898f + k * 78.233f) * 43758.547f;
    return v - std::floor(v);
}

void collected(const Pickup& p) {
    if (FeelFx::inst) FeelFx::inst->Sparkle(p.object()->position());
}

// Tests the square of half side `reach` around the centre, edges included: with reach 50, a centre
// at x = -50 still counts and one at -51 does not.
bool on_screen(eng::Vec2 c, float reach, eng::Vec2 screen) {
    return c.x + reach >= 0 && c.x - reach <= screen.x && c.y + reach >= 0 && c.y - reach <= screen.y;
}

// The half size of a vehicle in its own axes: its box collider's.
eng::Vec2 half_size(const eng::Object* o) {
    // The result is in world units. The absolute value keeps a mirrored object, whose scale is
    // negative, from giving a negative size.
    if (auto* box = o->get_component<eng::BoxCollider2D>()) {
        eng::Vec3 s = o->lossy_scale();
        return {box->size().x * std::fabs(s.x) / 2, box->size().y * std::fabs(s.y) / 2};
    }
    return {0.3f, 0.6f};
}

} // namespace

void FeelFx::awake() {
    inst = this;
    eng::DrawList::decorator() = this;
    Pickup::collected = &collected;
}

void FeelFx::on_destroy() {
    // The instance pointer and the decorator are cleared only while they still point at this
    // object, so one that awoke later keeps its place.
    if (inst == this) inst = nullptr;
    if (eng::DrawList::decorator() == this) eng::DrawList::decorator() = nullptr;
    if (Pickup::collected == &collected) Pickup::collected = nullptr;
    eng::DrawList::options().art_orthographic_size = 0;
}

// The resting view is read once and update() computes from it afresh each frame, so offsets cannot
// pile up. With no main camera baseSize_ stays 0 and update() leaves the view alone.
void FeelFx::start() {
    if (eng::Camera* c = eng::Camera::main()) {
        cam_ = eng::Ref<eng::Camera>(c);
        baseSize_ = c->orthographic_size();
        basePos_ = c->object()->local_position();
    }
}

void FeelFx::Sparkle(eng::Vec3 at) {
    // The slots form a ring: nothing is allocated, and the 25th sparkle takes the slot of the
    // first.
    sparks_[static_cast<size_t>(nextSpark_)] = {at, eng::time().time};
    nextSpark_ = (nextSpark_ + 1) % static_cast<int>(sparks_.size());
}

void FeelFx::update() {
    const float dt = eng::time().delta_time;
    GamePlayManager* m = GamePlayManager::inst;
    PlayerController* pc = m ? m->playerController.get() : nullptr;
    bool dirty = pc && pc->isDirty;
    bool boosting = GamePlayManager::isPlaying && pc && pc->bst > 0 && !dirty;
    // The ramp is linear in time and smoothed only where it is used: at 0.35 s, a frame of 0.035 s
    // adds 0.1. The 0.05 floor prevents a division by zero when the scene data sets no easing
    // time.
    boost = boosting ? std::min(1.0f, boost + dt / std::max(0.05f, boostEaseIn))
                     : std::max(0.0f, boost - dt / std::max(0.05f, boostEaseOut));
    // Unlike the boost, the crash view does not ease back: it drops to 0 on the first frame the
    // player is no longer dirty.
    crash = dirty ? std::min(1.0f, crash + dt / std::max(0.05f, crashEase)) : 0.0f;
    // Only the frame on which the player becomes dirty starts the shake and flash; without
    // wasDirty_ they would restart on every frame of the wreck.
    if (dirty && !wasDirty_ && !Util_FxPulse::reducedMotion) {
        shake = shakeTime;
        flash = flashTime;
    }
    wasDirty_ = dirty;
    shake = std::max(0.0f, shake - dt);
    flash = std::max(0.0f, flash - dt);
    // Also ends a shake or flash already under way if reduced motion is switched on meanwhile.
    if (Util_FxPulse::reducedMotion) shake = flash = 0;
    if (shake > 0 && shakeTime > 0) {
        // The amplitude fades in proportion to the time left: with 0.175 s of 0.35 s remaining, k
        // is 0.5 and a size of 0.12 swings by 0.06 units. The two axes use different frequencies
        // so that the view does not trace one fixed circle.
        float k = shake / shakeTime, t = eng::time().time;
        shakeOffset_ = {shakeSize * k * std::sin(t * 97.0f), shakeSize * k * std::cos(t * 131.0f)};
    } else {
        shakeOffset_ = {};
    }

    // The burst stays on the wreck while it slides to a stop.
    if (pc && pc->car)
        if (eng::Object* fx = pc->car->wreckFx.get()) {
            // Only x and y follow the car; the effect keeps its own z.
            eng::Vec3 c = pc->object()->position(), f = fx->position();
            if (c.x != f.x || c.y != f.y) fx->set_position({c.x, c.y, f.z});
        }

    eng::Camera* c = cam_.get();
    if (!c || baseSize_ <= 0) return;
    float b = smooth(boost), k = smooth(crash);
    // With a base of 5, a zoom of 1.2 and b at 0.5 the size is 5 * 1.1 = 5.5.
    float size = baseSize_ * (1 + (std::clamp(boostZoom, 1.0f, 1.5f) - 1) * b);
    // The two offsets add up. A crash ends the boost, so the lead eases out while the lift eases
    // in and the camera glides from one view to the other.
    eng::Vec3 pos{basePos_.x, basePos_.y + boostLead * b + crashLift * k, basePos_.z};
    if (c->orthographic_size() != size) c->set_orthographic_size(size);
    eng::Vec3 now = c->object()->local_position();
    if (now.x != pos.x || now.y != pos.y || now.z != pos.z) c->object()->set_local_position(pos);
    // While the view zooms, pictures keep the size of the nearer end (they are not drawn afresh each frame).
    float full = baseSize_ * std::clamp(boostZoom, 1.0f, 1.5f);
    // With a base of 5 and a zoom of 1.2, b = 0.3 gives 5 and b = 0.7 gives 6; at rest at either
    // end the option goes back to 0.
    eng::DrawList::options().art_orthographic_size = b > 0 && b < 1 ? (b < 0.5f ? baseSize_ : full) : 0;
}

void FeelFx::add_world(eng::DrawList& list, const eng::Camera& cam, eng::Vec2 screen) {
    float ppu = list.pixels_per_unit;
    if (ppu <= 0) return;
    float now = eng::time().time;
    pickups_look(list, cam, screen, ppu, now);
    traffic_lights(list, cam, screen, ppu, now);
    boost_look(list, cam, screen, ppu, now);
}

void FeelFx::pickups_look(eng::DrawList& list, const eng::Camera& cam, eng::Vec2 screen, float ppu, float now) const {
    const eng::SpriteAsset* glow = glowSprite.get();
    if (glow && glowAlpha > 0)
        for (const Pickup* p : Pickup::live()) {
            const eng::Object* o = p->object();
            if (!o->active_in_hierarchy() || o->destroy_pending()) continue;
            const eng::Renderer* r = o->get_component<eng::Renderer>();
            if (!r || !r->enabled()) continue;
            const eng::MaterialAsset* mat = r->fill_material();
            if (!mat) continue;
            eng::Vec3 s = o->lossy_scale();
            // World size to pixels: a pickup 0.5 units wide at scale 1, with 100 pixels per unit
            // and glowSize 1.7, gets a halo of 85 pixels.
            float w = r->size.x * std::fabs(s.x) * ppu * glowSize, h = r->size.y * std::fabs(s.y) * ppu * glowSize;
            eng::Vec2 c = eng::DrawList::screen_point(cam, screen, o->position());
            if (!on_screen(c, std::max(w, h), screen)) continue;
            eng::Color paint = mat->color;
            // The halo takes the overriding colour of the pickup's material, so it matches when
            // the palette is changed.
            for (auto& [m, colour] : eng::DrawList::options().paint_overrides)
                if (m == mat) paint = colour;
            eng::WorldDraw d;
            d.shape = eng::RenderShape::Picture;
            d.center = c;
            d.size = d.art_size = {w, h};
            d.color = {1, 1, 1, glowAlpha};
            d.sprite = glow;
            d.paint = mat;
            d.paint_color = paint;
            d.sorting_order = r->sorting_order;
            d.depth = o->position().z + 1; // under the pickup
            list.world.push_back(d);
        }
    if (const eng::SpriteAsset* spark = sparkleSprite.get())
        for (const Spark& sp : sparks_) {
            // A negative birth time marks a slot never used. Spent sparks are not removed either;
            // the age test below skips them until their slot is taken again.
            if (sp.born < 0) continue;
            float age = (now - sp.born) / std::max(0.1f, sparkleTime);
            if (age < 0 || age >= 1) continue;
            float grow = Util_FxPulse::reducedMotion ? 1.0f : 0.6f + 0.8f * age;
            float px = sparkleSize * ppu * grow;
            eng::WorldDraw d;
            d.shape = eng::RenderShape::Picture;
            d.center = eng::DrawList::screen_point(cam, screen, sp.at);
            d.size = d.art_size = {px, px};
            // The square keeps the sparkle bright early and fades it late: at half its life the
            // opacity is still 0.75.
            d.color = {1, 1, 1, 1 - age * age};
            d.sprite = spark;
            d.sorting_order = 5;
            d.angle = Util_FxPulse::reducedMotion ? 0 : 90 * age;
            list.world.push_back(d);
        }
}

void FeelFx::traffic_lights(eng::DrawList& list, const eng::Camera& cam, eng::Vec2 screen, float ppu, float now) const {
    // All cars share this clock and blink in step. With a half period of 0.12 s, time 0.30 falls
    // 0.06 into its cycle and is lit, while 0.40 falls 0.16 in and is dark.
    bool blinkOn = Util_FxPulse::reducedMotion || std::fmod(now, 2 * std::max(0.05f, blinkHalf)) < blinkHalf;
    bool bar = eng::DrawList::options().colour_safe;
    // `local` is in the object's own units and goes through its transform, while `size` is in
    // world units and is not scaled by the object.
    auto lamp = [&](const eng::Object* o, eng::Vec2 local, float size, eng::Color col, float angle) {
        eng::Vec2 c = eng::DrawList::screen_point(cam, screen, o->transform_point({local.x, local.y, 0}));
        eng::WorldDraw d;
        d.shape = eng::RenderShape::Ellipse;
        d.center = c;
        d.size = {size * ppu, size * ppu};
        d.color = col;
        d.angle = angle;
        d.sorting_order = 3;
        list.world.push_back(d);
    };
    for (const AIController* a : AIController::live()) {
        const eng::Object* o = a->object();
        if (!o->active_in_hierarchy() || o->destroy_pending() || !a->car) continue;
        eng::Vec2 h = half_size(o);
        eng::Vec2 c = eng::DrawList::screen_point(cam, screen, o->position());
        if (!on_screen(c, 2 * h.y * ppu, screen)) continue;
        float angle = o->rotation().z;
        // Scaled objects: the lamps sit in the car's own units, so undo its scale.
        eng::Vec3 s = o->lossy_scale();
        // At scale 0.5 a lamp 0.26 world units from the middle needs a local 0.52, which the
        // transform halves again. A zero scale falls back to 1 to avoid dividing by zero.
        float sx = s.x != 0 ? 1 / s.x : 1, sy = s.y != 0 ? 1 / s.y : 1;
        if (a->signalling() && blinkOn) {
            float side = static_cast<float>(a->nextSide);
            eng::Color glow = kAmber;
            glow.a = 0.35f;
            for (float end : {1.0f, -1.0f}) {
                eng::Vec2 at{side * (h.x - 0.04f) * sx, end * (h.y - 0.1f) * sy};
                // A wide faint disc goes in first and a small solid one after it at the same
                // point, which makes a lamp with a halo.
                lamp(o, at, 0.3f, glow, angle);
                lamp(o, at, 0.13f, kAmber, angle);
            }
        }
        if (a->car->breaks > kBrakeShown) {
            eng::Color glow = kBrake;
            glow.a = 0.3f;
            // The bar comes in addition to the two round lamps below, not in their place.
            if (bar) {
                // Colour-safe: one bar across the back, a shape that tells braking without the red.
                eng::WorldDraw d;
                d.shape = eng::RenderShape::RoundRect;
                d.center = eng::DrawList::screen_point(cam, screen, o->transform_point({0, -(h.y - 0.06f) * sy, 0}));
                d.size = {2 * h.x * 0.9f * ppu, 0.12f * ppu};
                d.color = {1, 0.35f, 0.3f, 1};
                d.angle = angle;
                d.sorting_order = 3;
                list.world.push_back(d);
            }
            for (float side : {1.0f, -1.0f}) {
                eng::Vec2 at{side * (h.x - 0.1f) * sx, -(h.y - 0.05f) * sy};
                lamp(o, at, 0.26f, glow, angle);
                lamp(o, at, 0.11f, kBrake, angle);
            }
        }
    }
}

void FeelFx::boost_look(eng::DrawList& list, const eng::Camera& cam, eng::Vec2 screen, float ppu, float now) const {
    float b = smooth(boost);
    if (b <= 0.01f) return;
    GamePlayManager* m = GamePlayManager::inst;
    PlayerController* pc = m ? m->playerController.get() : nullptr;
    bool still = Util_FxPulse::reducedMotion;
    // The exhaust flare, behind the car.
    if (pc && pc->object()->active_in_hierarchy()) {
        const eng::Object* o = pc->object();
        eng::Vec2 h = half_size(o);
        eng::Vec3 s = o->lossy_scale();
        float sy = s.y != 0 ? 1 / s.y : 1;
        // Truncating now * 30 gives a new length 30 times a second whatever the frame rate,
        // between 0.85 and 1.15 of the usual.
        float flicker = still ? 1.0f : 0.85f + 0.3f * scatter(static_cast<int>(now * 30), 0.5f);
        float len = 0.55f * b * flicker;
        for (int layer = 0; layer < 2; ++layer) {
            float k = layer == 0 ? 1.0f : 0.55f;
            eng::WorldDraw d;
            d.shape = eng::RenderShape::Ellipse;
            // The centre lies 0.35 of the flame's length behind the tail while the ellipse reaches
            // 0.5 forward, so 0.15 of it overlaps the car and no gap shows.
            d.center = eng::DrawList::screen_point(cam, screen, o->transform_point({0, -(h.y + len * k * 0.35f) * sy, 0}));
            d.size = {0.26f * k * ppu, len * k * ppu};
            d.color = layer == 0 ? kFlameOut : kFlameIn;
            d.color.a = (layer == 0 ? 0.8f : 0.95f) * b;
            d.angle = o->rotation().z;
            d.sorting_order = 1;
            list.world.push_back(d);
        }
    }
    if (still) return;
    // Speed lines streaming down the screen's edges, over the verges.
    float scale = screen.x / 1080.0f;
    for (int i = 0; i < kLines; ++i) {
        float left = i % 2 == 0 ? 1.0f : 0.0f;
        float x = (scatter(i, 1) * kLineBand) * screen.x;
        if (left == 0) x = screen.x - x;
        float len = (180 + 220 * scatter(i, 2)) * scale;
        float speed = (2.2f + 1.4f * scatter(i, 3)) * screen.y;
        float span = screen.y + len;
        float y = span - std::fmod(scatter(i, 4) * span + now * speed, span);
        eng::WorldDraw d;
        d.shape = eng::RenderShape::Rect;
        d.center = {x, y - len / 2};
        d.size = {(6 + 6 * scatter(i, 5)) * scale, len};
        d.color = {1, 1, 1, (0.45f + 0.35f * scatter(i, 6)) * b};
        d.sorting_order = 10;
        list.world.push_back(d);
    }
}

// Must run once the world list is filled, as it moves what is already there. The UI list is not
// shifted, so buttons and texts stand still during a shake.
void FeelFx::finish(eng::DrawList& list, eng::Vec2 screen) {
    if (shakeOffset_.x != 0 || shakeOffset_.y != 0) {
        float ppu = list.pixels_per_unit;
        for (eng::WorldDraw& d : list.world) {
            d.center.x += shakeOffset_.x * ppu;
            d.center.y += shakeOffset_.y * ppu;
        }
    }
    if (flash > 0 && flashTime > 0) {
        eng::UIDraw f;
        f.kind = eng::UIDraw::Kind::Panel;
        f.rect = {0, 0, screen.x, screen.y};
        // Fades linearly from flashAlpha: with half of the time left, 0.55 becomes 0.275.
        f.color = {1, 1, 1, flashAlpha * flash / flashTime};
        // Placed at the front of the UI list, ahead of the entries already there, rather than
        // appended after them.
        list.ui.insert(list.ui.begin(), f);
    }
}

// Scene data: the tuning above and glowSprite, sparkleSprite (sprite names).
ENG_REGISTER_COMPONENT(FeelFx,
    t.field("boostZoom", &FeelFx::boostZoom);
    t.field("boostLead", &FeelFx::boostLead);
    t.field("boostEaseIn", &FeelFx::boostEaseIn);
    t.field("boostEaseOut", &FeelFx::boostEaseOut);
    t.field("crashLift", &FeelFx::crashLift);
    t.field("crashEase", &FeelFx::crashEase);
    t.field("shakeTime", &FeelFx::shakeTime);
    t.field("shakeSize", &FeelFx::shakeSize);
    t.field("flashTime", &FeelFx::flashTime);
    t.field("flashAlpha", &FeelFx::flashAlpha);
    t.field("blinkHalf", &FeelFx::blinkHalf);
    t.field("glowSprite", &FeelFx::glowSprite);
    t.field("glowSize", &FeelFx::glowSize);
    t.field("glowAlpha", &FeelFx::glowAlpha);
    t.field("sparkleSprite", &FeelFx::sparkleSprite);
    t.field("sparkleTime", &FeelFx::sparkleTime);
    t.field("sparkleSize", &FeelFx::sparkleSize);
    t.field("boost", &FeelFx::boost);
    t.field("crash", &FeelFx::crash);
    t.field("shake", &FeelFx::shake);
    t.field("flash", &FeelFx::flash);
);
