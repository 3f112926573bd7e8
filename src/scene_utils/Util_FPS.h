// Frame counter: counts frames per second of scaled game time, shows the count in a UI text and
// publishes it in curFPS for whoever reports it.
#pragma once

#include "engine/object.h"
#include "engine/ui_text.h"

class Util_FPS : public eng::Component {
public:
    static int curFPS; // count of the latest window any counter closed
    int frameCount = 0;
    float frameTimer = 0;

    void awake() override;
    void start() override;
    void update() override;

    static void describe(eng::TypeBuilder<Util_FPS>& t);

private:
    eng::Ref<eng::UIText> fpsDisplay; // set in scene data
    int targetFPS = -1;               // -1: the platform's default rate
};
