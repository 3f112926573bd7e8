/*
 * Walks the scene and flattens it into two lists, one of world renderers and one of UI items. A
 * build first takes its scales from the main camera, walks the objects, lets the decorator add
 * items and sorts the world. It then gathers the canvases, orders them and walks each in turn, so
 * UI order comes from the walk itself, not from a final sort. The scales and the top inset are
 * members that the walks read, so they must be set before the walks start. Options and decorator
 * are shared by every list.
 */
#include "engine/draw_list.h"

#include "engine/camera.h"
#include "engine/scene.h"
#include "engine/ui_button.h"
#include "engine/ui_image.h"
#include "engine/ui_system.h"
#include "engine/ui_text.h"

#include <algorithm>
#include <cmath>

namespace eng {
namespace {

Color mul(Color a, Color b) { return {a.r * b.r, a.g * b.g, a.b * b.b, a.a * b.a}; }

// The search stops at the first canvas on a branch, so a canvas nested in another is not listed.
// It is drawn during the outer one's walk and keeps the layout passed down to it.
void find_canvases(const Object* o, std::vector<const Object*>& out) {
    if (auto* c = o->get_component<UICanvas>()) {
        out.push_back(c->object());
        return;
    }
    for (int i = 0; i < o->child_count(); ++i) find_canvases(o->child(i), out);
}

} // namespace

DrawOptions& DrawList::options() {
    static DrawOptions o;
    return o;
}

DrawDecorator*& DrawList::decorator() {
    static DrawDecorator* d = nullptr;
    return d;
}

// With a camera 1000 pixels wide and a screen 500 wide, x = 200 becomes 100.
Vec2 DrawList::screen_point(const Camera& cam, Vec2 screen, Vec3 world) {
    Vec2 c = cam.world_to_screen_point(world);
    // The cameras' pixel size is the reference canvas; the screen may differ.
    c.x *= screen.x / static_cast<float>(cam.pixel_width());
    c.y *= screen.y / static_cast<float>(cam.pixel_height());
    return c;
}

void DrawList::build(const Scene& scene, Vec2 screen) {
    world.clear();
    ui.clear();
    pixels_per_unit = 0;
    background = {0, 0, 0, 1};
    const_cast<Scene&>(scene).make_current(); // the main camera is looked up in the current scene
    if (const Camera* cam = Camera::main()) {
        background = cam->background_color();
        // The screen's height spans twice the half height: 1000 pixels at a half height of 5 give
        // 100 pixels per unit.
        pixels_per_unit = cam->half_height() > 0 ? screen.y / (2 * cam->half_height()) : 0;
        float art = options().art_orthographic_size;
        // Camera size 8 with art size 10 gives 0.8, so a renderer covering 100 pixels has its
        // picture made for 80.
        art_per_unit_ = art > 0 && cam->orthographic_size() > 0 ? cam->orthographic_size() / std::clamp(art, 0.5f, 100.0f) : 1;
        int seq = 0;
        for (auto& r : scene.roots()) add_world(r.get(), seq, *cam, screen);
        if (DrawDecorator* d = decorator()) d->add_world(*this, *cam, screen);
        // std::sort may reorder equal items; seq differs for every scene object, which keeps their
        // order the same from frame to frame.
        std::sort(world.begin(), world.end(), [](const WorldDraw& a, const WorldDraw& b) {
            if (a.sorting_order != b.sorting_order) return a.sorting_order < b.sorting_order;
            if (a.depth != b.depth) return a.depth > b.depth; // farther first
            return a.seq < b.seq;
        });
    }
    canvases_.clear();
    for (auto& r : scene.roots()) find_canvases(r.get(), canvases_);
    // An insertion sort: stable, and unlike std::stable_sort it needs no buffer (there are few canvases).
    for (size_t i = 1; i < canvases_.size(); ++i)
        for (size_t j = i; j > 0 && canvases_[j - 1]->get_component<UICanvas>()->sort_order >
                                       canvases_[j]->get_component<UICanvas>()->sort_order;
             --j)
            std::swap(canvases_[j - 1], canvases_[j]);
    const UISystem* uis = scene.system<UISystem>();
    // Laid out as the UI system lays them out, so that what is drawn is where a press lands.
    inset_ = uis ? uis->top_inset() * screen.y / uis->screen_size().y : 0;
    for (const Object* c : canvases_) {
        if (!c->active_in_hierarchy()) continue;
        // The root rectangle is in canvas units: a screen 1080 wide at scale 2 is laid out as 540.
        float s = c->get_component<UICanvas>()->scale_factor(screen);
        UILayout root{{0, 0, screen.x / s, screen.y / s}, s, c->get_component<UICanvas>()};
        add_ui(c, root, uis);
    }
    // Runs even without a main camera, when the world list is empty.
    if (DrawDecorator* d = decorator()) d->finish(*this, screen);
}

// An inactive or dying object hides its whole subtree, while a disabled renderer hides only
// itself.
void DrawList::add_world(const Object* o, int& seq, const Camera& cam, Vec2 screen) {
    if (!o->active_in_hierarchy() || o->destroy_pending()) return;
    if (auto* r = o->get_component<Renderer>(); r && r->enabled()) {
        const MaterialAsset* m = r->fill_material();
        if (m) {
            Vec3 scale = o->lossy_scale();
            Vec3 rot = o->rotation();
            // A spin about the road's axes shows as a squash: a coin turning on its edge.
            // It never turns fully edge-on: at least `min_spin_width` of its face shows.
            bool spin = options().spin_squash;
            // Turning about y narrows the width and about x the height. With a minimum of 0.4, 60
            // degrees gives 0.5, and 90 degrees gives 0.4 instead of nearly 0.
            float least = std::clamp(options().min_spin_width, 0.0f, 1.0f);
            float sx = spin ? std::max(least, std::fabs(std::cos(rot.y * kDegToRad))) : 1;
            float sy = spin ? std::max(least, std::fabs(std::cos(rot.x * kDegToRad))) : 1;
            Vec2 full{r->size.x * std::fabs(scale.x) * pixels_per_unit, r->size.y * std::fabs(scale.y) * pixels_per_unit};
            Vec2 size{full.x * sx, full.y * sy};
            Vec2 art{full.x * art_per_unit_, full.y * art_per_unit_};
            Vec3 p = o->transform_point({r->offset.x, r->offset.y, 0});
            Vec2 c = screen_point(cam, screen, p);
            // Half of width plus height is never less than the half diagonal, so no rotation
            // brings a culled rectangle on screen: 60 by 80 reaches 70, its corners only 50.
            float reach = 0.5f * (size.x + size.y);
            bool visible = c.x + reach >= 0 && c.x - reach <= screen.x && c.y + reach >= 0 && c.y - reach <= screen.y;
            Color base = m->color;
            // There is no early exit, so the last override for a material wins.
            for (auto& [mat, colour] : options().paint_overrides)
                if (mat == m) base = colour;
            Color col = mul(base, r->tint);
            if (visible && col.a > 0 && size.x > 0 && size.y > 0)
                world.push_back({r->shape, c, size, art, r->tile * pixels_per_unit, r->tile * (pixels_per_unit * art_per_unit_),
                                 rot.z, col, r->sprite.get(), m, base, r->sorting_order, o->position().z, seq});
        }
    }
    // Parents are numbered before their children, so at equal sorting order and depth a child is
    // drawn over its parent.
    ++seq;
    for (int i = 0; i < o->child_count(); ++i) add_world(o->child(i), seq, cam, screen);
}

void DrawList::add_ui(const Object* o, const UILayout& parent, const UISystem* uis) {
    if (!o->active_in_hierarchy() || o->destroy_pending()) return;
    UILayout l = parent;
    // An object without a UIRect hands its parent's layout on unchanged; a hidden one takes its
    // children with it.
    if (auto* r = o->get_component<UIRect>(); r && !o->get_component<UICanvas>()) {
        if (r->hidden_at(inset_)) return;
        l.rect = r->place_in(parent, inset_);
    }
    Rect sr = l.screen();
    if (auto* p = o->get_component<UIPanel>(); p && p->enabled() && p->color.a > 0)
        ui.push_back({UIDraw::Kind::Panel, sr, l.scale, p->color, nullptr, nullptr});
    if (auto* im = o->get_component<UIImage>(); im && im->enabled()) {
        Color c = im->color;
        if (im->sprite) c = mul(c, im->sprite->tint);
        // Not being interactable takes precedence over being held, so the two tints never combine.
        if (auto* b = o->get_component<UIButton>(); b && b->enabled()) {
            if (!b->interactable) c = mul(c, b->disabled_tint);
            else if (b->held()) c = mul(c, b->pressed_tint);
        }
        if (c.a > 0) ui.push_back({UIDraw::Kind::Image, sr, l.scale, c, im->sprite.get(), nullptr});
    }
    if (uis && uis->focus_visible() && uis->focused() == o)
        ui.push_back({UIDraw::Kind::FocusRing, sr, l.scale, {1, 0.85f, 0.2f, 1}, nullptr, nullptr});
    if (auto* t = o->get_component<UIText>(); t && t->enabled() && !t->text.empty() && t->color.a > 0)
        ui.push_back({UIDraw::Kind::Text, sr, l.scale * options().text_scale, t->color, nullptr, t, l.scale});
    for (int i = 0; i < o->child_count(); ++i) add_ui(o->child(i), l, uis);
}

} // namespace eng
