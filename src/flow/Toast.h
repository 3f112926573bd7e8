// A short message over the game: an achievement unlocked, a mission done. Messages queue and show
// one after another, each for a few seconds, on a panel the level designer placed.
#pragma once

#include "engine/object.h"
#include "engine/ui_text.h"

#include <array>
#include <string>

class Toast : public eng::Component {
public:
    // Seconds each message shows. Default 2.5; 1 to 10.
    float seconds = 2.5f;
    // The panel switched on while a message shows, and the text that says it.
    eng::Ref<eng::Object> panel;
    eng::Ref<eng::UIText> label;

    // State: seconds the current message has shown (negative while none does), messages waiting.
    float shown = -1;
    int waiting = 0;

    static Toast* inst;

    void awake() override;
    void on_destroy() override;
    void update() override;

    // Shows `text` now, or after the messages before it. A full queue drops the oldest waiting one.
    void Show(const std::string& text);

private:
    static constexpr int kQueue = 6;
    std::array<std::string, kQueue> queue_;
    int head_ = 0;
    void next();
};
