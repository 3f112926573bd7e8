/*
 * Shows queued messages one at a time: Show writes into a ring of kQueue texts, next moves the
 * front one to the panel, and update calls next when its time is up.
 */
#include "flow/Toast.h"

#include "engine/scene.h"

Toast* Toast::inst = nullptr;

void Toast::awake() {
    inst = this;
    for (auto& q : queue_) q.reserve(96);
    if (panel) panel->set_active(false);
}

void Toast::on_destroy() {
    if (inst == this) inst = nullptr;
}

void Toast::Show(const std::string& text) {
    // With head_ at 4 and six waiting, the head moves to 5 and the new text goes to (5 + 5) % 6 =
    // 4, the slot just freed.
    if (waiting == kQueue) {
        head_ = (head_ + 1) % kQueue;
        waiting -= 1;
    }
    queue_[static_cast<size_t>((head_ + waiting) % kQueue)] = text;
    waiting += 1;
    // Only an idle panel starts here; otherwise update gets to it.
    if (shown < 0) next();
}

void Toast::next() {
    if (waiting == 0) {
        shown = -1;
        if (panel) panel->set_active(false);
        return;
    }
    if (label) label->set_text(queue_[static_cast<size_t>(head_)]);
    head_ = (head_ + 1) % kQueue;
    waiting -= 1;
    shown = 0;
    if (panel) panel->set_active(true);
}

void Toast::update() {
    if (shown < 0) return;
    // Unscaled: a message that came just before a pause still goes away.
    shown += eng::time().unscaled_delta;
    if (shown >= seconds) next();
}

// Scene data (defaults in brackets): seconds [2.5], panel, label.
ENG_REGISTER_COMPONENT(Toast,
    t.field("seconds", &Toast::seconds);
    t.field("panel", &Toast::panel);
    t.field("label", &Toast::label);
    t.field("shown", &Toast::shown);
    t.field("waiting", &Toast::waiting);
    t.op("Show", &Toast::Show);
);
