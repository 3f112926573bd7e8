// Value synchronisation: binds to one global value while enabled (or disabled, as set) and re-emits
// each new value as the chosen scene events.
#include "values/util_gv_sync.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace {

using VT = Util_GlobalValues::ValueType;

// A number as decimal digit strings, so that rounding and padding work on what is printed.
struct Digits {
    // Kept apart from the digits so that rounding works on the magnitude alone, and so that the
    // minus can be dropped when the rounded number is zero.
    bool negative = false;
    std::string whole; // no leading zeros; empty for zero
    std::string frac;
};

Digits digits_of(int32_t v) {
    Digits d;
    // Widened before negating because -2147483648 has no positive counterpart in int32_t; as
    // int64_t it turns into 2147483648 without overflow.
    auto wide = static_cast<int64_t>(v);
    d.negative = wide < 0;
    d.whole = std::to_string(wide < 0 ? -wide : wide);
    if (d.whole == "0") d.whole.clear();
    return d;
}

// The shortest decimal text that reads back as the same float.
Digits digits_of(float v) {
    Digits d;
    // Enough for every finite float in fixed notation: the largest has 39 digits, and the smallest
    // need under 50 characters with their leading zeros. NaN and infinity must be handled by the
    // caller, since their letters would be taken for digits here.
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
    // "0.5" loses its lone zero here, so whole is empty below one, just as for the integer zero.
    // Each formatter then decides whether a 0 is printed in front.
    size_t nz = d.whole.find_first_not_of('0');
    d.whole = nz == std::string::npos ? std::string() : d.whole.substr(nz);
    return d;
}

// Keeps `places` decimals, rounding half away from zero.
void round_to(Digits& d, size_t places) {
    // Both branches leave frac exactly `places` long, which callers rely on when they print it:
    // 2.5 at two places becomes 2.50.
    if (d.frac.size() <= places) {
        d.frac.append(places - d.frac.size(), '0');
    } else {
        // The first dropped digit settles the direction, and the sign plays no part: 2.345 becomes
        // 2.35 and -2.345 becomes -2.35 at two places.
        bool up = d.frac[places] >= '5';
        d.frac.resize(places);
        if (up) {
            // Whole and fraction are joined so that a carry can cross the decimal point. 9.995 at
            // two places gives "999", each 9 turns to 0 with the carry moving left, and the loop
            // runs off the front with "000".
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
            // i below zero means the carry left the leftmost digit, so the number grows by one:
            // "000" becomes "1000", which is cut into 10 and 00. It also covers 0.5 at no places,
            // where the joined text is empty and becomes "1".
            if (i < 0) all.insert(all.begin(), '1');
            d.whole = all.substr(0, all.size() - places);
            d.frac = all.substr(all.size() - places);
        }
    }
    size_t nz = d.whole.find_first_not_of('0');
    d.whole = nz == std::string::npos ? std::string() : d.whole.substr(nz);
    // A negative number that rounds to nothing loses its sign: -0.004 at two places prints 0.00,
    // not -0.00. Negative zero is caught the same way.
    if (d.whole.empty() && d.frac.find_first_not_of('0') == std::string::npos) d.negative = false;
}

std::string grouped(const std::string& whole) {
    std::string out;
    for (size_t i = 0; i < whole.size(); ++i) {
        // A comma goes in wherever the count of digits still to come is a multiple of three: for
        // 1234567 that is before the 2 and the 5, giving 1,234,567. The test on i keeps 123 from
        // starting with a comma.
        if (i > 0 && (whole.size() - i) % 3 == 0) out += ',';
        out += whole[i];
    }
    return out;
}

std::string pad_left(std::string s, size_t width) {
    // A minimum width only: longer text is never cut. The sign must not be in the text yet, or the
    // zeros would land in front of it.
    if (s.size() < width) s.insert(0, width - s.size(), '0');
    return s;
}

std::string general(double v, int precision) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*g", precision, v);
    return buf;
}

