/*
 * Loads the player's settings from the preference store, keeps them in the component's fields and
 * pushes them out to the draw options, the effect pulses, the labels and the pads. Awake reads the
 * store, remembers the pad layout and calls apply; after that, each toggle or volume step changes
 * one field, saves it and calls apply again. The draw options and the reduced-motion flag are
 * shared by the whole program, so on_destroy puts them back. Volumes and vibration are only stored
 * and shown here; other code reads them through `current`.
 */
#include "scene_utils/Util_PlayerOptions.h"

#include "engine/draw_list.h"
#include "engine/log.h"
#include "engine/prefs.h"
#include "scene_utils/Util_FxPulse.h"
#include "values/Util_GlobalValues.h"

#include <algorithm>

namespace {
// Renaming a key orphans the value saved under it, and the setting falls back to its default at
// the next awake. The two volume keys sit in the header because its inline methods use them.
constexpr const char* kColourSafe = "Opt_ColourSafe";
constexpr const char* kMotion = "Opt_ReducedMotion";
constexpr const char* kText = "Opt_LargeText";
constexpr const char* kHand = "Opt_Hand";
constexpr const char* kHaptics = "Opt_Haptics";
} // namespace

const Util_PlayerOptions* Util_PlayerOptions::current = nullptr;

// Without a store the fields keep their scene data values. With one, a missing volume or vibration
// key also falls back to the field, while the other settings fall back to 0. The pads must be
// recorded before apply runs, since apply may move them.
void Util_PlayerOptions::awake() {
    if (eng::PrefStore* store = Util_GlobalValues::Store()) {
        colourSafeOn = store->get_int(kColourSafe, 0) != 0;
        reducedMotion = store->get_int(kMotion, 0) != 0;
        largeText = store->get_int(kText, 0) != 0;
        // Clamped because apply treats everything but 0 and 1 as the right hand: a stored 7
        // becomes 2, and Cycle_Hand continues from a valid value.
        hand = std::clamp(store->get_int(kHand, 0), 0, 2);
        musicVolume = std::clamp(store->get_int(kMusic, musicVolume), 0, 10);
        effectsVolume = std::clamp(store->get_int(kEffects, effectsVolume), 0, 10);
        haptics = store->get_int(kHaptics, haptics ? 1 : 0) != 0;
    }
    current = this;
    if (auto* l = leftButton.get()) left_ = place_of(*l);
    if (auto* r = rightButton.get()) right_ = place_of(*r);
    if (auto* b = boostButton.get()) boost_ = place_of(*b);
    // Until this is set, apply leaves the pads alone; placing them earlier would write the empty
    // default places and give them zero size.
    layout_known_ = true;
    apply();
}

void Util_PlayerOptions::on_destroy() {
    // Another options component may have taken over `current` since; its pointer must survive this
    // one's end.
    if (current == this) current = nullptr;
    // The next scene starts from the plain look until its own options component applies the player's.
    eng::DrawList::options() = {};
    Util_FxPulse::reducedMotion = false;
}

// Commits on each change. With no store, or when the commit fails, the new value still applies but
// may not outlive the scene.
void Util_PlayerOptions::save(const char* key, int value) {
    eng::PrefStore* store = Util_GlobalValues::Store();
    if (!store) return;
    store->set_int(key, value);
    if (!store->commit()) eng::Log::warning(std::string(key) + " could not be saved", object());
}

void Util_PlayerOptions::Toggle_ColourSafe() {
    colourSafeOn = !colourSafeOn;
    save(kColourSafe, colourSafeOn);
    apply();
}

void Util_PlayerOptions::Toggle_ReducedMotion() {
    reducedMotion = !reducedMotion;
    save(kMotion, reducedMotion);
    apply();
}

void Util_PlayerOptions::Toggle_LargeText() {
    largeText = !largeText;
    save(kText, largeText);
    apply();
}

void Util_PlayerOptions::Cycle_Hand() {
    // Goes 0, 1, 2 and back to 0.
    hand = (hand + 1) % 3;
    save(kHand, hand);
    apply();
}

// `v` refers to the volume field itself, so the assignment below is what changes the setting. From
// 10, a step of 1 clamps back to 10 and returns early.
void Util_PlayerOptions::set_volume(int& v, int step, const char* key) {
    int next = std::clamp(v + step, 0, 10);
    if (next == v) return; // at an end: nothing to save
    v = next;
    save(key, v);
    apply();
}

void Util_PlayerOptions::Toggle_Haptics() {
    haptics = !haptics;
    save(kHaptics, haptics);
    apply();
}

