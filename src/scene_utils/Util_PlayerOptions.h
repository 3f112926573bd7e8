// The player's own settings for seeing and reaching the game: a colour-safe palette for the traffic,
// reduced motion (no spinning coins, no growing or flashing effects), larger text, and the on-screen
// controls laid out for one thumb (left or right hand). Kept in the preference store under keys of their
// own and committed when changed; applied at once.
#pragma once

#include "engine/object.h"
#include "engine/ui_rect.h"
#include "engine/ui_text.h"

#include <string>
#include <vector>

class Util_PlayerOptions : public eng::Component {
public:
    // How much larger text is drawn when the player asks for it. Default 1.25; 1 to 2.
    float largeTextScale = 1.25f;
    // Materials swapped for the colour-safe palette, each with the colour it is drawn in then.
    struct Swap {
        eng::Material material;
        eng::Color color;
        static void describe(eng::FieldList<Swap>& l) {
            l.field("material", &Swap::material);
            l.field("color", &Swap::color);
        }
    };
    std::vector<Swap> colourSafe;
    // The labels that say each setting's state, and the on-screen lane and boost buttons to move.
    eng::Ref<eng::UIText> colourSafeLabel;
    eng::Ref<eng::UIText> motionLabel;
    eng::Ref<eng::UIText> textLabel;
    eng::Ref<eng::UIText> handLabel;
    eng::Ref<eng::UIRect> leftButton;
    eng::Ref<eng::UIRect> rightButton;
    eng::Ref<eng::UIRect> boostButton;
    // The volume sliders' labels and fills (the fill's width follows the volume, up to `sliderWidth`
    // canvas pixels, default 360), and the vibration switch's label.
    eng::Ref<eng::UIText> musicLabel;
    eng::Ref<eng::UIText> effectsLabel;
    eng::Ref<eng::UIRect> musicFill;
    eng::Ref<eng::UIRect> effectsFill;
    eng::Ref<eng::UIText> hapticsLabel;
    float sliderWidth = 360;

    bool colourSafeOn = false;
    bool reducedMotion = false;
    bool largeText = false;
    int hand = 0; // 0 both thumbs, 1 left hand, 2 right hand
    // Music and effects volumes in tenths, 0 to 10 (default 8 and 10), and whether the game vibrates.
    int musicVolume = 8;
    int effectsVolume = 10;
    bool haptics = true;

    // The options of the scene now playing (none between scenes): what the sound and the vibration read.
    static const Util_PlayerOptions* current;

    void awake() override;
    void on_destroy() override;

    void Toggle_ColourSafe();
    void Toggle_ReducedMotion();
    void Toggle_LargeText();
    void Cycle_Hand();
    void Music_Volume_Down() { set_volume(musicVolume, -1, kMusic); }
    void Music_Volume_Up() { set_volume(musicVolume, 1, kMusic); }
    void Effects_Volume_Down() { set_volume(effectsVolume, -1, kEffects); }
    void Effects_Volume_Up() { set_volume(effectsVolume, 1, kEffects); }
    void Toggle_Haptics();

private:
    static constexpr const char* kMusic = "Opt_MusicVolume";
    static constexpr const char* kEffects = "Opt_EffectsVolume";
    void set_volume(int& v, int step, const char* key);
    void apply();
    void save(const char* key, int value);
    // Where a pad sits in its canvas: the anchor corner (its pivot too), position and size.
    struct PadPlace {
        eng::Vec2 anchor{}, pivot{}, pos{}, size{};
    };
    static PadPlace place_of(const eng::UIRect& r) { return {r.anchor_min, r.pivot, r.anchored_position, r.size_delta}; }
    PadPlace left_{}, right_{}, boost_{}; // both thumbs: as the scene data lays them out
    bool layout_known_ = false;
};
