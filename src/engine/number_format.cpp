/*
 * Turns integers and floats into text by a pattern, either a short standard code such as N2 or a
 * layout of placeholders and literal text such as #,##0.0. A value is split into a sign and
 * decimal digit strings, and rounding, zero padding and grouping then edit those strings.
 * format_number tries the standard codes first and hands what they reject to custom_format. The G
 * code and an empty float pattern print through %g instead of the digit strings. format_grouped
 * stands apart: it writes into the caller's buffer and builds no string.
 */
#include "engine/number_format.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace eng {
namespace {

// A number as decimal digit strings, so that rounding and padding work on what is printed.
struct Digits {
    bool negative = false;
    std::string whole; // no leading zeros; empty for zero
    // Digits after the point, without the point; round_to pads or cuts this to the number of
    // decimals wanted.
    std::string frac;
};

Digits digits_of(int32_t v) {
    Digits d;
    // Widened first, because the lowest int32_t has no positive counterpart in 32 bits.
    auto wide = static_cast<int64_t>(v);
    d.negative = wide < 0;
    d.whole = std::to_string(wide < 0 ? -wide : wide);
    if (d.whole == "0") d.whole.clear();
    return d;
}

// The shortest decimal text that reads back as the same float.
Digits digits_of(float v) {
    Digits d;
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
    std::string s(buf, res.ec == std::errc() ? res.ptr : buf);
    if (!s.empty() && s[0] == '-') {
        d.negative = true;
        s.erase(0, 1);
    }
    auto dot = s.find('.');
    d.whole = s.substr(0, dot);
    if (dot != std::string::npos) d.frac = s.substr(dot + 1);
    // 0.5 arrives as "0.5"; dropping the leading zero leaves whole empty, so each layout decides
    // for itself whether to print it.
    size_t nz = d.whole.find_first_not_of('0');
    d.whole = nz == std::string::npos ? std::string() : d.whole.substr(nz);
    return d;
}

// Keeps `places` decimals, rounding half away from zero.
void round_to(Digits& d, size_t places) {
    if (d.frac.size() <= places) {
        d.frac.append(places - d.frac.size(), '0');
    } else {
        // The first dropped digit alone decides, which is enough for half away from zero on a
        // magnitude.
        bool up = d.frac[places] >= '5';
        d.frac.resize(places);
        if (up) {
            // Whole and fraction are joined so that a carry can cross the point: 9.995 to 2 places
            // gives "999", then "000", then "1000", split again into 10 and 00.
            std::string all = d.whole + d.frac;
            int i = static_cast<int>(all.size()) - 1;
            for (; i >= 0; --i) {
                if (all[static_cast<size_t>(i)] == '9') {
                    all[static_cast<size_t>(i)] = '0';
                } else {
                    ++all[static_cast<size_t>(i)];
                    break;
                }
            }
            // Every digit was a 9, or there were none: 0.7 to 0 places has an empty string here
            // and becomes 1.
            if (i < 0) all.insert(all.begin(), '1');
            d.whole = all.substr(0, all.size() - places);
            d.frac = all.substr(all.size() - places);
        }
    }
    size_t nz = d.whole.find_first_not_of('0');
    d.whole = nz == std::string::npos ? std::string() : d.whole.substr(nz);
    // A value rounded to nothing loses its sign, so -0.001 to 2 places prints 0.00.
    if (d.whole.empty() && d.frac.find_first_not_of('0') == std::string::npos) d.negative = false;
}

std::string grouped(const std::string& whole) {
    std::string out;
    for (size_t i = 0; i < whole.size(); ++i) {
        // A comma goes before a digit when the digits left, itself included, are a multiple of
        // three: 1234567 gets them ahead of the 2 and the 5.
        if (i > 0 && (whole.size() - i) % 3 == 0) out += ',';
        out += whole[i];
    }
    return out;
}

std::string pad_left(std::string s, size_t width) {
    if (s.size() < width) s.insert(0, width - s.size(), '0');
    return s;
}

// Rounds to `precision` significant digits, drops trailing zeros and turns to an exponent for
// large values: at 7, 12345678 gives 1.234568e+07.
std::string general(double v, int precision) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*g", precision, v);
    return buf;
}

// Standard codes: a letter and up to two digits. Returns false when the pattern is not one.
bool standard_format(const Digits& number, bool is_int, double raw, const std::string& p, std::string& out) {
    if (p.empty() || p.size() > 3) return false;
    char code = static_cast<char>(std::toupper(static_cast<unsigned char>(p[0])));
    if (code != 'N' && code != 'F' && code != 'D' && code != 'G') return false;
    for (size_t i = 1; i < p.size(); ++i)
        if (!std::isdigit(static_cast<unsigned char>(p[i]))) return false;
    bool has_precision = p.size() > 1;
    // At most two characters follow the letter, all checked as digits, so stoi can neither throw
    // nor exceed 99.
    size_t precision = has_precision ? static_cast<size_t>(std::stoi(p.substr(1))) : 0;

    Digits d = number;
    switch (code) {
    case 'N':
    case 'F': {
        size_t places = has_precision ? precision : 2;
        round_to(d, places);
        std::string whole = d.whole.empty() ? "0" : d.whole;
        out.clear();
        if (d.negative) out.push_back('-');
        out += code == 'N' ? grouped(whole) : whole;
        if (places) out.append(".").append(d.frac);
        return true;
    }
    case 'D':
        round_to(d, 0);
        out.clear();
        if (d.negative) out.push_back('-');
        // Zero has an empty whole, so the width is at least 1; D5 turns 42 into 00042.
        out += pad_left(d.whole, std::max<size_t>(precision, 1));
        return true;
    default: // 'G'
        // G0 counts as plain G. Ten digits hold any int32_t without an exponent.
        if (precision == 0) out = is_int ? general(raw, 10) : general(raw, 7);
        else out = general(raw, static_cast<int>(precision));
        return true;
    }
}

