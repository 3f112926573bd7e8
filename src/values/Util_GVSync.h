// Ties one global value to scene events, so that UI texts, images, colours and panels follow game
// state without code of their own. Receivers of the events are attached in scene data.
//
// Number patterns (stringFormat), applied to Int and Float entries on the text event. Separators are
// always '.' for decimals and ',' for groups.
//   Standard codes, a letter with an optional precision (0-99), case-insensitive:
//     N[p]  grouped digits, p decimals (default 2)          1500 "N0" -> 1,500    1234.5 "N2" -> 1,234.50
//     F[p]  fixed, p decimals (default 2)                   3.14159 "F1" -> 3.1
//     D[p]  whole number with at least p digits             42 "D5" -> 00042 (floats are rounded first)
//     G[p]  general with p significant digits; no p gives the value's default text
//   Anything else is a custom pattern:
//     0     a digit, printed as 0 when the number has none there
//     #     a digit, printed only when significant
//     .     the decimal point; the placeholders after it give the decimals (rounded, trailing '#' dropped)
//     ,     between integer placeholders: group the integer digits by thousands
//     'x' "x" \x  literal text; other characters are literal too. Literal text before the first
//           placeholder is printed before the number, after the last one after it, and between
//           placeholders it is dropped.
//   Rounding is half away from zero on the shortest decimal form of the number; a minus sign leads
//   the whole text and is dropped when the rounded number is zero. Examples: 1500 "#,##0" -> 1,500,
//   2.5 "0" -> 3, 7 "00" -> 07, 0.25 "0.0#" -> 0.25, 0.5 "0.0#" -> 0.5, 12 "x 0 pts" -> x 12 pts.
#pragma once

#include "engine/component.h"
#include "engine/scene_event.h"
#include "values/Util_GlobalValues.h"

#include <cstdint>
#include <string>

class Util_GVSync : public eng::Component {
public:
    using BoolEvent = eng::SceneEvent<bool>;
    using IntEvent = eng::SceneEvent<int>;
    using FloatEvent = eng::SceneEvent<float>;
    using StringEvent = eng::SceneEvent<std::string>;
    using ColorEvent = eng::SceneEvent<eng::Color>;
    using SpriteEvent = eng::SceneEvent<eng::Sprite>;

    std::string syncValueName;
    Util_GlobalValues::ValueType valueType = Util_GlobalValues::ValueType::Int;
    bool changeCallbackOnly = false;
    bool activeSync = true;
    bool inactiveSync = false;
    bool useBoolEvent = false;
    bool invertBoolValue = false;
    bool useComparison = false;
    float compairWithFlt = 1.0f;
    std::string compairWithStr;
    BoolEvent uBoolEvent;
    eng::SceneAction<GValue> actionBool;
    bool useIntEvent = false;
    IntEvent uIntEvent;
    eng::SceneAction<GValue> actionInt;
    bool useFloatEvent = false;
    FloatEvent uFloatEvent;
    eng::SceneAction<GValue> actionFloat;
    bool useStringEvent = false;
    std::string stringFormat;
    std::string preFix;
    std::string postFix;
    StringEvent uStringEvent;
    eng::SceneAction<GValue> actionString;
    bool useColorEvent = false;
    ColorEvent uColorEvent;
    eng::SceneAction<GValue> actionColor;
    bool useSpriteEvent = false;
    SpriteEvent uSpriteEvent;
    eng::SceneAction<GValue> actionSprite;
    bool syncStatus = false;
    int32_t vInt = 0;
    float vFlt = 0.0f;
    std::string vStr;
    eng::Color vClr{0, 0, 0, 1};
    eng::Sprite vSpr;

    void awake() override;
    void start() override;
    void on_enable() override;
    void on_disable() override;
    void on_destroy() override;

    // The number patterns described above.
    static std::string Format_Int(int32_t value, const std::string& pattern);
    static std::string Format_Float(float value, const std::string& pattern);

private:
    void Enable_Sync(bool status);
    void OnBoolValueChange(const GValue& value);
    void OnIntValueChange(const GValue& value);
    void OnFloatValueChange(const GValue& value);
    void OnStringValueChange(const GValue& value);
    void OnColorValueChange(const GValue& value);
    void OnSpriteValueChange(const GValue& value);
};