// Standard codes: a letter and up to two digits. Returns false when the pattern is not one.
bool standard_format(const Digits& number, bool is_int, double raw, const std::string& p, std::string& out) {
    // Anything refused here goes on to custom_format, so "N2" is a code while "Go" or "0.0" is a
    // custom pattern. `out` is written only when the result is true.
    if (p.empty() || p.size() > 3) return false;
    char code = static_cast<char>(std::toupper(static_cast<unsigned char>(p[0])));
    if (code != 'N' && code != 'F' && code != 'D' && code != 'G') return false;
    for (size_t i = 1; i < p.size(); ++i)
        if (!std::isdigit(static_cast<unsigned char>(p[i]))) return false;
    bool has_precision = p.size() > 1;
    // At most two digits get this far, so stoi can neither throw nor exceed 99.
    size_t precision = has_precision ? static_cast<size_t>(std::stoi(p.substr(1))) : 0;

    // A copy, because round_to changes the digits in place.
    Digits d = number;
    switch (code) {
    case 'N':
    case 'F': {
        // Two decimals unless the pattern names a count: 1234.5 gives 1,234.50 with "N" and 1235
        // with "F0". With zero places the decimal point is left out too.
        size_t places = has_precision ? precision : 2;
        round_to(d, places);
        std::string whole = d.whole.empty() ? "0" : d.whole;
        out = (d.negative ? "-" : "") + (code == 'N' ? grouped(whole) : whole) + (places ? "." + d.frac : "");
        return true;
    }
    case 'D':
        round_to(d, 0);
        // The width counts digits without the sign, so -5 with "D3" is -005. At least one digit is
        // asked for because zero has an empty whole part and would otherwise print nothing.
        out = (d.negative ? "-" : "") + pad_left(d.whole, std::max<size_t>(precision, 1));
        return true;
    default: // 'G'
        // Ten significant digits hold any int32_t exactly, so integers don't slip into exponent
        // form; floats get seven. "G0" behaves like plain "G".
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
            // A quoted run is taken literally, placeholder characters included, up to the same
            // kind of quote. Without a closing quote the rest of the pattern is literal, and
            // setting i to the end stops the loop.
            size_t end = p.find(c, i + 1);
            if (end == std::string::npos) end = p.size();
            lit = p.substr(i + 1, end - i - 1);
            i = end;
        } else if (c == '\\') {
            // The escaped character is literal, so "\#0" prints # before the number. A backslash
            // at the very end adds nothing.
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

    // With no placeholder there is nowhere to put digits, so just the literal text is returned,
    // after a minus for a negative number.
    if (!seen_number) return (d.negative ? "-" : "") + prefix;

    // Only the first dot splits the pattern; a later one lands in fpat, where it is not counted as
    // a placeholder.
    auto dot = number.find('.');
    std::string ipat = number.substr(0, dot);
    std::string fpat = dot == std::string::npos ? std::string() : number.substr(dot + 1);

    size_t min_whole = 0;
    bool group = false;
    {
        size_t first_zero = ipat.find('0');
        // From the first 0 on, every placeholder demands a digit, even a #: "#,##0" needs one
        // digit and "0###" needs four.
        if (first_zero != std::string::npos)
            for (size_t i = first_zero; i < ipat.size(); ++i)
                if (ipat[i] != ',') ++min_whole;
        auto first_ph = ipat.find_first_of("0#");
        auto last_ph = ipat.find_last_of("0#");
        auto comma = ipat.find(',', first_ph == std::string::npos ? 0 : first_ph);
        // Grouping needs a comma with placeholders on both sides: "#,##0" groups, "0," does not.
        group = first_ph != std::string::npos && comma != std::string::npos && comma < last_ph;
    }
    size_t max_frac = 0, min_frac = 0;
    for (size_t i = 0; i < fpat.size(); ++i) {
        if (fpat[i] == '0' || fpat[i] == '#') ++max_frac;
        // The last 0 sets how many decimals must stay. "0.0#" gives a maximum of 2 and a minimum
        // of 1, so 2.5 is rounded to 2.50, then trimmed to 2.5.
        if (fpat[i] == '0') min_frac = max_frac;
    }

    round_to(d, max_frac);
    while (d.frac.size() > min_frac && d.frac.back() == '0') d.frac.pop_back();
    // Padding comes before grouping so that added zeros are grouped as well: 7 with "0,000"
    // becomes 0007, then 0,007. A pattern such as "#.##" pads nothing, and 0.5 prints as .5.
    std::string whole = pad_left(d.whole, min_whole);
    if (group) whole = grouped(whole);
    std::string text = whole + (d.frac.empty() ? "" : "." + d.frac);
    if (text.empty()) d.negative = false;
    // The minus goes before the literal prefix: -5 with "$0.00" gives -$5.00.
    return (d.negative ? "-" : "") + prefix + text + suffix;
}

} // namespace

std::string Util_GVSync::Format_Int(int32_t value, const std::string& pattern) {
    std::string out;
    Digits d = digits_of(value);
    if (standard_format(d, true, static_cast<double>(value), pattern, out)) return out;
    return custom_format(d, pattern);
}

std::string Util_GVSync::Format_Float(float value, const std::string& pattern) {
    // These must be settled before digits_of, which expects a number that has digits.
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value < 0 ? "-Infinity" : "Infinity";
    std::string out;
    Digits d = digits_of(value);
    if (standard_format(d, false, static_cast<double>(value), pattern, out)) return out;
    return custom_format(d, pattern);
}

