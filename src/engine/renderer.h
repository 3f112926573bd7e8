// What draws a scene object: its list of materials (one per sub-mesh) and how the front-end draws it.
// The material list is shared by value: reading gives the list, setting replaces it; a paint job swaps
// one slot. The fill colour of the drawn shape comes from one slot of the list (`color_slot`), so a
// paint job shows at once.
#pragma once

#include "engine/assets.h"
#include "engine/object.h"

#include <array>
#include <vector>

namespace eng {

enum class RenderShape { Rect, RoundRect, Ellipse, Picture };
template <>
struct EnumNames<RenderShape> {
    static constexpr std::array<const char*, 4> names{"Rect", "RoundRect", "Ellipse", "Picture"};
};

class Renderer final : public Component {
public:
    // What is drawn. Picture draws the sprite asset (a plain rect while it has no picture).
    // Default Rect.
    RenderShape shape = RenderShape::Rect;
    // Size in the object's local units, before its scale: independent of any collider.
    // Default 1 x 1; any positive size.
    Vec2 size{1, 1};
    // Centre of the shape in local units. Default 0, 0.
    Vec2 offset{};
    // Draw order among world renderers: higher lies on top; equal orders fall back to depth (the
    // position's z: nearer the camera, i.e. smaller z, on top), then scene order. Default 0.
    int sorting_order = 0;
    // Which material slot gives the fill colour. Default 0; out of range draws nothing.
    int color_slot = 0;
    // The picture for the Picture shape; none draws the fill colour.
    Sprite sprite;
    // Multiplied with the material's colour (alpha too): fades and flashes without new materials.
    // Default white.
    Color tint{1, 1, 1, 1};
    // A picture that repeats along a long strip (a verge, the asphalt): one copy covers this much, in world
    // units; 0 on an axis stretches the picture across that axis. Default 0, 0.
    Vec2 tile{};

    const std::vector<Material>& shared_materials() const { return materials_; }
    void set_shared_materials(std::vector<Material> materials) { materials_ = std::move(materials); }
    int material_count() const { return static_cast<int>(materials_.size()); }
    // The first slot's material (none when the list is empty).
    Material shared_material() const { return materials_.empty() ? nullptr : materials_.front(); }
    // Replaces one slot; false (and a log line) when the slot is not there.
    bool set_shared_material(int slot, Material m);
    // The material that colours the shape (none when `color_slot` is not in the list).
    const MaterialAsset* fill_material() const;
    void set_tint(Color c) { tint = c; }

    static void describe_type(TypeBuilder<Renderer>& t);

private:
    std::vector<Material> materials_;
};

} // namespace eng
