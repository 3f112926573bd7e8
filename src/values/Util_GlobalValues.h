// The process-wide store of named, typed game values: coins, gems, scores, game state, ownership.
// Every entry has a change event and can be written to the preference store. Main thread only.
//
// Values are immutable and shared by reference; sameness is identity, not content. Numbers, bools and
// colours are a fresh instance per helper call, so setting an entry to an equal number still counts as a
// change. Text constants go through Text(), which hands out one instance per distinct constant for the
// whole program, so re-setting the constant an entry already holds is "the same". Texts composed at run
// time or read back from the preference store go through NewText() and are always fresh.
#pragma once

#include "engine/assets.h"
#include "engine/math.h"
#include "engine/object.h" // scene events hold object handles, which need the full type
#include "engine/scene_event.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

namespace eng {
class PrefStore;
}

using ValueData = std::variant<int32_t, float, std::string, eng::Color, bool, eng::Sprite>;
// A value; nullptr is none.
using GValue = std::shared_ptr<const ValueData>;

class Util_GlobalValues {
public:
    enum class ValueType { Int = 0, Float = 1, String = 2, Color = 3, Bool = 4, Sprite = 5 };

    using GEvent = eng::SceneEvent<GValue>;

    struct GValues {
        GValue value;
        ValueType type = ValueType::Int;
        // Shared so that copies of the record taken out of the table still reach the one event.
        std::shared_ptr<GEvent> onChange;
        // Bookkeeping for state dumps: how often Set_Value has stored a new value under the key.
        int32_t writes = 0;
    };

    // Transparent comparison: reads by a constant key look up without making a string first.
    static std::map<std::string, GValues, std::less<>> gValues;

    Util_GlobalValues() = delete;

    // Operations.
    static GValue Add_Value(const std::string& vName, GValue value, ValueType type, bool loadFromMemory);
    static void Set_Value(const std::string& vName, GValue value, bool save);
    static GValue Get_Value(const std::string& vName);
    // The entry's value where it is kept, without taking a share of it (for reads every frame); a
    // missing entry is logged as Get_Value logs it and reads as none.
    static const GValue& Peek_Value(std::string_view vName);
    // Where the entry keeps its value, or null when there is no such entry (nothing is logged). The place
    // stays valid until the table is emptied (see Table_Generation).
    static const GValue* Find_Value(std::string_view vName);
    static bool Save_Value(const std::string& vName);
    static bool Save_Value_In_Prefs(const std::string& vName, ValueType valueType, const GValue& value);
    static GValue Load_Value(const std::string& vName, bool setValue);
    static bool Add_Listener(const std::string& vName, const eng::SceneAction<GValue>& callbackAction,
                             bool instaCallback);
    static bool Remove_Listener(const std::string& vName, const eng::SceneAction<GValue>& callbackAction);
    static void Save_Finish();

    // Making values. Each call of the number, bool and colour helpers is a new instance.
    static GValue Int(int32_t v);
    static GValue Float(float v);
    static GValue Bool(bool v);
    static GValue Color(eng::Color v);
    static GValue Sprite(eng::Sprite v); // none for a null sprite
    // A text constant of the program: equal constants give the one shared instance.
    static GValue Text(const char* literal);
    // A text made at run time: always a new instance.
    static GValue NewText(std::string v);

    // Reading values: nullptr when the value is none or of another kind.
    static const int32_t* As_Int(const GValue& v);
    static const float* As_Float(const GValue& v);
    static const std::string* As_Text(const GValue& v);
    static const eng::Color* As_Color(const GValue& v);
    static const bool* As_Bool(const GValue& v);
    static eng::Sprite As_Sprite(const GValue& v);

    // Sameness as the store sees it: the same instance, the same image object, or both none.
    static bool Same(const GValue& a, const GValue& b);
    // The value's default text: ints in decimal, floats with up to 7 significant digits, texts as
    // they are, bools true/false, colours RGBA(r, g, b, a), sprites their name, none empty.
    static std::string To_Text(const GValue& v);

    // The preference store that entries persist to. With none set, reads find nothing and writes are
    // accepted but never kept.
    static void Set_Store(eng::PrefStore* store);
    static eng::PrefStore* Store();
    static void Reset_For_Tests();
    // Counts the times the table was emptied: a reader that keeps an entry looks again after one.
    static uint64_t Table_Generation();
};

template <>
struct eng::EnumNames<Util_GlobalValues::ValueType> {
    static constexpr std::array<const char*, 6> names{"Int", "Float", "String", "Color", "Bool", "Sprite"};
};
