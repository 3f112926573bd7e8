/*
 * Routes pointer, key and scripted presses to the buttons of a scene and keeps the keyboard focus.
 * Hit testing, the focus search and the read-out all start from draw_order(), which walks the
 * scene afresh on each call, so a change made by a listener counts from the next call on. Queued
 * platform events wait for input(), which hands them to the same pointer_down, pointer_up and key
 * that direct callers use. Between down and up a press lives in presses_, at most one entry per
 * pointer. Listeners may destroy objects during a delivery, so controls are held by Ref and tested
 * before they are used again.
 */
#include "engine/ui_system.h"

#include "engine/input_tape.h"
#include "engine/key_bindings.h"
#include "engine/log.h"
#include "engine/ui_button.h"
#include "engine/ui_image.h"
#include "engine/ui_rect.h"
#include "engine/ui_text.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>

namespace eng {
namespace {

bool is_ui_element(const Object* o) {
    return o->get_component<UIRect>() || o->get_component<UICanvas>() || o->get_component<UIPanel>() ||
           o->get_component<UIImage>() || o->get_component<UIText>() || o->get_component<UIButton>();
}

// Whether the element itself stops a press that lands on it.
bool catches_presses(const Object* o) {
    // A button that is off does not catch here, but a panel, image or text on the same object
    // still can, and then hit_test decides what becomes of the press.
    if (auto* b = o->get_component<UIButton>(); b && b->enabled() && b->interactable) return true;
    if (auto* p = o->get_component<UIPanel>(); p && p->enabled() && p->raycast_target) return true;
    if (auto* i = o->get_component<UIImage>(); i && i->enabled() && i->raycast_target) return true;
    if (auto* t = o->get_component<UIText>(); t && t->enabled() && t->raycast_target) return true;
    return false;
}

// The walk stops at the first canvas on each branch, so the sort_order of a nested canvas has no
// effect on draw_order().
void collect_canvases(Object* o, std::vector<UICanvas*>& out) {
    if (auto* c = o->get_component<UICanvas>()) {
        out.push_back(c); // the canvases below it belong to its tree
        return;
    }
    for (int i = 0; i < o->child_count(); ++i) collect_canvases(o->child(i), out);
}

void collect_tree(Object* o, std::vector<Object*>& out, float top_inset) {
    // A hidden rect drops its whole subtree, so nothing below it can be hit, focused or read out.
    if (auto* r = o->get_component<UIRect>(); r && r->hidden_at(top_inset)) return;
    if (is_ui_element(o)) out.push_back(o);
    for (int i = 0; i < o->child_count(); ++i) collect_tree(o->child(i), out, top_inset);
}

// Takes inactive and disabled components too; the caller filters just before use, because an
// earlier listener may change their state.
template <class T>
void collect_components(Object* o, std::vector<Ref<T>>& out) {
    for (auto& c : o->components())
        if (auto* t = dynamic_cast<T*>(c.get())) out.emplace_back(t);
    for (int i = 0; i < o->child_count(); ++i) collect_components(o->child(i), out);
}

// Every component of the control hears the event; the list is taken first, so listeners that add or
// destroy components do not disturb the delivery.
void deliver(Object* o, void (Component::*fn)()) {
    // A component added during delivery is not in the list and misses this event; one destroyed
    // reads as null, and one switched off by an earlier listener is skipped. The object itself is
    // not touched once the list is built, so it may go away halfway.
    std::vector<Ref<Component>> list;
    for (auto& c : o->components()) list.emplace_back(c.get());
    for (auto& r : list)
        if (Component* c = r.get(); c && c->is_active_and_enabled()) (c->*fn)();
}

bool accepts_press(const Object* o) {
    auto* b = o ? o->get_component<UIButton>() : nullptr;
    return b && b->accepts_press();
}

// An object can carry several of these components and the first match names it: a button that also
// has an image reads as "button".
const char* kind_of(const Object* o) {
    if (o->get_component<UIButton>()) return "button";
    if (o->get_component<UIText>()) return "text";
    if (o->get_component<UIImage>()) return "image";
    if (o->get_component<UIPanel>()) return "panel";
    if (o->get_component<UICanvas>()) return "canvas";
    return "rect";
}

} // namespace

UISystem::UISystem(Scene& scene) : scene_(scene) {}

void UISystem::set_screen_size(Vec2 size) {
    // Written as a negated test so that NaN is refused as well, since every comparison with NaN is
    // false. The old size stays in force.
    if (!(size.x > 0 && size.y > 0)) {
        Log::warning("UI: screen size must be positive, got " + std::to_string(size.x) + " x " + std::to_string(size.y));
        return;
    }
    screen_ = size;
}

Vec2 UISystem::screen_size_of(const Scene* scene) {
    const UISystem* ui = scene ? scene->system<UISystem>() : nullptr;
    return ui ? ui->screen_size() : kDefaultScreen;
}

void UISystem::set_top_inset(float screen_pixels) {
    // The finite test comes first because clamp would let NaN through. On a screen 1920 high, 1200
    // becomes 960 and -5 becomes 0.
    top_inset_ = std::isfinite(screen_pixels) ? std::clamp(screen_pixels, 0.0f, screen_.y / 2) : 0.0f;
}

float UISystem::top_inset_of(const Scene* scene) {
    const UISystem* ui = scene ? scene->system<UISystem>() : nullptr;
    return ui ? ui->top_inset() : 0.0f;
}

// Inactive objects are not filtered out here; callers that need live controls test for that
// themselves.
std::vector<Object*> UISystem::draw_order() const {
    std::vector<UICanvas*> canvases;
    for (auto& r : scene_.roots()) collect_canvases(r.get(), canvases);
    // Sort orders 1, 0, 1 in scene order come out as second, first, third: the stable sort keeps
    // the two equal canvases as they stood.
    std::stable_sort(canvases.begin(), canvases.end(),
                     [](const UICanvas* a, const UICanvas* b) { return a->sort_order < b->sort_order; });
    std::vector<Object*> out;
    for (auto* c : canvases) collect_tree(c->object(), out, top_inset_);
    return out;
}

Object* UISystem::hit_test(Vec2 p) const {
    auto order = draw_order();
    // Walks from the last drawn to the first, so the first catcher found is the topmost.
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        Object* o = *it;
        if (!o->active_in_hierarchy() || o->destroy_pending() || !o->get_component<UIRect>()) continue;
        if (!catches_presses(o) || !ui_layout(o).screen().contains(p)) continue;
        // The topmost catcher decides: the nearest button at or above it, if that one takes presses.
        for (Object* a = o; a; a = a->parent())
            if (auto* b = a->get_component<UIButton>(); b && b->enabled()) return b->accepts_press() ? a : nullptr;
        // A catcher with no enabled button at or above it swallows the press. Going on with the
        // loop instead would let presses fall through a panel onto the buttons it covers.
        return nullptr;
    }
    return nullptr;
}

