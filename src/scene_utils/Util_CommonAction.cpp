/*
 * Stores one bool and fans it out to events. Change_Bool writes val_Bool and runs Bool_Change,
 * which invokes onBoolChange, then Bool_Inveted with the opposite value, then either Bool_True or
 * Bool_False. Bool_Toggle takes a separate path through onToggle, and Enable_Audio uses the same
 * bool when it is called without an argument.
 */
#include "scene_utils/Util_CommonAction.h"

#include "engine/audio_listener.h"

// There is no test for an equal value, so writing the current value again still runs the whole
// chain.
void Util_CommonAction::Change_Bool(bool value) {
    val_Bool = value;
    Bool_Change();
}

// Each step reads val_Bool afresh, so if a listener changes it midway the remaining steps use the
// new value.
void Util_CommonAction::Bool_Change() {
    onBoolChange.invoke(val_Bool);
    Bool_Inverted();
    Bool_OnTrue();
    Bool_OnFalse();
}

void Util_CommonAction::Bool_Inverted() { Bool_Inveted.invoke(!val_Bool); }

void Util_CommonAction::Bool_OnTrue() {
    if (val_Bool) Bool_True.invoke(true);
}

void Util_CommonAction::Bool_OnFalse() {
    if (!val_Bool) Bool_False.invoke(false);
}

// Listeners of the Bool_Change chain hear nothing of a toggle; call Bool_Change afterwards to
// reach them.
void Util_CommonAction::Bool_Toggle() {
    val_Bool = !val_Bool;
    onToggle.invoke(val_Bool);
}

// The flag means paused, hence the inversion. It is shared, so the last caller decides for all
// instances.
void Util_CommonAction::Enable_Audio(bool val) { eng::AudioListener::pause = !val; }

void Util_CommonAction::Enable_Audio() { Enable_Audio(val_Bool); }

// Enable_Audio comes in two forms: a listener with a true/false constant, or on a bool event, reaches
// the bool form; one without either (and a script's call without an argument) the form that reads val_Bool.
ENG_REGISTER_COMPONENT(Util_CommonAction,
    t.field("val_Bool", &Util_CommonAction::val_Bool);
    t.field("onBoolChange", &Util_CommonAction::onBoolChange);
    t.field("Bool_True", &Util_CommonAction::Bool_True);
    t.field("Bool_False", &Util_CommonAction::Bool_False);
    t.field("Bool_Inveted", &Util_CommonAction::Bool_Inveted);
    t.field("onToggle", &Util_CommonAction::onToggle);
    t.op_fn<bool>("Change_Bool", [](Util_CommonAction& c, bool v) { c.Change_Bool(v); });
    t.op("Bool_Change", &Util_CommonAction::Bool_Change);
    t.op("Bool_Inverted", &Util_CommonAction::Bool_Inverted);
    t.op("Bool_OnTrue", &Util_CommonAction::Bool_OnTrue);
    t.op("Bool_OnFalse", &Util_CommonAction::Bool_OnFalse);
    t.op("Bool_Toggle", &Util_CommonAction::Bool_Toggle);
    t.op_fn<bool>("Enable_Audio", [](Util_CommonAction& c, bool v) { c.Enable_Audio(v); });
    t.op_fn("Enable_Audio", [](Util_CommonAction& c) { c.Enable_Audio(); });
    t.query("Change_Bool", [](Util_CommonAction& c) { return c.Change_Bool(); });
);
