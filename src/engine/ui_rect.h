// The UI's layout: every UI object carries a UIRect placed by anchors inside its parent's rect, and
// a root UICanvas maps a portrait reference resolution onto the real screen. Screen positions are
// pixels with the origin at the bottom left, as touches are reported.
#pragma once

#include "engine/math.h"
#include "engine/object.h"

namespace eng {

struct Rect {
    float x = 0, y = 0, width = 0, height = 0; // bottom-left corner and size
    Vec2 min() const { return {x, y}; }
    Vec2 max() const { return {x + width, y + height}; }
    Vec2 center() const { return {x + width / 2, y + height / 2}; }
    // Edges included, so neighbouring controls that share an edge both answer a press on it.
    bool contains(Vec2 p) const { return p.x >= x && p.x <= x + width && p.y >= y && p.y <= y + height; }
    bool operator==(const Rect&) const = default;
};

// Placement inside the parent's rect, in the canvas's reference pixels. The anchors are fractions
// of the parent rect; where they meet, `size_delta` is the element's size; where they are apart, the
// element spans them and `size_delta` is added to that span (negative insets). `anchored_position`
// places the pivot relative to the anchor point the pivot picks between the anchors.
struct UILayout;

class UIRect : public Component {
public:
    Vec2 anchor_min{0.5f, 0.5f};
    Vec2 anchor_max{0.5f, 0.5f};
    Vec2 pivot{0.5f, 0.5f};
    Vec2 anchored_position{};
    Vec2 size_delta{100, 100};
    // Placed in what its parent's rect leaves below the screen's covered top strip (a banner ad, see
    // UISystem::top_inset), so that what it holds stays in sight. Default false.
    bool clear_of_top_inset = false;
    // Left out, drawn and pressed alike, while the top strip is covered: for what has no room below the
    // strip and gives its place to what matters more (the menu's title makes way for the coin and gem
    // counts). Default false.
    bool hidden_under_top_inset = false;
    // Whether it is left out now, with this much of the top covered (any unit: only > 0 counts).
    bool hidden_at(float top_inset) const { return hidden_under_top_inset && top_inset > 0; }

    // The rect in the reference pixels of its canvas, and on the screen.
    Rect canvas_rect() const;
    Rect screen_rect() const;
    bool hit(Vec2 screen_point) const { return screen_rect().contains(screen_point); }

    void set_anchored_position(Vec2 p) { anchored_position = p; }
    void set_size_delta(Vec2 s) { size_delta = s; }

    // Its rect inside a parent laid out as `parent`, with the screen's top strip of `top_inset` pixels
    // covered.
    Rect place_in(const UILayout& parent, float top_inset) const;
    // The rect of a child with these anchors inside `parent`.
    static Rect place(const Rect& parent, Vec2 anchor_min, Vec2 anchor_max, Vec2 pivot, Vec2 anchored_position,
                      Vec2 size_delta);
};

// The root of a UI tree: covers the whole screen. Its reference resolution is scaled to the screen by
// blending the width and height ratios (`match` 0 follows the width, 1 the height). Canvases with a
// higher sort order lie on top. A canvas under another canvas is an ordinary part of that tree.
class UICanvas : public Component {
public:
    Vec2 reference_resolution{1080, 1920};
    float match = 0;
    int sort_order = 0;

    float scale_factor(Vec2 screen) const;
    bool is_root() const; // no canvas above it
};

// Where an object of the UI lies: its rect in canvas reference pixels, the canvas scale, and the
// root canvas it belongs to (null when it is under none; its rect is then taken in screen pixels).
struct UILayout {
    Rect rect;
    float scale = 1;
    const UICanvas* canvas = nullptr;
    Rect screen() const { return {rect.x * scale, rect.y * scale, rect.width * scale, rect.height * scale}; }
};
UILayout ui_layout(const Object* o);

} // namespace eng