void Util_GVSync::awake() {
    // The store keeps these callbacks; going through a handle means a component that went away
    // without unbinding is simply skipped.
    eng::Ref<Util_GVSync> self(this);
    auto bind = [self](void (Util_GVSync::*handler)(const GValue&)) {
        return eng::make_action<GValue>([self, handler](GValue v) {
            if (Util_GVSync* s = self.get()) (s->*handler)(v);
        });
    };
    // The actions are kept as members because Enable_Sync hands the same ones to Add_Listener and
    // later to Remove_Listener. They have to exist before the first call that binds.
    actionBool = bind(&Util_GVSync::OnBoolValueChange);
    actionInt = bind(&Util_GVSync::OnIntValueChange);
    actionFloat = bind(&Util_GVSync::OnFloatValueChange);
    actionString = bind(&Util_GVSync::OnStringValueChange);
    actionColor = bind(&Util_GVSync::OnColorValueChange);
    actionSprite = bind(&Util_GVSync::OnSpriteValueChange);
}

// When on_enable has already applied the same setting, the check at the top of Enable_Sync makes
// this call do nothing.
void Util_GVSync::start() { Enable_Sync(is_active_and_enabled() ? activeSync : inactiveSync); }

void Util_GVSync::on_enable() { Enable_Sync(activeSync); }

// With inactiveSync set the component goes on listening while disabled, and with both settings on,
// switching it off and on never rebinds.
void Util_GVSync::on_disable() { Enable_Sync(inactiveSync); }

// Ignores both settings, because on_disable may have left the listeners attached.
void Util_GVSync::on_destroy() { Enable_Sync(false); }

void Util_GVSync::Enable_Sync(bool status) {
    if (status == syncStatus) return;
    // Recorded before any listener is touched: a handler that runs during binding can switch the
    // component off and re-enter this method, which must then see the new state. Unbinding picks
    // its listeners afresh from syncValueName and the use flags, so these must not change while
    // bound.
    syncStatus = status;
    auto apply = [&](const eng::SceneAction<GValue>& action) {
        if (status) Util_GlobalValues::Add_Listener(syncValueName, action, !changeCallbackOnly);
        else Util_GlobalValues::Remove_Listener(syncValueName, action);
    };
    if (useBoolEvent) apply(actionBool);
    // The bool handler may have switched this component off (or on) again; binding on would then
    // leave a handler attached that nothing removes.
    if (syncStatus != status) return;
    // One of these five at most, the first that is set in this order; the bool event is
    // independent and can accompany any of them.
    if (useIntEvent) apply(actionInt);
    else if (useFloatEvent) apply(actionFloat);
    else if (useColorEvent) apply(actionColor);
    else if (useStringEvent) apply(actionString);
    else if (useSpriteEvent) apply(actionSprite);
}

void Util_GVSync::OnBoolValueChange(const GValue& value) {
    bool result = false;
    switch (valueType) {
    case VT::Int: {
        const int32_t* i = Util_GlobalValues::As_Int(value);
        // A value of another kind emits nothing, not even the inverted result, and leaves the last
        // vInt in place.
        if (!i) return;
        vInt = *i;
        if (useComparison) {
            // The constant compares as its whole part; one beyond the integers matches none of them.
            double whole = std::trunc(static_cast<double>(compairWithFlt));
            // The range is tested before the cast because converting an out-of-range number to an
            // integer is undefined. A constant of 3.7 is cut to 3 and matches 3; -2.9 is cut to
            // -2.
            result = std::isfinite(whole) && whole >= INT32_MIN && whole <= INT32_MAX &&
                     *i == static_cast<int32_t>(whole);
        } else {
            result = *i != 0;
        }
        break;
    }
    case VT::Float: {
        const float* f = Util_GlobalValues::As_Float(value);
        if (!f) return;
        vFlt = *f;
        result = useComparison ? *f == compairWithFlt : *f != 0.0f;
        break;
    }
    case VT::String: {
        const std::string* s = Util_GlobalValues::As_Text(value);
        // Only a value that is present but not text is refused; none goes on and clears vStr.
        if (value && !s) return;
        vStr = s ? *s : std::string();
        // None matches no comparison text and counts as different from the empty text.
        if (useComparison) result = s && *s == compairWithStr;
        else result = !s || !s->empty();
        break;
    }
    case VT::Bool: {
        const bool* b = Util_GlobalValues::As_Bool(value);
        if (!b) return;
        result = *b;
        break;
    }
    case VT::Color:
    case VT::Sprite:
        return;
    }
    // Inversion comes last, so it applies to a comparison as well as to the plain test.
    uBoolEvent.invoke(invertBoolValue ? !result : result);
}