// Rebuilds everything from the fields rather than applying a difference, so it can be called
// repeatedly and after a change to any setting.
void Util_PlayerOptions::apply() {
    eng::DrawOptions& o = eng::DrawList::options();
    o.spin_squash = !reducedMotion;
    o.text_scale = largeText ? std::clamp(largeTextScale, 1.0f, 2.0f) : 1.0f;
    // Emptied first, or each call would add the swaps again and switching the palette off would
    // leave them in place.
    o.paint_overrides.clear();
    o.colour_safe = colourSafeOn;
    if (colourSafeOn)
        for (auto& s : colourSafe)
            if (s.material) o.paint_overrides.push_back({s.material.get(), s.color});
    Util_FxPulse::reducedMotion = reducedMotion;

    if (auto* t = colourSafeLabel.get()) t->set_text(colourSafeOn ? "Colour-safe cars: On" : "Colour-safe cars: Off");
    if (auto* t = motionLabel.get()) t->set_text(reducedMotion ? "Reduced motion: On" : "Reduced motion: Off");
    if (auto* t = textLabel.get()) t->set_text(largeText ? "Larger text: On" : "Larger text: Off");
    if (auto* t = handLabel.get()) t->set_text(hand == 0 ? "Buttons: both thumbs" : hand == 1 ? "Buttons: left hand" : "Buttons: right hand");
    if (auto* t = musicLabel.get()) t->set_text("Music " + std::to_string(musicVolume * 10) + " %");
    if (auto* t = effectsLabel.get()) t->set_text("Effects " + std::to_string(effectsVolume * 10) + " %");
    if (auto* t = hapticsLabel.get()) t->set_text(haptics ? "Vibration: On" : "Vibration: Off");
    // With the defaults, volume 8 gives 360 * 8 / 10 = 288 canvas pixels.
    auto fill = [&](eng::UIRect* r, int v) {
        if (r) r->size_delta.x = sliderWidth * static_cast<float>(v) / 10;
    };
    fill(musicFill.get(), musicVolume);
    fill(effectsFill.get(), effectsVolume);

    // The pads keep clear of the player's car, in every lane and with the view pulled back: its back is
    // never lower than 160 canvas px above the bottom edge, and the verges are at least 220 px wide. With
    // both thumbs (the scene data's layout) the lane pads stand on the verges and boost sits under the car.
    // With one thumb all three crowd its corner: the outer lane pad and boost on that verge, the inner
    // lane pad along the bottom under the car.
    if (!layout_known_) return;
    auto place = [](eng::UIRect* r, const PadPlace& p) {
        if (!r) return;
        r->anchor_min = r->anchor_max = p.anchor;
        r->pivot = p.pivot;
        r->anchored_position = p.pos;
        r->size_delta = p.size;
    };
    eng::UIRect *l = leftButton.get(), *r = rightButton.get(), *b = boostButton.get();
    // Puts back the recorded places, which the one-handed layouts have overwritten.
    if (hand == 0) {
        place(l, left_);
        place(r, right_);
        place(b, boost_);
        return;
    }
    const bool left_hand = hand == 1;
    // The corner serves as both anchor and pivot, so offsets run from the screen corner to the
    // pad's own corner, and `dir` mirrors them for the right hand. Sideways the outer pad covers
    // 20 to 220 and the inner 240 to 480; boost starts at height 200, above the outer pad's top at
    // 180. Keep these sums in step when changing a size.
    const eng::Vec2 corner{left_hand ? 0.0f : 1.0f, 0};
    const float dir = left_hand ? 1.0f : -1.0f;
    const PadPlace outer{corner, corner, {dir * 20, 20}, {200, 160}};
    const PadPlace inner{corner, corner, {dir * 240, 20}, {240, 120}};
    // The outer pad is the one on the hand's own side, so the left pad stays to the left of the
    // right pad in both layouts.
    place(left_hand ? l : r, outer);
    place(left_hand ? r : l, inner);
    place(b, {corner, corner, {dir * 20, 200}, {200, 300}});
}

// Scene data: largeTextScale (1.25), colourSafe ([{material, color}]), colourSafeLabel, motionLabel,
// textLabel, handLabel (UIText refs), leftButton, rightButton, boostButton (UIRect refs).
ENG_REGISTER_COMPONENT(Util_PlayerOptions,
    t.field("largeTextScale", &Util_PlayerOptions::largeTextScale);
    t.field("colourSafe", &Util_PlayerOptions::colourSafe);
    t.field("colourSafeLabel", &Util_PlayerOptions::colourSafeLabel);
    t.field("motionLabel", &Util_PlayerOptions::motionLabel);
    t.field("textLabel", &Util_PlayerOptions::textLabel);
    t.field("handLabel", &Util_PlayerOptions::handLabel);
    t.field("leftButton", &Util_PlayerOptions::leftButton);
    t.field("rightButton", &Util_PlayerOptions::rightButton);
    t.field("boostButton", &Util_PlayerOptions::boostButton);
    t.field("musicLabel", &Util_PlayerOptions::musicLabel);
    t.field("effectsLabel", &Util_PlayerOptions::effectsLabel);
    t.field("musicFill", &Util_PlayerOptions::musicFill);
    t.field("effectsFill", &Util_PlayerOptions::effectsFill);
    t.field("hapticsLabel", &Util_PlayerOptions::hapticsLabel);
    t.field("sliderWidth", &Util_PlayerOptions::sliderWidth);
    t.field("musicVolume", &Util_PlayerOptions::musicVolume);
    t.field("effectsVolume", &Util_PlayerOptions::effectsVolume);
    t.field("haptics", &Util_PlayerOptions::haptics);
    t.field("colourSafeOn", &Util_PlayerOptions::colourSafeOn);
    t.field("reducedMotion", &Util_PlayerOptions::reducedMotion);
    t.field("largeText", &Util_PlayerOptions::largeText);
    t.field("hand", &Util_PlayerOptions::hand);
    t.op("Toggle_ColourSafe", &Util_PlayerOptions::Toggle_ColourSafe);
    t.op("Toggle_ReducedMotion", &Util_PlayerOptions::Toggle_ReducedMotion);
    t.op("Toggle_LargeText", &Util_PlayerOptions::Toggle_LargeText);
    t.op("Cycle_Hand", &Util_PlayerOptions::Cycle_Hand);
    t.op("Music_Volume_Down", &Util_PlayerOptions::Music_Volume_Down);
    t.op("Music_Volume_Up", &Util_PlayerOptions::Music_Volume_Up);
    t.op("Effects_Volume_Down", &Util_PlayerOptions::Effects_Volume_Down);
    t.op("Effects_Volume_Up", &Util_PlayerOptions::Effects_Volume_Up);
    t.op("Toggle_Haptics", &Util_PlayerOptions::Toggle_Haptics);
);
