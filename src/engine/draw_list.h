// What one frame shows, as a flat list the front-end copies to the screen: the world's renderers
// through the main camera, sorted, then the UI in its draw order. Built from the engine's models
// only, so it runs headless too (benchmarks, tests); buffers are kept between frames, so a steady
// frame builds its list without allocating.
#pragma once

#include "engine/assets.h"
#include "engine/math.h"
#include "engine/renderer.h"
#include "engine/ui_rect.h"

#include <vector>

namespace eng {

class Scene;
class UIText;

// Positions are screen pixels with the origin at the bottom left, as the engine counts them.
struct WorldDraw {
    RenderShape shape = RenderShape::Rect;
    Vec2 center;
    Vec2 size;        // pixels, before rotation
    Vec2 art_size;    // pixels the picture is drawn for: the size before a spin's squash
    Vec2 tile;        // pixels one copy of a repeating picture covers; 0: stretched
    Vec2 art_tile;    // pixels one copy's picture is drawn for (the tile, unless the view is zooming)
    float angle = 0;  // degrees, counter-clockwise
    Color color;
    const SpriteAsset* sprite = nullptr;
    const MaterialAsset* paint = nullptr; // the material that colours it (art takes its paint from it)
    Color paint_color;                    // that material's colour, or the player's palette's for it
    int sorting_order = 0;
    float depth = 0;
    int seq = 0; // scene order, the last tie-break
};

struct UIDraw {
    enum class Kind { Panel, Image, Text, FocusRing };
    Kind kind = Kind::Panel;
    Rect rect;       // screen pixels
    float scale = 1; // canvas scale: reference pixels to screen pixels
    Color color;
    const SpriteAsset* sprite = nullptr;
    const UIText* text = nullptr;
    float fit_scale = 0; // text: the canvas scale that larger text may come back down to, to fit its rect
};

// How the player asked to see the game: applied while the list is built, so every front-end and every
// screenshot shows the same.
struct DrawOptions {
    bool spin_squash = true; // false (reduced motion): a spinning coin is drawn face on
    // The narrowest a spinning picture is drawn, of its face: a coin never turns to a bare edge that
    // could pass for a road mark. Default 0.4; 0 to 1.
    float min_spin_width = 0.4f;
    // The camera's orthographic size that pictures are drawn for; 0: the camera's own. While the view
    // zooms, the pictures keep one size and are scaled, instead of being drawn afresh every frame.
    // Default 0; 0 or 0.5 to 100.
    float art_orthographic_size = 0;
    float text_scale = 1;    // larger text: labels drawn this many times their size
    bool colour_safe = false; // the colour-safe palette is on: effects tell things apart by shape too
    // A colour-safe palette: materials drawn in other colours than their own (vehicle paints).
    std::vector<std::pair<const MaterialAsset*, Color>> paint_overrides;
};

class DrawList;

// The game's own additions to a frame that no renderer of the scene draws: lights, trails, glows, a
// shake and a flash. One at a time; the list calls it while it builds.
class DrawDecorator {
public:
    virtual ~DrawDecorator() = default;
    // Adds world items before they are sorted (so their sorting order places them among the scene's).
    virtual void add_world(DrawList& list, const class Camera& cam, Vec2 screen) = 0;
    // After the world and the UI are in the list: may move the world's items or add UI items.
    virtual void finish(DrawList& list, Vec2 screen) = 0;
};

class DrawList {
public:
    static DrawOptions& options();
    // The decorator every build calls (none: nothing is added). The caller keeps it alive while set.
    static DrawDecorator*& decorator();
    // A world point on this screen (pixels from the bottom left), as the list places renderers.
    static Vec2 screen_point(const class Camera& cam, Vec2 screen, Vec3 world);

    // Rebuilds the list for the scene as it is now, on a screen of this size (pixels).
    void build(const Scene& scene, Vec2 screen);

    Color background{0, 0, 0, 1};
    std::vector<WorldDraw> world; // back to front
    std::vector<UIDraw> ui;       // back to front
    float pixels_per_unit = 0;    // of the main camera; 0 without one

private:
    void add_world(const Object* o, int& seq, const class Camera& cam, Vec2 screen);
    void add_ui(const Object* o, const UILayout& parent, const class UISystem* uis);
    std::vector<const Object*> canvases_;
    float inset_ = 0; // screen pixels of the top strip a banner covers, this build
    float art_per_unit_ = 1; // pictures' pixels over the screen's, this build
};

} // namespace eng
