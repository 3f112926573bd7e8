// Number format patterns, shared by UI labels and value bindings.
//
// Standard codes: a letter and an optional precision of up to two digits.
//   N (grouped fixed, default 2 decimals: "N0" 1500 -> "1,500"), F (fixed, default 2: "F1" 3.14 -> "3.1"),
//   D (whole number padded with zeros: "D5" 42 -> "00042"), G (general: up to 7 significant digits for
//   floats, 10 for integers, or the given count).
// Custom patterns: 0 (a digit that is always shown), # (a digit shown when significant), . (decimal point),
// , (grouping, when between placeholders), 'text' or "text" or \c (literal); other characters print as
// they are, before or after the number. Rounding is half away from zero on the shortest decimal form of the
// value. The separators are always "." and ",".
// An empty pattern gives the plain text: decimal digits for integers, up to 7 significant digits for floats.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace eng {

std::string format_number(int32_t value, const std::string& pattern);
std::string format_number(float value, const std::string& pattern);

// A whole number with its thousands grouped ("12,345"), written into out (cut to fit, always ended);
// for labels rewritten every frame, which must not allocate.
void format_grouped(char* out, size_t size, long long value);

} // namespace eng