Object* UISystem::pointer_down(Vec2 p, int pointer) {
    // Taped before the mute starts, and also when the press turns out to hit nothing.
    tape(TapeEvent::Kind::UiPointerDown, pointer, p);
    TapeMute mute; // what this sets off is part of the same event
    // A pointer that goes down again without coming up first ends its old press without a click.
    auto old = std::find_if(presses_.begin(), presses_.end(), [&](const Press& x) { return x.pointer == pointer; });
    if (old != presses_.end()) {
        // The control is copied out and the entry erased before delivery, so a listener that asks
        // pressed() sees the pointer as released and may change presses_ freely.
        Ref<Object> prev = old->control;
        presses_.erase(old);
        if (prev) deliver(prev.get(), &Component::on_pointer_up);
    }
    // Tested only after the old press has ended, since its up listeners may have moved or covered
    // controls.
    Object* target = hit_test(p);
    if (!target) return nullptr;
    // Recorded before delivery, so a down listener already finds the control through pressed().
    presses_.push_back({pointer, Ref<Object>(target)});
    deliver(target, &Component::on_pointer_down);
    return target;
}

void UISystem::pointer_up(Vec2 p, int pointer) {
    tape(TapeEvent::Kind::UiPointerUp, pointer, p);
    TapeMute mute; // what this sets off is part of the same event
    auto it = std::find_if(presses_.begin(), presses_.end(), [&](const Press& x) { return x.pointer == pointer; });
    // A press that began over nothing left no entry, so its up does nothing, even over a button.
    if (it == presses_.end()) return;
    Ref<Object> control = it->control;
    presses_.erase(it);
    if (!control) return;
    // Position is judged before the up listeners run, so one that moves the button does not cost
    // the click. Whether the button accepts presses is asked after them, so one that switches it
    // off does.
    bool over = hit_test(p) == control.get();
    deliver(control.get(), &Component::on_pointer_up);
    if (over && control && accepts_press(control.get())) {
        ++clicks_;
        deliver(control.get(), &Component::on_pointer_click);
    }
}

// Null means either that the pointer holds nothing or that the control it held is gone.
Object* UISystem::pressed(int pointer) const {
    for (auto& x : presses_)
        if (x.pointer == pointer) return x.control.get();
    return nullptr;
}

