// Value synchronisation: binds to one global value while enabled (or disabled, as set) and re-emits
// each new value as the chosen scene events.
#include "values/Util_GVSync.h"

#include "engine/number_format.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace {
using VT = Util_GlobalValues::ValueType;
} // namespace

std::string Util_GVSync::Format_Int(int32_t value, const std::string& pattern) { return eng::format_number(value, pattern); }

std::string Util_GVSync::Format_Float(float value, const std::string& pattern) { return eng::format_number(value, pattern); }

// Builds the six actions once. Enable_Sync hands these same stored objects to both Add_Listener
// and Remove_Listener, so this has to run before the first binding, and an action must not be
// rebuilt while it is bound.
void Util_GVSync::awake() {
    // The store keeps these callbacks; going through a handle means a component that went away
    // without unbinding is simply skipped.
    eng::Ref<Util_GVSync> self(this);
    // The wrapper takes its value by copy, so the reference a handler works on stays good even if
    // an event receiver sets the entry again meanwhile.
    auto bind = [self](void (Util_GVSync::*handler)(const GValue&)) {
        return eng::make_action<GValue>([self, handler](GValue v) {
            if (Util_GVSync* s = self.get()) (s->*handler)(v);
        });
    };
    actionBool = bind(&Util_GVSync::OnBoolValueChange);
    actionInt = bind(&Util_GVSync::OnIntValueChange);
    actionFloat = bind(&Util_GVSync::OnFloatValueChange);
    actionString = bind(&Util_GVSync::OnStringValueChange);
    actionColor = bind(&Util_GVSync::OnColorValueChange);
    actionSprite = bind(&Util_GVSync::OnSpriteValueChange);
}

// Works out the wanted state again from whether the component is active. If on_enable or
// on_disable has set it already, the equality check in Enable_Sync turns this into a no-op and no
// listener is added twice.
void Util_GVSync::start() { Enable_Sync(is_active_and_enabled() ? activeSync : inactiveSync); }

void Util_GVSync::on_enable() { Enable_Sync(activeSync); }

// With activeSync and inactiveSync both on, disabling asks for the state already held and the
// binding stays; with the defaults it is removed here and added again on enable.
void Util_GVSync::on_disable() { Enable_Sync(inactiveSync); }

// Unbinds whatever inactiveSync says, since that flag may have kept the listener attached through
// on_disable.
void Util_GVSync::on_destroy() { Enable_Sync(false); }

// Binding and unbinding walk the same chain of flags, so syncValueName and the use... flags must
// not change while bound, or the removal would aim at another key or action. The entry must exist
// by the time of binding: for a missing key the store logs an error and attaches nothing.
void Util_GVSync::Enable_Sync(bool status) {
    if (status == syncStatus) return;
    // Recorded before any listener is added, because Add_Listener can call the handler at once and
    // that handler's event may lead back into this method.
    syncStatus = status;
    auto apply = [&](const eng::SceneAction<GValue>& action) {
        if (status) Util_GlobalValues::Add_Listener(syncValueName, action, !changeCallbackOnly);
        else Util_GlobalValues::Remove_Listener(syncValueName, action);
    };
    if (useBoolEvent) apply(actionBool);
    // The bool handler may have switched this component off (or on) again; binding on would then
    // leave a handler attached that nothing removes.
    if (syncStatus != status) return;
    // The bool event goes alongside one other at most. The first flag set wins in this order, so
    // with useIntEvent and useStringEvent both on, the text event is not bound.
    if (useIntEvent) apply(actionInt);
    else if (useFloatEvent) apply(actionFloat);
    else if (useColorEvent) apply(actionColor);
    else if (useStringEvent) apply(actionString);
    else if (useSpriteEvent) apply(actionSprite);
}

// Reduces the value to a bool by the rule for valueType. A value of a kind other than valueType
// returns early and raises no event, so it is not mistaken for false.
void Util_GVSync::OnBoolValueChange(const GValue& value) {
    bool result = false;
    switch (valueType) {
    case VT::Int: {
        const int32_t* i = Util_GlobalValues::As_Int(value);
        if (!i) return;
        vInt = *i;
        if (useComparison) {
            // The constant compares as its whole part; one beyond the integers matches none of them.
            double whole = std::trunc(static_cast<double>(compairWithFlt));
            // The finite and range tests come first because converting an out-of-range double to
            // an integer is undefined. With compairWithFlt 2.7, whole is 2 and an entry of 2
            // matches.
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
        // Exact equality without tolerance: 0.999 does not match 1. Without comparison, negative
        // numbers give true as well.
        result = useComparison ? *f == compairWithFlt : *f != 0.0f;
        break;
    }
    case VT::String: {
        const std::string* s = Util_GlobalValues::As_Text(value);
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
    // Inversion comes last, on the finished result: an entry of 5 compared with 5 gives true and
    // is sent as false when inverted.
    uBoolEvent.invoke(invertBoolValue ? !result : result);
}

// Goes by the kind the value really has and does not look at valueType. The field is filled before
// the event, so a receiver reading vInt sees the new number.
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
    // Without a pattern a value of any kind is sent as its default text, valueType is not
    // consulted and the v... fields stay as they were. None gives just preFix and postFix.
    if (stringFormat.empty()) {
        uStringEvent.invoke(preFix + Util_GlobalValues::To_Text(value) + postFix);
        return;
    }
    switch (valueType) {
    case VT::String: {
        const std::string* s = Util_GlobalValues::As_Text(value);
        if (value && !s) return;
        vStr = s ? *s : std::string();
        // A text has no use for the pattern, so its content is sent unchanged between preFix and
        // postFix.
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
        // preFix stands outside the formatted number, hence before its minus sign: preFix "$",
        // value -1500 and pattern "N0" give "$-1,500".
        uStringEvent.invoke(preFix + Format_Int(vInt, stringFormat) + postFix);
        return;
    }
    // Once a pattern is set these kinds send no text, though they do without one.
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
    // None passes, so that receivers get a null sprite when the image is taken away; only a value
    // of another kind is dropped.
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
