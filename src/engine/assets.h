// Assets that scene data names: sprites (UI images) and materials (a colour for now).
// Shared by pointer: the same asset name gives the same instance, so identity comparisons hold.
#pragma once

#include "engine/math.h"

#include <memory>
#include <string>

namespace eng {

struct SpriteAsset {
    std::string name;
    Color tint;
};
using Sprite = std::shared_ptr<const SpriteAsset>;

struct MaterialAsset {
    std::string name;
    Color color;
};
using Material = std::shared_ptr<const MaterialAsset>;

} // namespace eng