// Tests the control's own state and not whether something covers it, so a script can press a
// button behind a panel. The first failing test gives the reason; on success `why` is left
// untouched.
bool UISystem::can_press(Object* control, std::string* why) const {
    auto refuse = [&](const char* reason) {
        if (why) *why = reason;
        return false;
    };
    if (!control) return refuse("no such object");
    auto* b = control->get_component<UIButton>();
    if (!b) return refuse("not a control (no UIButton)");
    if (!control->active_in_hierarchy()) return refuse("inactive");
    if (!b->enabled()) return refuse("its button is disabled");
    if (!b->interactable) return refuse("not interactable");
    return true;
}

bool UISystem::press_down(Object* control, std::string* why) {
    if (input_tape() && control) tape(TapeEvent::Kind::UiPressDown, 0, {}, control->path());
    TapeMute mute; // what this sets off is part of the same event
    if (!can_press(control, why)) return false;
    // Scripted holds share one pointer number, so at most one exists at a time, and press_up
    // succeeds just for the latest control.
    std::erase_if(presses_, [](const Press& x) { return x.pointer == kScriptPointer; });
    presses_.push_back({kScriptPointer, Ref<Object>(control)});
    deliver(control, &Component::on_pointer_down);
    return true;
}

bool UISystem::press_up(Object* control, std::string* why) {
    if (input_tape() && control) tape(TapeEvent::Kind::UiPressUp, 0, {}, control->path());
    TapeMute mute; // what this sets off is part of the same event
    auto it = std::find_if(presses_.begin(), presses_.end(), [&](const Press& x) { return x.pointer == kScriptPointer; });
    if (it == presses_.end() || it->control.get() != control) {
        if (why) *why = "not held down";
        return false;
    }
    presses_.erase(it);
    // Taken before delivery, because the raw pointer may dangle once the up listeners have run.
    Ref<Object> ref(control);
    deliver(control, &Component::on_pointer_up);
    if (ref && accepts_press(control)) {
        ++clicks_;
        deliver(control, &Component::on_pointer_click);
    }
    // True says that the up was delivered; a click may still have been withheld.
    return true;
}

// Leaves presses_ alone, so pressed() does not show this press and a hold in progress goes on.
bool UISystem::press(Object* control, std::string* why) {
    if (input_tape() && control) tape(TapeEvent::Kind::UiPress, 0, {}, control->path());
    TapeMute mute; // what this sets off is part of the same event
    if (!can_press(control, why)) return false;
    Ref<Object> ref(control);
    deliver(control, &Component::on_pointer_down);
    if (ref) deliver(control, &Component::on_pointer_up);
    // A listener of down or up may have switched the control off: then no click, as with a real press.
    if (ref && accepts_press(control)) {
        ++clicks_;
        deliver(control, &Component::on_pointer_click);
    }
    return true;
}

bool UISystem::key(std::string_view name, bool down) {
    if (input_tape()) tape(down ? TapeEvent::Kind::UiKeyDown : TapeEvent::Kind::UiKeyUp, 0, {}, std::string(name));
    if (!is_key_name(name)) {
        Log::warning("UI: unknown key '" + std::string(name) + "'");
        return false;
    }
    // Gathered before any binding fires, so bindings may change the scene tree while the loop
    // runs.
    std::vector<Ref<KeyBindings>> all;
    for (auto& r : scene_.roots()) collect_components(r.get(), all);
    bool bound = false;
    // The call stands left of the `||` so that it runs for each active binding; the other way
    // round, the first match would keep the key from the rest.
    for (auto& k : all)
        if (KeyBindings* kb = k.get(); kb && kb->is_active_and_enabled()) bound = kb->key(name, down) || bound;
    // Only the down half navigates; otherwise one keystroke would move the focus twice.
    if (!bound && down) navigate(name);
    return true;
}

void UISystem::queue_pointer_down(Vec2 p, int pointer) {
    tape(TapeEvent::Kind::UiQueueDown, pointer, p);
    queue_.push_back({Queued::Down, p, pointer, {}});
}
void UISystem::queue_pointer_up(Vec2 p, int pointer) {
    tape(TapeEvent::Kind::UiQueueUp, pointer, p);
    queue_.push_back({Queued::Up, p, pointer, {}});
}
void UISystem::queue_key(std::string_view name, bool down) {
    if (input_tape()) tape(down ? TapeEvent::Kind::UiQueueKeyDown : TapeEvent::Kind::UiQueueKeyUp, 0, {}, std::string(name));
    // The name is not checked here; key() warns about an unknown one when the event is routed.
    queue_.push_back({down ? Queued::KeyDown : Queued::KeyUp, {}, 0, std::string(name)});
}