bool is_number_char(char c) { return c == '0' || c == '#' || c == '.' || c == ','; }

std::string custom_format(Digits d, const std::string& p) {
    // Split into literal text before the number, the number's placeholders, and literal text after.
    std::string prefix, suffix, number;
    bool seen_number = false;
    std::string pending; // literals met after a placeholder; they stay inside only if more follow
    for (size_t i = 0; i < p.size(); ++i) {
        char c = p[i];
        std::string lit;
        if (c == '\'' || c == '"') {
            size_t end = p.find(c, i + 1);
            // An unclosed quote takes the rest of the pattern as literal text.
            if (end == std::string::npos) end = p.size();
            lit = p.substr(i + 1, end - i - 1);
            i = end;
        } else if (c == '\\') {
            if (i + 1 < p.size()) lit = std::string(1, p[++i]);
        } else if (is_number_char(c)) {
            number += c;
            seen_number = true;
            pending.clear(); // literal text between placeholders is not printed
            continue;
        } else {
            lit = std::string(1, c);
        }
        if (seen_number) pending += lit;
        else prefix += lit;
    }
    suffix = pending;

    if (!seen_number) return (d.negative ? "-" : "") + prefix;

    auto dot = number.find('.');
    std::string ipat = number.substr(0, dot);
    std::string fpat = dot == std::string::npos ? std::string() : number.substr(dot + 1);

    size_t min_whole = 0;
    bool group = false;
    {
        size_t first_zero = ipat.find('0');
        // Each placeholder from the first 0 on demands a digit, a # included: "#,##0" needs one
        // and "0,000" needs four.
        if (first_zero != std::string::npos)
            for (size_t i = first_zero; i < ipat.size(); ++i)
                if (ipat[i] != ',') ++min_whole;
        auto first_ph = ipat.find_first_of("0#");
        auto last_ph = ipat.find_last_of("0#");
        auto comma = ipat.find(',', first_ph == std::string::npos ? 0 : first_ph);
        // Only a comma between two whole-part placeholders asks for grouping; a leading or
        // trailing one has no effect.
        group = first_ph != std::string::npos && comma != std::string::npos && comma < last_ph;
    }
    size_t max_frac = 0, min_frac = 0;
    for (size_t i = 0; i < fpat.size(); ++i) {
        if (fpat[i] == '0' || fpat[i] == '#') ++max_frac;
        // The last 0 sets the minimum, so "0.0#" keeps one to two decimals and 1.5 prints as 1.5,
        // not 1.50.
        if (fpat[i] == '0') min_frac = max_frac;
    }

    round_to(d, max_frac);
    while (d.frac.size() > min_frac && d.frac.back() == '0') d.frac.pop_back();
    std::string whole = pad_left(d.whole, min_whole);
    // Grouping follows padding so that the added zeros are grouped too: 5 in "0,000" gives 0,005.
    if (group) whole = grouped(whole);
    std::string text = whole + (d.frac.empty() ? "" : "." + d.frac);
    if (text.empty()) d.negative = false;
    // The sign goes ahead of the literal prefix: -5 in "$0" gives -$5.
    return (d.negative ? "-" : "") + prefix + text + suffix;
}

} // namespace

std::string format_number(int32_t value, const std::string& pattern) {
    if (pattern.empty()) return std::to_string(value);
    std::string out;
    Digits d = digits_of(value);
    if (standard_format(d, true, static_cast<double>(value), pattern, out)) return out;
    return custom_format(d, pattern);
}

std::string format_number(float value, const std::string& pattern) {
    // These are caught first because their text has no digits for digits_of to split.
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value < 0 ? "-Infinity" : "Infinity";
    if (pattern.empty()) return general(static_cast<double>(value), 7);
    std::string out;
    Digits d = digits_of(value);
    if (standard_format(d, false, static_cast<double>(value), pattern, out)) return out;
    return custom_format(d, pattern);
}

// Cuts the text short when `out` is too small but still ends it with a zero byte: 1234567 in 5
// bytes gives 1,23. A `size` of 0 writes nothing.
void format_grouped(char* out, size_t size, long long value) {
    if (size == 0) return;
    // The magnitude as unsigned, so the most negative number has one too.
    unsigned long long magnitude = value < 0 ? 0ull - static_cast<unsigned long long>(value) : static_cast<unsigned long long>(value);
    char digits[32];
    std::snprintf(digits, sizeof digits, "%llu", magnitude);
    size_t n = std::char_traits<char>::length(digits), k = 0;
    if (value < 0 && k + 1 < size) out[k++] = '-';
    for (size_t i = 0; i < n && k + 1 < size; ++i) {
        out[k++] = digits[i];
        size_t left = n - i - 1;
        if (left > 0 && left % 3 == 0 && k + 1 < size) out[k++] = ',';
    }
    out[k] = 0;
}

} // namespace eng
