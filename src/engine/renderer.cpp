#include "engine/renderer.h"

#include "engine/log.h"

namespace eng {

bool Renderer::set_shared_material(int slot, Material m) {
    if (slot < 0 || slot >= material_count()) {
        Log::error("Renderer has no material slot " + std::to_string(slot) + " (" + std::to_string(material_count()) + " slots)",
                   object());
        return false;
    }
    materials_[static_cast<size_t>(slot)] = std::move(m);
    return true;
}

const MaterialAsset* Renderer::fill_material() const {
    if (color_slot < 0 || color_slot >= material_count()) return nullptr;
    return materials_[static_cast<size_t>(color_slot)].get();
}

// Renderer keys:
//   materials      [material names from the scene's assets]; default none
//   shape          Rect | RoundRect | Ellipse | Picture; default Rect
//   size           [w, h] local units before scale; default [1, 1]
//   offset         [x, y] local units; default [0, 0]
//   sorting_order  int, higher on top; default 0
//   color_slot     int, the material slot that colours the shape; default 0
//   sprite         sprite asset name; default none
//   tint           [r, g, b, a] multiplied with the material colour; default white
//   tile           [x, y] world units one copy of the picture covers along a strip; 0 stretches; default [0, 0]
void Renderer::describe_type(TypeBuilder<Renderer>& t) {
    t.field("materials", &Renderer::materials_);
    t.field("shape", &Renderer::shape);
    t.field("size", &Renderer::size);
    t.field("offset", &Renderer::offset);
    t.field("sorting_order", &Renderer::sorting_order);
    t.field("color_slot", &Renderer::color_slot);
    t.field("sprite", &Renderer::sprite);
    t.field("tint", &Renderer::tint);
    t.field("tile", &Renderer::tile);
    t.op("SetTint", &Renderer::set_tint);
}

ENG_REGISTER_COMPONENT(Renderer, Renderer::describe_type(t););

} // namespace eng
