#include "engine/ui_text.h"

#include "engine/log.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace eng {
namespace {

// A number as decimal digits: sign, whole part without leading zeros, fraction.
struct Digits {
    bool negative = false;
    std::string whole;
    std::string frac;
};

Digits digits_of(std::string s) {
    Digits d;
    if (!s.empty() && s[0] == '-') {
        d.negative = true;
        s.erase(0, 1);
    }
    auto dot = s.find('.');
    d.whole = s.substr(0, dot);
    if (dot != std::string::npos) d.frac = s.substr(dot + 1);
    auto nz = d.whole.find_first_not_of('0');
    d.whole = nz == std::string::npos ? std::string() : d.whole.substr(nz);
    return d;
}

Digits digits_of(int v) { return digits_of(std::to_string(v)); }

Digits digits_of(float v) {
    char buf[128];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed); // shortest exact form
    return digits_of(std::string(buf, r.ec == std::errc() ? r.ptr : buf));
}

void round_to(Digits& d, size_t places) {
    if (d.frac.size() <= places) {
        d.frac.append(places - d.frac.size(), '0');
    } else {
        bool up = d.frac[places] >= '5';
        d.frac.resize(places);
        if (up) {
            std::string all = d.whole + d.frac;
            size_t i = all.size();
            while (i > 0 && all[i - 1] == '9') all[--i] = '0';
            if (i == 0) all.insert(all.begin(), '1');
            else ++all[i - 1];
            d.whole = all.substr(0, all.size() - places);
            d.frac = all.substr(all.size() - places);
        }
    }
    auto nz = d.whole.find_first_not_of('0');
    d.whole = nz == std::string::npos ? std::string() : d.whole.substr(nz);
    if (d.whole.empty() && d.frac.find_first_not_of('0') == std::string::npos) d.negative = false;
}

std::string grouped(const std::string& whole) {
    std::string out;
    for (size_t i = 0; i < whole.size(); ++i) {
        if (i > 0 && (whole.size() - i) % 3 == 0) out += ',';
        out += whole[i];
    }
    return out;
}

std::string general(double v, int significant) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*g", significant, v);
    return buf;
}

std::string default_text(int v) { return std::to_string(v); }
std::string default_text(float v) { return std::isfinite(v) ? general(v, 7) : (std::isnan(v) ? "NaN" : v < 0 ? "-Infinity" : "Infinity"); }

template <class N>
bool format_number(N value, std::string_view f, std::string& out) {
    out = default_text(value);
    if (f.empty()) return true;
    if (f.size() > 3) return false;
    char code = static_cast<char>(std::toupper(static_cast<unsigned char>(f[0])));
    for (size_t i = 1; i < f.size(); ++i)
        if (!std::isdigit(static_cast<unsigned char>(f[i]))) return false;
    bool has_p = f.size() > 1;
    size_t p = has_p ? static_cast<size_t>(std::atoi(std::string(f.substr(1)).c_str())) : 0;
    if constexpr (std::is_same_v<N, float>)
        if (!std::isfinite(value)) return code == 'N' || code == 'F' || code == 'D' || code == 'G';
    Digits d = digits_of(value);
    switch (code) {
    case 'N':
    case 'F': {
        size_t places = has_p ? p : 2;
        round_to(d, places);
        std::string whole = d.whole.empty() ? "0" : d.whole;
        out = (d.negative ? "-" : "") + (code == 'N' ? grouped(whole) : whole) + (places ? "." + d.frac : "");
        return true;
    }
    case 'D': {
        round_to(d, 0);
        std::string whole = d.whole;
        if (whole.size() < std::max<size_t>(p, 1)) whole.insert(0, std::max<size_t>(p, 1) - whole.size(), '0');
        out = (d.negative ? "-" : "") + whole;
        return true;
    }
    case 'G':
        if (has_p && p > 0) out = general(static_cast<double>(value), static_cast<int>(p));
        return true;
    default:
        return false;
    }
}

} // namespace

bool format_int(int value, std::string_view format, std::string& out) { return format_number(value, format, out); }
bool format_float(float value, std::string_view format, std::string& out) { return format_number(value, format, out); }

void UIText::set_text(const std::string& t) { text = t; }

void UIText::set_int(int v) {
    if (!format_int(v, format, text)) Log::warning("UIText: unknown number format '" + format + "'", object());
}

void UIText::set_float(float v) {
    if (!format_float(v, format, text)) Log::warning("UIText: unknown number format '" + format + "'", object());
}

ENG_REGISTER_COMPONENT(UIText,
    t.field("text", &UIText::text);
    t.field("font_size", &UIText::font_size);
    t.field("color", &UIText::color);
    t.field("alignment", &UIText::alignment);
    t.field("format", &UIText::format);
    t.field("raycast_target", &UIText::raycast_target);
    t.op("SetText", &UIText::set_text);
    t.op("SetInt", &UIText::set_int);
    t.op("SetFloat", &UIText::set_float);
    t.op("SetColor", &UIText::set_color);
);

} // namespace eng
