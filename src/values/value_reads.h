// Reading a global value as the kind its key holds, for code that only needs the number or text: a
// missing entry or one of another kind reads as 0 or empty (the store has logged a missing one).
#pragma once

#include "values/Util_GlobalValues.h"

#include <cstdint>
#include <string>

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

} // namespace values
