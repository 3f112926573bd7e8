// What draws a scene object: its list of materials (one per sub-mesh). The list is shared by value:
// reading gives the list, setting replaces it; a paint job swaps one slot.
#pragma once

#include "engine/assets.h"
#include "engine/object.h"

#include <vector>

namespace eng {

class Renderer final : public Component {
public:
    const std::vector<Material>& shared_materials() const { return materials_; }
    void set_shared_materials(std::vector<Material> materials) { materials_ = std::move(materials); }
    int material_count() const { return static_cast<int>(materials_.size()); }
    // The first slot's material (none when the list is empty).
    Material shared_material() const { return materials_.empty() ? nullptr : materials_.front(); }
    // Replaces one slot; false (and a log line) when the slot is not there.
    bool set_shared_material(int slot, Material m);

    static void describe_type(TypeBuilder<Renderer>& t);

private:
    std::vector<Material> materials_;
};

} // namespace eng
