/*
 * Registers the five lifecycle events as scene-data fields; the overrides in the class do nothing
 * but invoke them.
 */
#include "scene_utils/Util_EventTrigger_Life.h"

ENG_REGISTER_COMPONENT(Util_EventTrigger_Life,
    t.field("onAwake", &Util_EventTrigger_Life::onAwake);
    t.field("onStart", &Util_EventTrigger_Life::onStart);
    t.field("onDestroy", &Util_EventTrigger_Life::onDestroy);
    t.field("onEnable", &Util_EventTrigger_Life::onEnable);
    t.field("onDisable", &Util_EventTrigger_Life::onDisable);
);
