// Bool holder: keeps one bool and relays its changes to scene-data listeners as bool events; also
// pauses and resumes all audio.
#pragma once

#include "engine/object.h"
#include "engine/scene_event.h"

class Util_CommonAction : public eng::Component {
public:
    using BoolEvent = eng::SceneEvent<bool>;

    bool val_Bool = false;
    BoolEvent onBoolChange;
    BoolEvent Bool_True;
    BoolEvent Bool_False;
    BoolEvent Bool_Inveted;
    BoolEvent onToggle;

    // The Change_Bool property: reading gives val_Bool, writing stores it and runs Bool_Change.
    bool Change_Bool() const { return val_Bool; }
    void Change_Bool(bool value);

    void Bool_Change();
    void Bool_Inverted();
    void Bool_OnTrue();
    void Bool_OnFalse();
    void Bool_Toggle();
    void Enable_Audio(bool val);
    void Enable_Audio();
};