void UISystem::input() {
    if (queue_.empty()) return;
    // Events that listeners queue during routing land in the other vector and wait for the next
    // input(), so the loop's iterators stay valid.
    routing_.swap(queue_);
    TapeMute mute; // each was taped when it was queued
    for (auto& e : routing_) {
        switch (e.kind) {
        case Queued::Down:
            // Hiding the focus happens just for queued downs; a direct pointer_down() leaves it as
            // it is.
            focus_visible_ = false;
            pointer_down(e.point, e.pointer);
            break;
        case Queued::Up: pointer_up(e.point, e.pointer); break;
        case Queued::KeyDown: key(e.key, true); break;
        case Queued::KeyUp: key(e.key, false); break;
        }
    }
    // Without this, the next swap would put the routed events back into queue_ and they would run
    // again.
    routing_.clear();
}

std::vector<Object*> UISystem::focus_candidates() const {
    std::vector<Object*> out;
    for (Object* o : draw_order()) {
        auto* b = o->get_component<UIButton>();
        if (!b || !b->accepts_press() || o->destroy_pending() || !o->get_component<UIRect>()) continue;
        Rect r = ui_layout(o).screen();
        if (r.width <= 0 || r.height <= 0) continue;
        // The centre stands for the whole control: a button with its middle covered is left out
        // even if an edge is free. Each test walks the draw order again, so the cost grows with
        // buttons times elements.
        if (hit_test(r.center()) == o) out.push_back(o);
    }
    return out;
}

bool UISystem::focus_valid() const {
    Object* o = focus_.get();
    if (!o) return false;
    auto* b = o->get_component<UIButton>();
    // Asked anew on each use, so a focused button that a popup now covers stops counting without
    // anyone having to clear the focus.
    return b && b->accepts_press() && hit_test(ui_layout(o).screen().center()) == o;
}

void UISystem::ensure_focus() {
    if (focus_valid()) return;
    focus_ = Ref<Object>();
    auto all = focus_candidates();
    for (Object* o : all)
        if (o->get_component<UIButton>()->focus_first) {
            focus_ = Ref<Object>(o);
            return;
        }
    // With no focus_first button the earliest in draw order gets the focus; with no candidates it
    // stays empty, which navigate() checks.
    if (!all.empty()) focus_ = Ref<Object>(all.front());
}

// The nearest control in the direction asked, counting sideways distance double so that a move
// stays in its row or column when it can.
void UISystem::move_focus(Vec2 dir) {
    Object* from = focus_.get();
    if (!from) return;
    Vec2 c0 = ui_layout(from).screen().center();
    Object* best = nullptr;
    float best_score = 0;
    for (Object* o : focus_candidates()) {
        if (o == from) continue;
        Vec2 d = ui_layout(o).screen().center() - c0;
        float along = d.x * dir.x + d.y * dir.y;
        // Skips controls behind or level with the current one; the one pixel margin absorbs
        // rounding.
        if (along <= 1) continue;
        float side = std::fabs(d.x * dir.y - d.y * dir.x);
        // Moving right, a control offset by (100, 0) scores 100 and one offset by (60, 30) scores
        // 60 + 2 * 30 = 120, so the one in the same row wins though the other is nearer.
        float score = along + 2 * side;
        if (!best || score < best_score) {
            best = o;
            best_score = score;
        }
    }
    if (best) focus_ = Ref<Object>(best);
}

void UISystem::navigate(std::string_view name) {
    // Read first, because ensure_focus() and the line that shows the focus change both parts of
    // it.
    bool was_visible = focus_visible_ && focus_valid();
    if (name == "Escape") {
        for (Object* o : focus_candidates())
            if (o->get_component<UIButton>()->cancel) {
                press(o);
                return;
            }
        return;
    }
    Vec2 dir{};
    if (name == "Left") dir = {-1, 0};
    else if (name == "Right") dir = {1, 0};
    else if (name == "Up") dir = {0, 1};
    else if (name == "Down") dir = {0, -1};
    bool activate = name == "Enter" || name == "Space";
    if (dir == Vec2{} && !activate) return;
    ensure_focus();
    focus_visible_ = true;
    if (!focus_) return;
    // Enter and Space press at once, even when the focus was not yet shown.
    if (activate) {
        Ref<Object> target = focus_;
        press(target.get());
    } else if (was_visible) {
        move_focus(dir); // the first arrow only shows where the focus is
    }
}

json UISystem::dump() const { return read_out(); }

json UISystem::read_out() const {
    json out = json::array();
    for (Object* o : draw_order()) {
        Rect r = ui_layout(o).screen();
        json e{{"path", o->path()}, {"kind", kind_of(o)}, {"active", o->active_in_hierarchy()},
               {"rect", json::array({r.x, r.y, r.width, r.height})}};
        if (auto* t = o->get_component<UIText>()) e["text"] = t->text;
        // This is the bare flag: it can be true for a button that is disabled or inactive.
        if (auto* b = o->get_component<UIButton>()) e["interactable"] = b->interactable;
        out.push_back(std::move(e));
    }
    return out;
}

} // namespace eng
