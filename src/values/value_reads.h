// Reading a global value as the kind its key holds, for code that only needs the number or text: a
// missing entry or one of another kind reads as 0 or empty (the store has logged a missing one).
#pragma once

#include "values/Util_GlobalValues.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace values {

inline int32_t read_int(const char* key) {
    const int32_t* v = Util_GlobalValues::As_Int(Util_GlobalValues::Peek_Value(key));
    return v ? *v : 0;
}

inline float read_float(const char* key) {
    const float* v = Util_GlobalValues::As_Float(Util_GlobalValues::Peek_Value(key));
    return v ? *v : 0.0f;
}

inline std::string read_text(const char* key) {
    const std::string* v = Util_GlobalValues::As_Text(Util_GlobalValues::Peek_Value(key));
    return v ? *v : std::string();
}

// A key read every frame: its entry is found once and kept. Entries are never taken out while the game
// runs (the table's nodes stay where they are), so the entry only needs finding again after the table
// is emptied. A key that is missing reads as none and is logged each time, as any read of it is.
class KeptRead {
public:
    explicit KeptRead(const char* key) : key_(key) {}
    const GValue& value() {
        if (!value_ || generation_ != Util_GlobalValues::Table_Generation()) {
            value_ = Util_GlobalValues::Find_Value(key_);
            if (!value_) return Util_GlobalValues::Peek_Value(key_); // logs the missing key
            generation_ = Util_GlobalValues::Table_Generation();
        }
        return *value_;
    }
    const int32_t* as_int() { return Util_GlobalValues::As_Int(value()); }
    const std::string* as_text() { return Util_GlobalValues::As_Text(value()); }

private:
    const char* key_;
    const GValue* value_ = nullptr;
    uint64_t generation_ = 0;
};

} // namespace values