void Util_GVSync::OnIntValueChange(const GValue& value) {
    const int32_t* i = Util_GlobalValues::As_Int(value);
    if (!i) return;
    vInt = *i;
    uIntEvent.invoke(vInt);
}

void Util_GVSync::OnFloatValueChange(const GValue& value) {
    const float* f = Util_GlobalValues::As_Float(value);
    if (!f) return;
    vFlt = *f;
    uFloatEvent.invoke(vFlt);
}

void Util_GVSync::OnStringValueChange(const GValue& value) {
    if (stringFormat.empty()) {
        // Without a format valueType is not consulted, and the cached value fields stay as they
        // were.
        uStringEvent.invoke(preFix + Util_GlobalValues::To_Text(value) + postFix);
        return;
    }
    switch (valueType) {
    case VT::String: {
        const std::string* s = Util_GlobalValues::As_Text(value);
        if (value && !s) return;
        vStr = s ? *s : std::string();
        // Text has nothing to format, so stringFormat only matters here by not being empty.
        uStringEvent.invoke(preFix + vStr + postFix);
        return;
    }
    case VT::Float: {
        const float* f = Util_GlobalValues::As_Float(value);
        if (!f) return;
        vFlt = *f;
        uStringEvent.invoke(preFix + Format_Float(vFlt, stringFormat) + postFix);
        return;
    }
    case VT::Int: {
        const int32_t* i = Util_GlobalValues::As_Int(value);
        if (!i) return;
        vInt = *i;
        // For example 1500 with the format "N0" and the prefix "$" is emitted as $1,500.
        uStringEvent.invoke(preFix + Format_Int(vInt, stringFormat) + postFix);
        return;
    }
    case VT::Color:
    case VT::Bool:
    case VT::Sprite:
        return;
    }
}

void Util_GVSync::OnColorValueChange(const GValue& value) {
    const eng::Color* c = Util_GlobalValues::As_Color(value);
    if (!c) return;
    vClr = *c;
    uColorEvent.invoke(vClr);
}

void Util_GVSync::OnSpriteValueChange(const GValue& value) {
    // None is let through, unlike in the colour handler, so listeners also hear when the sprite is
    // gone.
    if (value && !std::holds_alternative<eng::Sprite>(*value)) return;
    vSpr = Util_GlobalValues::As_Sprite(value);
    uSpriteEvent.invoke(vSpr);
}

ENG_REGISTER_COMPONENT(Util_GVSync,
    t.field("syncValueName", &Util_GVSync::syncValueName);
    t.field("valueType", &Util_GVSync::valueType);
    t.field("changeCallbackOnly", &Util_GVSync::changeCallbackOnly);
    t.field("activeSync", &Util_GVSync::activeSync);
    t.field("inactiveSync", &Util_GVSync::inactiveSync);
    t.field("useBoolEvent", &Util_GVSync::useBoolEvent);
    t.field("invertBoolValue", &Util_GVSync::invertBoolValue);
    t.field("useComparison", &Util_GVSync::useComparison);
    t.field("compairWithFlt", &Util_GVSync::compairWithFlt);
    t.field("compairWithStr", &Util_GVSync::compairWithStr);
    t.field("uBoolEvent", &Util_GVSync::uBoolEvent);
    t.field("useIntEvent", &Util_GVSync::useIntEvent);
    t.field("uIntEvent", &Util_GVSync::uIntEvent);
    t.field("useFloatEvent", &Util_GVSync::useFloatEvent);
    t.field("uFloatEvent", &Util_GVSync::uFloatEvent);
    t.field("useStringEvent", &Util_GVSync::useStringEvent);
    t.field("stringFormat", &Util_GVSync::stringFormat);
    t.field("preFix", &Util_GVSync::preFix);
    t.field("postFix", &Util_GVSync::postFix);
    t.field("uStringEvent", &Util_GVSync::uStringEvent);
    t.field("useColorEvent", &Util_GVSync::useColorEvent);
    t.field("uColorEvent", &Util_GVSync::uColorEvent);
    t.field("useSpriteEvent", &Util_GVSync::useSpriteEvent);
    t.field("uSpriteEvent", &Util_GVSync::uSpriteEvent);
    t.field("syncStatus", &Util_GVSync::syncStatus);
    t.field("vInt", &Util_GVSync::vInt);
    t.field("vFlt", &Util_GVSync::vFlt);
    t.field("vStr", &Util_GVSync::vStr);
    t.field("vClr", &Util_GVSync::vClr);
    t.field("vSpr", &Util_GVSync::vSpr);
);
