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

// Renderer keys:
//   materials  [material names from the scene's assets]; default none
void Renderer::describe_type(TypeBuilder<Renderer>& t) { t.field("materials", &Renderer::materials_); }

ENG_REGISTER_COMPONENT(Renderer, Renderer::describe_type(t););

} // namespace eng
