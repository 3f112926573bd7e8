// Relays the component lifecycle (creation, first frame, destruction, enabling, disabling) to
// scene-data listeners.
#pragma once

#include "engine/object.h"
#include "engine/scene_event.h"

class Util_EventTrigger_Life : public eng::Component {
public:
    eng::SceneEvent<> onAwake;
    eng::SceneEvent<> onStart;
    eng::SceneEvent<> onDestroy;
    eng::SceneEvent<> onEnable;
    eng::SceneEvent<> onDisable;

    void awake() override { onAwake.invoke(); }
    void start() override { onStart.invoke(); }
    void on_destroy() override { onDestroy.invoke(); }
    void on_enable() override { onEnable.invoke(); }
    void on_disable() override { onDisable.invoke(); }
};
