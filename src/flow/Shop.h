// The shop that answers: a press on a vehicle card selects an owned vehicle, asks before buying one
// the coins cover ("Buy Sedan for 400 coins?"), and shakes a card the coins do not cover with how many
// are missing ("Need 150 more coins", on two lines over the card). The picker sells and chooses the gem looks of the selected
// vehicle (Cosmetics) the same way. The cards' stat bars are drawn from the vehicle templates' own
// values. Under Reduced motion nothing shakes; the message still shows.
#pragma once

#include "engine/object.h"
#include "engine/scene.h"
#include "engine/ui_image.h"
#include "engine/ui_text.h"

#include <cstdint>
#include <string>
#include <vector>

class Shop : public eng::Component {
public:
    static Shop* inst;

    // One stat bar on every vehicle card: the value of a field of the template's Car (plus `add`, so a
    // player's top speed reads as it drives), drawn as the share of the way from `min` to `max`, the
    // bar at `bar` under each card. The shortest bar is 15 % long, so every vehicle shows one. With
    // `max` not above `min` (both 0 by default) the way runs from the least to the most of the cards'
    // own vehicles, so a retuned fleet needs no new range.
    struct Stat {
        std::string field; // a field of Car in the vehicle template ("topSpeed", "acc", ...)
        float add = 0;
        float min = 0, max = 0;
        std::string bar;   // the bar's fill, a path below the card ("Stats/Speed/Fill")
        static void describe(eng::FieldList<Stat>& l);
    };
    std::vector<Stat> stats;
    // Seconds a refused card shakes (default 0.45; 0.2 to 1), how far (canvas pixels, default 14; 4 to
    // 30), and seconds the missing amount shows (default 1.8; 1 to 5).
    float shakeSeconds = 0.45f;
    float shakeWidth = 14;
    float messageSeconds = 1.8f;

    std::vector<eng::Ref<eng::Object>> cards; // the vehicle cards of the menu, by vehicle id
    eng::Ref<eng::UIText> shortText;          // the missing amount, over the refused card
    eng::Ref<eng::Object> confirm;            // the question before a purchase, with Yes and No
    eng::Ref<eng::UIText> confirmText;
    eng::Ref<eng::UIText> confirmBalance; // what the player has of what the price is in
    // The picker of looks: its screen, its title, one card per item of Cosmetics (same order), each with
    // children "Name", "Price" (texts) and "InUse" (shown on the chosen ones); the preview of the car
    // with its decal and trail.
    eng::Ref<eng::Object> picker;
    eng::Ref<eng::UIText> pickerTitle;
    eng::Ref<eng::UIText> pickerGems;
    std::vector<eng::Ref<eng::Object>> itemCards;
    eng::Ref<eng::UIImage> previewCar;
    eng::Ref<eng::UIImage> previewDecal;
    eng::Ref<eng::UIImage> previewTrail;
    // The menu's button to the picker (on a canvas above the main UI): shown in the menu while none of
    // `coveredBy` is up.
    eng::Ref<eng::Object> menuPart;
    std::vector<eng::Ref<eng::Object>> coveredBy;

    // State: what the question is about (-1: nothing), and the ages of the shake and of the message in
    // seconds (negative while none shows).
    int32_t askVehicle = -1, askItem = -1;
    float shakeAge = -1, messageAge = -1;

    // A vehicle card's press: select, ask, or refuse with the missing amount.
    void Press_Vehicle(int id);
    // An item card's press in the picker, for the selected vehicle: choose or take off an owned one, ask
    // before buying, or refuse with the missing gems.
    void Press_Item(int item);
    void Confirm_Yes();
    void Confirm_No();
    void Open_Picker();
    void Close_Picker();
    // The picker's cards, preview and balance as they stand.
    void Refresh();
    // The texts the shop shows (also for the tests).
    static std::string Short_Text(int32_t missing, bool gems);
    static std::string Ask_Text(const std::string& what, int32_t price, bool gems);
    // The share of its bar a stat value takes.
    static float Bar_Share(float value, float min, float max);

    void awake() override;
    void start() override;
    void update() override;
    void on_destroy() override;

private:
    void Refuse(eng::Object* card, int32_t missing, bool gems);
    void Ask(const std::string& text, bool gems);
    void Draw_Stats();
    int32_t Vehicle() const; // the selected vehicle (the one on the road in the menu)
    bool Covered() const;
    eng::Vec2 rest_{};       // the shaking card's place at rest
    eng::Ref<eng::Object> shakingCard_;
};
