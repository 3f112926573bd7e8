#include "engine/ui_rect.h"

#include "engine/scene.h"
#include "engine/ui_system.h"

#include <algorithm>
#include <cmath>

namespace eng {

Rect UIRect::place(const Rect& parent, Vec2 amin, Vec2 amax, Vec2 pv, Vec2 pos, Vec2 size) {
    Vec2 lo{parent.x + amin.x * parent.width, parent.y + amin.y * parent.height};
    Vec2 hi{parent.x + amax.x * parent.width, parent.y + amax.y * parent.height};
    float w = hi.x - lo.x + size.x;
    float h = hi.y - lo.y + size.y;
    Vec2 anchor{lo.x + (hi.x - lo.x) * pv.x, lo.y + (hi.y - lo.y) * pv.y};
    Vec2 pivot_at = anchor + pos;
    return {pivot_at.x - w * pv.x, pivot_at.y - h * pv.y, w, h};
}

Rect UIRect::place_in(const UILayout& parent, float top_inset) const {
    Rect room = parent.rect;
    // Kept clear of what covers the top of the screen: the parent's rect ends below it.
    if (clear_of_top_inset && top_inset > 0 && parent.scale > 0) room.height = std::max(0.0f, room.height - top_inset / parent.scale);
    return place(room, anchor_min, anchor_max, pivot, anchored_position, size_delta);
}

Rect UIRect::canvas_rect() const { return ui_layout(object()).rect; }
Rect UIRect::screen_rect() const { return ui_layout(object()).screen(); }

float UICanvas::scale_factor(Vec2 screen) const {
    if (reference_resolution.x <= 0 || reference_resolution.y <= 0 || screen.x <= 0 || screen.y <= 0) return 1;
    // Blended in log space, so that a screen twice as wide and half as tall gives 1 at match 0.5.
    float m = clamp01(match);
    // The ends are taken straight, so that a canvas matched to one side scales by exactly that ratio.
    if (m == 0) return screen.x / reference_resolution.x;
    if (m == 1) return screen.y / reference_resolution.y;
    float lw = std::log2(screen.x / reference_resolution.x);
    float lh = std::log2(screen.y / reference_resolution.y);
    return std::exp2(lw + (lh - lw) * m);
}

bool UICanvas::is_root() const {
    for (const Object* p = object()->parent(); p; p = p->parent())
        if (p->get_component<UICanvas>()) return false;
    return true;
}

namespace {

UILayout layout_in(const Object* o, Vec2 screen, float top_inset) {
    if (!o) return {{0, 0, screen.x, screen.y}, 1, nullptr};
    if (auto* canvas = o->get_component<UICanvas>(); canvas && canvas->is_root()) {
        float s = canvas->scale_factor(screen);
        return {{0, 0, screen.x / s, screen.y / s}, s, canvas};
    }
    UILayout l = layout_in(o->parent(), screen, top_inset);
    // Objects without a rect of their own only group their children: those use the rect above.
    if (auto* r = o->get_component<UIRect>()) l.rect = r->place_in(l, top_inset);
    return l;
}

} // namespace

UILayout ui_layout(const Object* o) {
    const Scene* scene = o ? o->scene() : nullptr;
    return layout_in(o, UISystem::screen_size_of(scene), UISystem::top_inset_of(scene));
}

ENG_REGISTER_COMPONENT(UIRect,
    t.field("anchor_min", &UIRect::anchor_min);
    t.field("anchor_max", &UIRect::anchor_max);
    t.field("pivot", &UIRect::pivot);
    t.field("anchored_position", &UIRect::anchored_position);
    t.field("size_delta", &UIRect::size_delta);
    t.field("clear_of_top_inset", &UIRect::clear_of_top_inset);
    t.field("hidden_under_top_inset", &UIRect::hidden_under_top_inset);
    t.op("SetAnchoredPosition", &UIRect::set_anchored_position);
    t.op("SetSizeDelta", &UIRect::set_size_delta);
);

ENG_REGISTER_COMPONENT(UICanvas,
    t.field("reference_resolution", &UICanvas::reference_resolution);
    t.field("match", &UICanvas::match);
    t.field("sort_order", &UICanvas::sort_order);
);

} // namespace eng
